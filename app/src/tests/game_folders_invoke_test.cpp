// Every road that chooses, fills, moves or removes a game folder keeps one
// rule: no two games share a folder or nest one in the other, none is a
// protected folder, and a removal never leaves a startable half. Driven
// through the command harness against the loopback service and CDN.
#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/launch_fixture.hpp"
#include "app-test-support/update_fixture.hpp"
#include "installed_registry.hpp"
#include "state/launcher_state.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace game_folders_test {

namespace fs = std::filesystem;
using update_fixture::install_args;
using installed_registry::registered;
using installed_registry::registry;
using update_fixture::Invoke;

std::string quoted(const std::string& s) { return records::to_text(records::Value(s)).value(); }

std::string relocate_args(std::string_view game, const fs::path& parent) {
  return fmt::format(R"({{"appId":"{}","parentDir":{}}})", game, quoted(parent.string()));
}

std::size_t files_under(const fs::path& root) {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) ++n;
  return n;
}

struct GameFolders : update_fixture::UpdateFixture {
  test_support::Depot depot = test_support::make_depot("d1", 1024, 1);
  fs::path library = orvane_launcher_core::settings::Settings::defaults().default_install_dir;

  void publish() {
    depot.add(cdn, "large.bin", test_support::Bytes(std::size_t{48} * 1024, 7));
    depot.add(cdn, "small.bin", test_support::Bytes(100, 9));
    offer("1.0.0", depot);
  }
  // Slow enough that two installs overlap.
  void slow_chunks() { trickle(depot, 4096, std::chrono::milliseconds(40)); }
};

// "s.a" and "s_a" name one folder; "s_a"'s own folder is gone. Moving both
// under one parent gives each a folder of its own, and removing one never
// takes the other's files.
TEST_F(GameFolders, AMoveNeverLandsOnAnotherGamesFolder) {
  const fs::path mine = library / "s_a";
  registry({{"s.a", "Sand", mine}, {"s_a", "Salt", library / "s_a-2"}});
  test_support::write_file(mine / "keep.bin", "sand");
  test_support::TempDir parent;
  const fs::path moved = parent / "OrvaneLibrary" / "s_a";

  Invoke invoke;
  EXPECT_EQ(invoke.call("relocate_installed_app", relocate_args("s.a", parent.path())),
            fmt::format(R"({{"ok":{}}})", quoted(moved.string())));
  EXPECT_EQ(invoke.call("relocate_installed_app", relocate_args("s_a", parent.path())),
            fmt::format(R"({{"ok":{}}})", quoted(moved.string() + "-2")));
  const std::string left = invoke.call("uninstall_app", R"({"appId":"s_a"})");
  EXPECT_TRUE(left.starts_with(R"({"ok":[{"app_id":"s.a",)")) << left;
  invoke.finish();
  EXPECT_EQ(test_support::read_file(moved / "keep.bin"), "sand");
  ASSERT_TRUE(registered("s.a"));
  EXPECT_EQ(registered("s.a")->install_dir, moved);
  EXPECT_FALSE(registered("s_a"));
}

// A game may not go inside another's folder, by a move or by the default
// folder; where an older registry already nests them, neither the outer
// game's removal nor its repair touches the inner one.
TEST_F(GameFolders, NoGameLiesInsideAnother) {
  sign_in();
  publish();
  const fs::path host = library / "host1";
  const fs::path guest = host / "guest2";
  registry({{"host1", "Host", host}, {"guest1", "Guest", library / "guest1"}, {"guest2", "Nested", guest}});
  test_support::write_file(library / "guest1" / "g.bin", "guest");
  test_support::write_file(guest / "n.bin", "nested");
  test_support::write_file(host / "h.bin", "host");

  test_support::TempDir elsewhere;
  Invoke invoke;
  const fs::path inside = host / "OrvaneLibrary";
  const std::string inside_host = fmt::format("lies inside the folder of Host ({})", host.string());
  EXPECT_EQ(invoke.call("relocate_installed_app", relocate_args("guest1", host)),
            fmt::format(R"({{"err":"{} {}"}})", (inside / "guest1").string(), inside_host));
  EXPECT_EQ(invoke.call("set_default_install_dir", fmt::format(R"({{"path":{}}})", quoted(host.string()))),
            fmt::format(R"({{"err":"{} {}"}})", inside.string(), inside_host));
  const std::string holds =
      fmt::format(R"x({{"err":"{} holds the folder of Nested ({})"}})x", host.string(), guest.string());
  EXPECT_EQ(invoke.call("uninstall_app", R"({"appId":"host1"})"), holds);
  EXPECT_EQ(invoke.call("install_updates", install_args("host1", "Host")), holds);
  EXPECT_EQ(invoke.call("relocate_installed_app", relocate_args("host1", elsewhere.path())), holds);
  invoke.finish();
  EXPECT_EQ(test_support::read_file(library / "guest1" / "g.bin"), "guest");
  EXPECT_EQ(test_support::read_file(guest / "n.bin"), "nested");
  EXPECT_EQ(test_support::read_file(host / "h.bin"), "host");
  EXPECT_EQ(registered("guest1")->install_dir, library / "guest1");
  EXPECT_EQ(read_settings().default_install_dir, library);
  EXPECT_TRUE(manifest_requests().empty());
}

// Two first installs of ids that name one folder, started together: each
// gets a folder of its own, and the page's proposal named it beforehand.
TEST_F(GameFolders, TwoFirstInstallsAtOnceTakeTwoFolders) {
  sign_in();
  publish();
  slow_chunks();
  Invoke invoke;
  EXPECT_EQ(invoke.call("proposed_install_dir", R"({"appId":"a.b"})"),
            fmt::format(R"({{"ok":{}}})", quoted((library / "a_b").string())));
  invoke.send(fmt::format(R"({{"id":301,"cmd":"install_updates","args":{}}})", install_args("a.b", "Dot")));
  ASSERT_TRUE(invoke.wait_for([](const std::string& l) { return l.find(R"("kind":"file_started")") != l.npos; }));
  // While the first runs, its folder is taken.
  EXPECT_EQ(invoke.call("proposed_install_dir", R"({"appId":"a_b"})"),
            fmt::format(R"({{"ok":{}}})", quoted((library / "a_b-2").string())));
  invoke.send(fmt::format(R"({{"id":302,"cmd":"install_updates","args":{}}})", install_args("a_b", "Line")));
  std::map<int, std::string> answers;
  while (answers.size() < 2) {
    auto l = invoke.wait_for([](const std::string& l) { return l.starts_with(R"({"id":30)"); });
    if (!l) break;
    answers[l->starts_with(R"({"id":301,)") ? 301 : 302] = *l;
  }
  invoke.finish();
  const std::pair<int, fs::path> expected[] = {{301, library / "a_b"}, {302, library / "a_b-2"}};
  for (const auto& [id, dir] : expected) {
    EXPECT_NE(answers[id].find(fmt::format(R"("install_dir":{})", quoted(dir.string()))), std::string::npos)
        << answers[id];
    EXPECT_NE(answers[id].find(R"("installed_version_after":"1.0.0")"), std::string::npos) << answers[id];
    EXPECT_EQ(files_under(dir), 3u) << dir;  // two files and the state file
  }
  EXPECT_EQ(registered("a.b")->install_dir, library / "a_b");
  EXPECT_EQ(registered("a_b")->install_dir, library / "a_b-2");
}

// A registry entry naming the home folder: an install into it is refused
// before anything is cleaned.
TEST_F(GameFolders, NoInstallGoesIntoAProtectedFolder) {
  sign_in();
  publish();
  const fs::path home = env.home();
  registry({{"victim", "Victim", home}});
  test_support::write_file(home / "keep.txt", "mine");
  test_support::write_file(home / "x" / "keep-x.txt", "mine too");
  Invoke invoke;
  EXPECT_EQ(invoke.call("install_updates", install_args("victim", "Victim")),
            fmt::format(R"({{"err":"{} cannot be a game's folder: it is or holds a system, home or launcher folder"}})",
                        home.string()));
  invoke.finish();
  EXPECT_EQ(test_support::read_file(home / "keep.txt"), "mine");
  EXPECT_EQ(test_support::read_file(home / "x" / "keep-x.txt"), "mine too");
  EXPECT_TRUE(manifest_requests().empty());
}

// An install root whose name is not valid UTF-8: the paused answer names the
// folder with the invalid bytes replaced, as every other answer does.
TEST_F(GameFolders, APausedInstallNamesItsFolderAsText) {
  env.set("ProgramFiles", (env.root() / "pf\xff").string());
  const fs::path dir = orvane_launcher_core::paths::app_install_dir(
      orvane_launcher_core::settings::Settings::defaults().default_install_dir, "g");
  ASSERT_NE(dir.string().find("pf\xff"), std::string::npos);
  sign_in();
  publish();
  slow_chunks();
  Invoke invoke;
  invoke.send(fmt::format(R"({{"id":401,"cmd":"install_updates","args":{}}})", install_args("g", "Tolmek")));
  ASSERT_TRUE(invoke.wait_for([](const std::string& l) { return l.find(R"("kind":"file_started")") != l.npos; }));
  EXPECT_EQ(invoke.call("cancel_install", R"({"discard":false})"), R"({"ok":null})");
  auto answer = invoke.wait_for([](const std::string& l) { return l.starts_with(R"({"id":401,)"); });
  invoke.finish();
  ASSERT_TRUE(answer);
  std::string text = dir.string();
  text.replace(text.find("pf\xff"), 3, "pf\xef\xbf\xbd");
  EXPECT_NE(answer->find(fmt::format(R"("install_dir":{},)", quoted(std::as_const(text)))), std::string::npos)
      << *answer;
  EXPECT_NE(answer->find(R"("paused":true)"), std::string::npos) << *answer;
}

// An uninstall killed midway leaves a game the launch refuses, never a
// startable half, and a second uninstall finishes it.
TEST_F(GameFolders, AKilledUninstallLeavesNothingStartable) {
  const fs::path dir = library / "big";
  registry({{"big", "Big", dir}});
  launch_fixture::write_kxsync(dir, {launch_fixture::profile("main", "bin/game")});
  launch_fixture::write_game_script(dir / "bin" / "game", env.root() / "report");
  for (int d = 0; d < 30; ++d)
    for (int f = 0; f < 100; ++f) test_support::write_file(dir / fmt::format("d{}/f{}.bin", d, f), "x");
  const std::size_t whole = files_under(dir);
  const fs::path aside = dir.string() + ".kxremoving";
  {
    Invoke invoke;
    invoke.send(R"({"id":1,"cmd":"uninstall_app","args":{"appId":"big"}})");
    // Killed once the removal has begun: a first folder is gone or the
    // whole is set aside (counting the top level only keeps this quick).
    auto top_level = [&] {
      std::error_code ec;
      return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir, ec), fs::directory_iterator()));
    };
    const std::size_t entries = top_level();
    while (top_level() == entries && !fs::exists(aside)) {
    }
    invoke.kill();
  }
  ASSERT_TRUE(registered("big"));
  const bool whole_now = files_under(dir) == whole;
  Invoke invoke;
  const std::string launched = invoke.call("dry_run_launch", R"({"gameId":"big","req":{}})");
  if (!whole_now) {
    EXPECT_EQ(launched.find("dry-run: no process spawned"), std::string::npos) << launched;
  }
  EXPECT_EQ(invoke.call("uninstall_app", R"({"appId":"big"})"), R"({"ok":[]})");
  invoke.finish();
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_FALSE(fs::exists(aside));
  EXPECT_FALSE(registered("big"));
}

}  // namespace game_folders_test

// One game's own operations and the folders beside its own: a move holds the
// game against its own install, repair, uninstall and discard; a launch holds
// it from its check while the game runs; one install of a game runs at a
// time; the folder a removal sets aside is never another game's, and a
// user's folder of that name is left alone; the registry's folder is no
// game's folder through a link; a refused move leaves the disk as it was.
// Driven through the command harness against the loopback service and CDN.
#include <filesystem>
#include <map>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/launch_fixture.hpp"
#include "app-test-support/update_fixture.hpp"
#include "installed_registry.hpp"
#include "state/launcher_state.hpp"
#include "test-support/files.hpp"
#include "test-support/locked_folder.hpp"
#include "test-support/temp_env.hpp"

namespace game_operations_test {

namespace fs = std::filesystem;
using installed_registry::registered;
using installed_registry::registry;
using update_fixture::Invoke;

std::string quoted(const std::string& s) { return records::to_text(records::Value(s)).value(); }

std::string relocate_line(int id, std::string_view game, const fs::path& parent) {
  return fmt::format(R"({{"id":{},"cmd":"relocate_installed_app","args":{{"appId":"{}","parentDir":{}}}}})", id, game,
                     quoted(parent.string()));
}

struct GameOperations : update_fixture::UpdateFixture {
  fs::path library = orvane_launcher_core::settings::Settings::defaults().default_install_dir;

  void publish() {
    test_support::Depot depot = test_support::make_depot("d1", 1024, 1);
    depot.add(cdn, "small.bin", test_support::Bytes(100, 9));
    offer("1.0.0", depot);
  }
  // The answers of these requests, in whatever order they come.
  static std::map<int, std::string> answers(Invoke& invoke, std::set<int> ids) {
    std::map<int, std::string> out;
    while (!ids.empty()) {
      auto line = invoke.wait_for([&](const std::string& l) {
        for (int id : ids)
          if (l.starts_with(fmt::format(R"({{"id":{},)", id))) return true;
        return false;
      });
      if (!line) break;
      const int id = std::stoi(line->substr(6));
      out[id] = "{" + line->substr(line->find(',') + 1);
      ids.erase(id);
    }
    return out;
  }
};

// While "rg" is copied, its repair, uninstall and discard are refused (the
// discard answers null, as it always does) and nothing of it changes; the
// move then lands whole and is the registry's one folder of the game.
TEST_F(GameOperations, AMoveHoldsTheGameAgainstItsOwnJobs) {
  sign_in();
  publish();
  const fs::path old_dir = library / "rg";
  registry({{"rg", "Rig", old_dir}});
  // Big enough that the copy and its hashes outlast a command sent on its first event.
  test_support::write_file(old_dir / "big.bin", std::string(std::size_t{48} << 20, 'r'));
  test_support::write_file(old_dir / "small.bin", "s");
  const std::string wait = R"({"err":"Wait for the move of Rig to finish, then try again."})";
  const struct {
    const char* cmd;
    const char* args;
    std::string answer;
  } meeting[] = {
      {"install_updates", R"({"gameId":"rg","displayName":"Rig"})", wait},
      {"uninstall_app", R"({"appId":"rg"})", wait},
      {"discard_partial_install", R"({"gameId":"rg"})", R"({"ok":null})"},
  };
  test_support::TempDir parents;
  Invoke invoke;
  fs::path dir = old_dir;
  int n = 0;
  for (const auto& m : meeting) {
    const fs::path parent = parents / fmt::format("p{}", n++);
    const fs::path target = parent / "OrvaneLibrary" / "rg";
    invoke.send(relocate_line(100 + n, "rg", parent));
    ASSERT_TRUE(invoke.wait_for([](const std::string& l) { return l.find(R"("stage":"preparing")") != l.npos; }));
    invoke.send(fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", 200 + n, m.cmd, m.args));
    auto got = answers(invoke, {100 + n, 200 + n});
    EXPECT_EQ(got[200 + n], m.answer) << m.cmd;
    EXPECT_EQ(got[100 + n], fmt::format(R"({{"ok":{}}})", quoted(target.string()))) << m.cmd;
    EXPECT_FALSE(fs::exists(dir)) << m.cmd;
    dir = target;
    EXPECT_EQ(fs::file_size(dir / "big.bin"), std::size_t{48} << 20) << m.cmd;
    ASSERT_TRUE(registered("rg")) << m.cmd;
    EXPECT_EQ(registered("rg")->install_dir, dir) << m.cmd;
  }
  invoke.finish();
  EXPECT_TRUE(manifest_requests().empty());
}

// A removal finishes only what an earlier removal set aside and marked: a
// folder that merely has the aside name stays as it is. No game may be moved
// there, and where an older registry already put one there, both games keep
// every file while the other is moved and uninstalled.
TEST_F(GameOperations, NoGameLiesWhereAnotherIsSetAside) {
  const fs::path as0 = library / "as0";
  const fs::path aside = library / "as0.kxremoving";
  const fs::path inside = aside / "OrvaneLibrary" / "cs0";
  registry({{"as0", "Ash", as0},
            {"bs0", "Birch", library / "bs0"},
            {"cs0", "Cedar", inside},
            {"pa5", "Pa", library / "pa5"}});
  test_support::write_file(as0 / "a.bin", "ash");
  test_support::write_file(library / "bs0" / "b.bin", "birch");
  test_support::write_file(inside / "c.bin", "cedar");
  test_support::write_file(library / "pa5" / "p.bin", "pa5");
  test_support::write_file(library / "pa5.kxremoving" / "notes.txt", "mine");

  Invoke invoke;
  EXPECT_EQ(
      invoke.call("relocate_installed_app", fmt::format(R"({{"appId":"bs0","parentDir":{}}})", quoted(aside.string()))),
      fmt::format(R"({{"err":"{} lies in {}, where the folder of Ash goes while it is removed"}})",
                  (aside / "OrvaneLibrary" / "bs0").string(), aside.string()));
  test_support::TempDir elsewhere;
  const fs::path moved = elsewhere.path() / "OrvaneLibrary" / "as0";
  EXPECT_EQ(invoke.call("relocate_installed_app",
                        fmt::format(R"({{"appId":"as0","parentDir":{}}})", quoted(elsewhere.path().string()))),
            fmt::format(R"({{"ok":{}}})", quoted(moved.string())));
  EXPECT_EQ(invoke.call("uninstall_app", R"({"appId":"as0"})").substr(0, 6), R"({"ok":)");
  EXPECT_EQ(invoke.call("uninstall_app", R"({"appId":"pa5"})").substr(0, 6), R"({"ok":)");
  invoke.finish();
  EXPECT_FALSE(fs::exists(as0));
  EXPECT_FALSE(fs::exists(moved));
  EXPECT_EQ(test_support::read_file(inside / "c.bin"), "cedar");
  EXPECT_EQ(std::distance(fs::directory_iterator(aside), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(library / "pa5"));
  EXPECT_EQ(test_support::read_file(library / "pa5.kxremoving" / "notes.txt"), "mine");
  EXPECT_EQ(std::distance(fs::directory_iterator(library / "pa5.kxremoving"), fs::directory_iterator()), 1);
}

// A removal that stops at a file it cannot remove names where the rest is.
TEST_F(GameOperations, AFailedRemovalNamesWhereTheRestIs) {
  const fs::path dir = library / "stuck";
  registry({{"stuck", "Stuck", dir}});
  test_support::write_file(dir / "locked" / "keep.bin", "k");
  test_support::write_file(dir / "other.bin", "o");
  const fs::path aside = library / "stuck.kxremoving";
  std::string answer;
  {
    test_support::LockedFolder locked(dir / "locked");
    if (!locked.locked()) GTEST_SKIP() << "no way to lock a folder here";
    Invoke invoke;
    answer = invoke.call("uninstall_app", R"({"appId":"stuck"})");
    invoke.finish();
    // Back where the lock will be lifted.
    if (fs::exists(aside)) fs::rename(aside, dir);
  }
  EXPECT_TRUE(answer.starts_with(fmt::format(R"({{"err":"Could not remove {}: )", dir.string()))) << answer;
  EXPECT_TRUE(answer.ends_with(fmt::format(R"(; what is left is in {}"}})", aside.string()))) << answer;
  EXPECT_TRUE(registered("stuck"));
}

// With the default folder moved to a link to the install root, the game
// "library" would be installed into the folder that holds state.json.
TEST_F(GameOperations, TheRegistrysFolderIsNoGamesFolder) {
  sign_in();
  publish();
  const fs::path root = orvane_launcher_core::paths::install_root();
  const fs::path links = env.root() / "ln";
  fs::create_directories(links);
  fs::create_directories(root);
  fs::create_directory_symlink(root, links / "OrvaneLibrary");
  Invoke invoke;
  ASSERT_TRUE(invoke.call("set_default_install_dir", fmt::format(R"({{"path":{}}})", quoted(links.string())))
                  .starts_with(R"({"ok":)"));
  const std::string refused =
      fmt::format(R"({{"err":"{} cannot be a game's folder: it is or holds a system, home or launcher folder"}})",
                  (links / "OrvaneLibrary" / "library").string());
  EXPECT_EQ(invoke.call("proposed_install_dir", R"({"appId":"library"})"), refused);
  EXPECT_EQ(invoke.call("install_updates", R"({"gameId":"library","displayName":"Library"})"), refused);
  EXPECT_EQ(invoke.call("uninstall_app", R"({"appId":"library"})"), refused);
  invoke.finish();
  EXPECT_TRUE(fs::is_regular_file(orvane::state::state_path()));
  EXPECT_TRUE(manifest_requests().empty());
}

// A move into a folder inside the game's own is refused with nothing made.
TEST_F(GameOperations, ARefusedMoveLeavesTheDiskAsItWas) {
  const fs::path dir = library / "mv15";
  registry({{"mv15", "Move", dir}});
  test_support::write_file(dir / "f.bin", "f");
  Invoke invoke;
  const std::string answer =
      invoke.call("relocate_installed_app", fmt::format(R"({{"appId":"mv15","parentDir":{}}})", quoted(dir.string())));
  invoke.finish();
  const fs::path canonical = fs::canonical(dir);
  EXPECT_EQ(answer,
            fmt::format(R"x({{"err":"relocate: destination ({}) is inside the current install location ({})"}})x",
                        (canonical / "OrvaneLibrary" / "mv15").string(), canonical.string()));
  EXPECT_FALSE(fs::exists(dir / "OrvaneLibrary"));
  EXPECT_EQ(registered("mv15")->install_dir, dir);
}

// "rg" installed at `dir` with one profile, bin/game.sh, that runs until the
// gate (outside the folder) appears. It `exec`s a shell that names nothing
// in the folder, so no look at the processes finds it: only the launch knows
// the game runs.
void install_sleeper(const fs::path& dir, const fs::path& gate) {
  registry({{"rg", "Rig", dir}});
  launch_fixture::write_kxsync(dir, {launch_fixture::profile("sleeper", "bin/game.sh")});
  test_support::write_file(
      dir / "bin" / "game.sh",
      "#!/bin/sh\nexec /bin/sh -c 'while [ -d \"$1\" ] && [ ! -e \"$0\" ]; do sleep 0.05; done' '" + gate.string() +
          "' '" + gate.parent_path().string() + "'\n");
  fs::permissions(dir / "bin" / "game.sh", fs::perms::owner_all);
}

constexpr std::string_view launch_args = R"({"gameId":"rg","req":{"profile_id":"sleeper"}})";

// A started game holds its folder until it exits: its uninstall and move are
// refused with the words for a running game, and a launch while the game is
// being moved waits for the move.
TEST_F(GameOperations, ALaunchHoldsItsGameWhileItStartsAndRuns) {
  sign_in();
  const fs::path dir = library / "rg";
  const fs::path gate = env.root() / "gate";
  install_sleeper(dir, gate);
  test_support::write_file(dir / "big.bin", std::string(std::size_t{48} << 20, 'r'));
  test_support::TempDir parents;
  Invoke invoke;
  const std::string started = invoke.call("launch_game", std::string(launch_args));
  ASSERT_TRUE(started.starts_with(R"({"ok":{"spawned":true)")) << started;
  const std::string running = R"({"err":"Rig is still running ()";
  EXPECT_TRUE(invoke.call("uninstall_app", R"({"appId":"rg"})").starts_with(running));
  EXPECT_TRUE(invoke
                  .call("relocate_installed_app",
                        fmt::format(R"({{"appId":"rg","parentDir":{}}})", quoted((parents / "p0").string())))
                  .starts_with(running));
  EXPECT_TRUE(fs::is_regular_file(dir / "bin" / "game.sh"));
  ASSERT_TRUE(registered("rg"));
  EXPECT_EQ(registered("rg")->install_dir, dir);
  test_support::write_file(gate, "");
  ASSERT_TRUE(invoke.wait_for([](const std::string& l) { return l.starts_with(R"({"event":"game-exited")"); }));
  fs::remove(gate);

  // Sent once the move has begun.
  invoke.send(relocate_line(1, "rg", parents / "p1"));
  ASSERT_TRUE(invoke.wait_for([](const std::string& l) { return l.find(R"("stage":"preparing")") != l.npos; }));
  invoke.send(fmt::format(R"({{"id":2,"cmd":"launch_game","args":{}}})", launch_args));
  auto got = answers(invoke, {1, 2});
  const fs::path moved = parents / "p1" / "OrvaneLibrary" / "rg";
  EXPECT_EQ(got[1], fmt::format(R"({{"ok":{}}})", quoted(moved.string())));
  EXPECT_NE(got[2].find(R"("spawned":false)"), std::string::npos) << got[2];
  EXPECT_NE(got[2].find(R"("note":"Wait for the move of Rig to finish, then try again.")"), std::string::npos)
      << got[2];
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(fs::is_regular_file(moved / "bin" / "game.sh"));

  // Sent together: whichever goes first, the folder of a game that started
  // is not removed while it runs.
  invoke.send(fmt::format(R"({{"id":3,"cmd":"launch_game","args":{}}})", launch_args) + "\n" +
              R"({"id":4,"cmd":"uninstall_app","args":{"appId":"rg"}})");
  got = answers(invoke, {3, 4});
  if (got[3].starts_with(R"({"ok":{"spawned":true)")) {
    // Refused while the launch started the game, or once it ran.
    EXPECT_TRUE(got[4].starts_with(running) ||
                got[4] == R"({"err":"Wait for the launch of Rig to finish, then try again."})")
        << got[4];
    EXPECT_TRUE(fs::is_regular_file(moved / "bin" / "game.sh"));
    test_support::write_file(gate, "");
    ASSERT_TRUE(invoke.wait_for([](const std::string& l) { return l.starts_with(R"({"event":"game-exited")"); }));
  } else {
    EXPECT_EQ(got[4], R"({"ok":[]})") << got[3];
  }
  EXPECT_EQ(invoke.finish().exit_code, 0);
}

// A second install of a game whose install runs is refused in words, and
// the first ends whole and up to date.
TEST_F(GameOperations, OneInstallOfAGameAtATime) {
  sign_in();
  test_support::Depot depot = test_support::make_depot("d1", 1024, 1);
  depot.add(cdn, "big.bin", test_support::Bytes(std::size_t{8} * 1024, 5));
  depot.add(cdn, "small.bin", test_support::Bytes(100, 9));
  offer("1.0.0", depot);
  trickle(depot);
  Invoke invoke;
  const std::string install = R"({"cmd":"install_updates","args":{"gameId":"rg","displayName":"Rig"}})";
  invoke.send(R"({"id":1,)" + install.substr(1));
  ASSERT_TRUE(invoke.wait_for([](const std::string& l) { return l.find(R"("kind":"file_started")") != l.npos; }));
  invoke.send(R"({"id":2,)" + install.substr(1));
  auto got = answers(invoke, {1, 2});
  EXPECT_EQ(got[2], R"({"err":"Wait for the install of Rig to finish, then try again."})");
  EXPECT_TRUE(got[1].starts_with(R"({"ok":{"version":"1.0.0")")) << got[1];
  cdn.clear_behaviour();
  const std::string check = invoke.call("check_for_updates", R"({"gameId":"rg"})");
  EXPECT_NE(check.find(R"("kind":"up_to_date")"), std::string::npos) << check;
  EXPECT_EQ(invoke.finish().exit_code, 0);
  const fs::path dir = registered("rg")->install_dir;
  EXPECT_EQ(test_support::read_file(dir / "big.bin"), std::string(std::size_t{8} * 1024, '\5'));
  EXPECT_EQ(test_support::read_file(dir / "small.bin"), std::string(100, '\11'));
}

}  // namespace game_operations_test

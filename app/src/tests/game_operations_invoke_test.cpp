// One game's own operations and the folders beside its own: a move holds the
// game against its own install, repair, uninstall and discard; the folder a
// removal sets aside is never another game's; the registry's folder is no
// game's folder through a link; a refused move leaves the disk as it was.
// Driven through the command harness against the loopback service and CDN.
#include <filesystem>
#include <map>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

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

// What sits at "<folder>.kxremoving" goes when the game's folder is removed:
// no game may be moved there, and where an older registry already put one
// there, the removal is refused and both games keep every file.
TEST_F(GameOperations, NoGameLiesWhereAnotherIsSetAside) {
  const fs::path as0 = library / "as0";
  const fs::path aside = library / "as0.kxremoving";
  const fs::path inside = aside / "OrvaneLibrary" / "cs0";
  registry({{"as0", "Ash", as0}, {"bs0", "Birch", library / "bs0"}, {"cs0", "Cedar", inside}});
  test_support::write_file(as0 / "a.bin", "ash");
  test_support::write_file(library / "bs0" / "b.bin", "birch");
  test_support::write_file(inside / "c.bin", "cedar");

  Invoke invoke;
  EXPECT_EQ(
      invoke.call("relocate_installed_app", fmt::format(R"({{"appId":"bs0","parentDir":{}}})", quoted(aside.string()))),
      fmt::format(R"({{"err":"{} lies in {}, where the folder of Ash goes while it is removed"}})",
                  (aside / "OrvaneLibrary" / "bs0").string(), aside.string()));
  const std::string refused = fmt::format(R"x({{"err":"Could not remove {}: {} holds the folder of Cedar ({})"}})x",
                                          as0.string(), aside.string(), inside.string());
  EXPECT_EQ(invoke.call("uninstall_app", R"({"appId":"as0"})"), refused);
  test_support::TempDir elsewhere;
  EXPECT_EQ(invoke.call("relocate_installed_app",
                        fmt::format(R"({{"appId":"as0","parentDir":{}}})", quoted(elsewhere.path().string()))),
            refused);
  invoke.finish();
  EXPECT_EQ(test_support::read_file(as0 / "a.bin"), "ash");
  EXPECT_EQ(test_support::read_file(library / "bs0" / "b.bin"), "birch");
  EXPECT_EQ(test_support::read_file(inside / "c.bin"), "cedar");
  EXPECT_EQ(registered("bs0")->install_dir, library / "bs0");
  EXPECT_EQ(registered("as0")->install_dir, as0);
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

}  // namespace game_operations_test

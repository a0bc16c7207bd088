// A power cut the moment an answer names something done: the back end is
// recorded by the durability witness (test-support/fs_witness.hpp), killed
// as soon as the answer is read, every change a power cut would not keep is
// undone on what it left, and a fresh back end is started on the rest. What
// the answer named done must be there whole: an installed or updated game,
// a relocated one, an added package. A cut before "done" may leave an
// unfinished job, which the fresh back end then offers to repair.
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/invoke_ask.hpp"
#include "app-test-support/invoke_fixture.hpp"
#include "app-test-support/update_fixture.hpp"
#include "kdist-core/update/tree_sweep.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "records/records.hpp"
#include "state/launcher_state.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/catalogue.hpp"
#include "test-support/command.hpp"
#include "test-support/conversation.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/files.hpp"
#include "test-support/fs_witness.hpp"
#include "test-support/package_repos.hpp"
#include "test-support/service_road.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::FileTree;

constexpr std::uint32_t cut_chunk = 4096;

std::string cut_invoke_path() { return test_support::program_path("orvane-invoke"); }

// The answer of command `id`, the back end killed as soon as it is read.
std::string answer_then_cut(test_support::Conversation& c, int id, std::string_view cmd, std::string_view args) {
  const std::string answer = ask(c, id, cmd, args);
  c.kill();
  return answer;
}

std::string answer_marker(int id) { return fmt::format(R"({{"id":{},)", id); }

// What the cut took inside `folder`.
std::vector<std::string> lost_in(const test_support::FsWitness::Cut& cut, const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& l : cut.lost)
    if (l.find(fs::weakly_canonical(folder).string()) != std::string::npos) out.push_back(l);
  return out;
}

// Every file of `tree` under `dir` with its content; the first difference.
std::string first_difference(const fs::path& dir, const FileTree& tree,
                             std::initializer_list<std::string> except = {}) {
  for (const auto& [path, bytes] : tree) {
    if (std::find(except.begin(), except.end(), path) != except.end()) continue;
    if (!fs::is_regular_file(dir / path)) return path + " is missing";
    if (test_support::read_file(dir / path) != std::string(bytes.begin(), bytes.end())) return path + " differs";
  }
  return {};
}

struct PowerCutRoad : ::testing::Test {
  test_support::TempEnv env;
  test_support::ServiceRoad road;
  test_support::Catalogue catalogue{road.cdn(), road.account().game_id, "main", cut_chunk, road.account().depot_id};
  test_support::FsWitness witness{env.root()};
  FileTree one, two;

  PowerCutRoad() {
    env.set("ORVANE_CREDENTIAL_STORE", "file");
    env.set("ORVANE_LOG", std::nullopt);
    env.set("TOLMEK__API__BASE_URL", road.service().base_url());
    auto trees = test_support::road_trees(cut_chunk, "#!/bin/sh\nexit 0\n");
    one = std::move(trees.one);
    two = std::move(trees.two);
    test_support::Catalogue::Options options;
    options.user_modifiable = {"cfg/user.cfg"};
    options.executable = {"bin/game.sh"};
    catalogue.publish("1.0.0", one, options);
    catalogue.publish("1.1.0", two, options);
    catalogue.patch("1.0.0", "1.1.0", env.root() / "rdiff");
  }

  fs::path game_dir() const { return update_fixture::game_dir(road.account().game_id); }
  std::string install_args() const {
    return update_fixture::install_args(road.account().game_id, road.account().game_name);
  }
  std::string check_args() const { return update_fixture::check_args(road.account().game_id); }

  std::unique_ptr<test_support::Conversation> start() {
    return std::make_unique<test_support::Conversation>(
        std::vector<std::string>{cut_invoke_path(), "--update-endpoint", road.update_feed()});
  }
  void sign_in(test_support::Conversation& c) {
    auto begun = records::parse(ask(c, 1, "begin_login"));
    ASSERT_TRUE(begun && begun->find("ok"));
    const std::string state = begun->find("ok")->find("state")->as_string();
    c.send(fmt::format(R"({{"link":"k-launcher://auth?code=road-code&state={}"}})", state));
    ASSERT_TRUE(c.wait_for([](const std::string& l) { return l.starts_with(R"({"event":"login-finished")"); }));
  }

  // A fresh back end on what the cut left: what it says of the game.
  std::string fresh_check() {
    witness.stop_recording(env);
    auto c = start();
    const std::string check = ask(*c, 1, "check_for_updates", check_args());
    EXPECT_EQ(c->finish().exit_code, 0);
    return check;
  }
};

// The first install's answer: after the cut the game is whole, or the
// launcher offers the install again; never "up to date" on empty files.
TEST_F(PowerCutRoad, AFirstInstallIsWholeOnceAnswered) {
  witness.record(env);
  auto c = start();
  sign_in(*c);
  road.offer(catalogue.version("1.0.0"));
  const std::string installed = answer_then_cut(*c, 7, "install_updates", install_args());
  ASSERT_NE(installed.find(R"("installed_version_after":"1.0.0")"), std::string::npos) << installed;
  const auto cut = witness.cut(answer_marker(7));
  ASSERT_TRUE(cut.found);
  EXPECT_EQ(lost_in(cut, game_dir()), std::vector<std::string>{});

  const std::string check = fresh_check();
  EXPECT_EQ(check, R"({"ok":{"kind":"up_to_date","version":"1.0.0"}})");
  EXPECT_EQ(first_difference(game_dir(), one), "");
}

// An update by patches: the patched files are on disk before `.kxsync`
// names the new version and before its mark goes.
TEST_F(PowerCutRoad, AnUpdateByPatchesIsWholeOnceAnswered) {
  auto first = start();
  sign_in(*first);
  road.offer(catalogue.version("1.0.0"));
  ASSERT_NE(ask(*first, 2, "install_updates", install_args()).find(R"("installed_version_after":"1.0.0")"),
            std::string::npos);
  EXPECT_EQ(first->finish().exit_code, 0);

  witness.record(env);
  auto c = start();
  road.offer(catalogue.version("1.1.0"));
  const std::string updated = answer_then_cut(*c, 8, "install_updates", install_args());
  ASSERT_NE(updated.find(R"("installed_version_after":"1.1.0")"), std::string::npos) << updated;
  const auto cut = witness.cut(answer_marker(8));
  ASSERT_TRUE(cut.found);
  EXPECT_EQ(lost_in(cut, game_dir()), std::vector<std::string>{});

  EXPECT_EQ(fresh_check(), R"({"ok":{"kind":"up_to_date","version":"1.1.0"}})");
  EXPECT_EQ(first_difference(game_dir(), two, {"cfg/user.cfg"}), "");
  EXPECT_FALSE(fs::exists(game_dir() / std::string(kdist_core::update::kUpdateMarkName)));
}

struct PowerCutRelocation : ::testing::Test {
  test_support::TempEnv env;
  test_support::FsWitness witness{env.root()};
  FileTree files;

  PowerCutRelocation() {
    env.set("ORVANE_CREDENTIAL_STORE", "file");
    for (int i = 0; i < 8; ++i) {
      std::string bytes(1000 + i, static_cast<char>('a' + i));
      files[fmt::format("sub{}/f{}.bin", i % 2, i)] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
  }
  static fs::path game_dir() {
    return orvane_launcher_core::paths::app_install_dir(
        orvane_launcher_core::settings::Settings::defaults().default_install_dir, "g");
  }
};

// The old folder goes only once the copy is on disk: after the cut the
// registry's folder holds the whole game, whichever folder it names.
TEST_F(PowerCutRelocation, TheRegisteredFolderHoldsTheWholeGame) {
  orvane::state::LauncherState st;
  ASSERT_TRUE(orvane::state::register_installed_app(st, "g", "Tolmek", game_dir(), "1.0.0"));
  test_support::write_tree(game_dir(), files);
  ::sync();  // what the test made is on disk before the run

  witness.record(env);
  test_support::Conversation c({cut_invoke_path()});
  const fs::path parent = env.root() / "elsewhere";
  const std::string answer =
      answer_then_cut(c, 9, "relocate_installed_app",
                      fmt::format(R"({{"appId":"g","parentDir":{}}})", records::to_text(parent.string()).value()));
  const fs::path moved = orvane_launcher_core::paths::app_install_dir(parent / "OrvaneLibrary", "g");
  ASSERT_EQ(answer, fmt::format(R"({{"ok":{}}})", records::to_text(moved.string()).value()));
  const auto cut = witness.cut(answer_marker(9));
  ASSERT_TRUE(cut.found);
  EXPECT_EQ(lost_in(cut, moved), std::vector<std::string>{});

  witness.stop_recording(env);
  test_support::Conversation fresh({cut_invoke_path()});
  const records::Value apps = ok_value(ask(fresh, 1, "list_apps"));
  ASSERT_TRUE(apps.is_array() && apps.as_array().size() == 1) << records::to_text(apps).value();
  const fs::path registered = apps.as_array()[0].find("install_dir")->as_string();
  EXPECT_EQ(registered, moved);
  EXPECT_EQ(first_difference(registered, files), "");
  EXPECT_EQ(fresh.finish().exit_code, 0);
}

struct PowerCutPackage : invoke_fixture::ServiceMachine {
  test_support::PackageRepos repos;
  test_support::UnityProject project{env.root() / "Game"};
  test_support::FsWitness witness{env.root()};

  PowerCutPackage() {
    invoke_fixture::use_package_manager(env, env.root() / "kpm", repos.base_url("reg"));
    project.editor_version("2022.3.22f1");
  }
};

// The lock names a package only once its files are on disk.
TEST_F(PowerCutPackage, AnAddedPackageIsWholeOnceLocked) {
  const test_support::PackageRepos::Files content = {
      {"Runtime/X.cs", "class X {}"}, {"Runtime/Y.cs", "class Y {}"}, {"Data/table.bin", std::string(5000, 't')}};
  repos.offer("reg", "com.x", "1.0.0", test_support::PackageRepos::verified, content);
  ::sync();

  witness.record(env);
  test_support::Conversation c({cut_invoke_path()});
  const std::string args = fmt::format(R"({{"path":{},"op":{{"kind":"add","name":"com.x"}},"approve":[]}})",
                                       records::to_text(project.path().string()).value());
  const std::string answer = answer_then_cut(c, 10, "kpm_project_change", args);
  ASSERT_NE(answer.find(R"("installed":[["com.x","1.0.0"]])"), std::string::npos) << answer;
  const auto cut = witness.cut(answer_marker(10));
  ASSERT_TRUE(cut.found);
  // A leftover download in the working folder may come back; nothing of the package.
  EXPECT_EQ(lost_in(cut, project.path() / "Packages/com.x"), std::vector<std::string>{});
  EXPECT_EQ(lost_in(cut, project.path() / "Packages/kpm-manifest.json"), std::vector<std::string>{});

  witness.stop_recording(env);
  test_support::Conversation fresh({cut_invoke_path()});
  const std::string detail =
      ask(fresh, 1, "kpm_project", fmt::format(R"({{"path":{}}})", records::to_text(project.path().string()).value()));
  EXPECT_EQ(fresh.finish().exit_code, 0);
  ASSERT_NE(detail.find(R"("com.x")"), std::string::npos) << detail;
  for (const auto& [path, bytes] : content) EXPECT_EQ(project.read("Packages/com.x/" + path), bytes) << path;
}

}  // namespace

// The Accelerator's status, link and unlink commands as the page uses them,
// through the back end without a window, with real project folders and a
// helper process standing in for Unity holding a project open.
#include <filesystem>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/invoke_ask.hpp"
#include "app-test-support/invoke_fixture.hpp"
#include "records/records.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/files.hpp"
#include "test-support/helper_program.hpp"
#include "test-support/locked_folder.hpp"
#include "test-support/running_program.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view settings_file = "ProjectSettings/EditorSettings.asset";

// A machine with two Unity projects and a package manager home, all under the temporary root. The
// paths are built from the base class's env, and config from home, so home has to be declared
// first.
struct AcceleratorInvoke : invoke_fixture::ServiceMachine {
  fs::path home = env.root() / "kpm";
  fs::path config = home / "config.json";
  test_support::UnityProject a{env.root() / "projects" / "A"};
  test_support::UnityProject b{env.root() / "projects" / "B"};

  AcceleratorInvoke() {
    invoke_fixture::use_package_manager(env, home);
    // Lookups through this variable stay inside the temporary root instead of reaching the real
    // machine.
    env.set("ProgramData", (env.root() / "ProgramData").string());
    // Both projects start with the stock settings text, which later checks compare against to show
    // that a file was left alone or restored.
    a.editor_settings();
    b.editor_settings();
  }

  // Unity's lock file of the project, held open by another process.
  std::unique_ptr<test_support::RunningProgram> hold_open(const test_support::UnityProject& project) {
    // The returned handle owns the helper process. The project counts as open while the handle
    // lives, and destroying it lets go of the lock file.
    const fs::path lock = project / "Temp" / "UnityLockfile";
    test_support::write_file(lock, "");
    return std::make_unique<test_support::RunningProgram>(
        std::vector<std::string>{test_support::helper_program().string(), "hold", lock.string()});
  }
  // Gives the path as a JSON string with its quotes and escapes, ready to be put into a request or
  // compared with part of an answer.
  std::string quoted(const fs::path& p) { return records::to_text(p.string()).value(); }
  void write_known_projects(std::string_view accelerator) {
    // Doubled braces are literal braces to fmt. The accelerator text lands inside its own object,
    // so an empty argument gives "accelerator":{}.
    test_support::write_file(config, fmt::format(R"({{"launcher":{{"projects":[{},{}],"accelerator":{{{}}}}}}})",
                                                 quoted(a.path()), quoted(b.path()), accelerator));
  }
};

// Returns the member as JSON text, so a string keeps its quotes. A missing key gives "absent",
// which keeps it apart from a member that is null.
std::string member(const std::string& answer, std::string_view key) {
  const records::Value v = ok_value(answer);
  const records::Value* m = v.find(key);
  return m ? records::to_text(*m).value() : "absent";
}

std::size_t changed_events(const test_support::Conversation& c) {
  std::size_t n = 0;
  // Only a line that matches in full adds one. The count covers the whole conversation so far, not
  // just the latest request.
  for (const auto& line : c.lines()) n += line == R"({"event":"accelerator-changed","payload":null})";
  return n;
}

TEST_F(AcceleratorInvoke, StatusWithoutAnyAcceleratorSection) {
  // The section is left out altogether, so the preferences in the answer are the defaults.
  test_support::write_file(config, R"({"launcher":{"projects":[]}})");
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  const std::string status = ask(invoke, 1, "accelerator_status", R"({"light":true})");
  // As written, in the record's own key order.
  EXPECT_NE(status.find(R"("prefs":{"enabled":false,"perProjectNamespaces":false,"importResultCaching":true},)"),
            std::string::npos)
      << status;
  EXPECT_EQ(member(status, "installed"), "false");
  EXPECT_EQ(member(status, "running"), "false");
  // The key must be there with a null value; leaving it out would read as "absent".
  EXPECT_EQ(member(status, "dashboardUrl"), "null");
  // This system, where Unity's installer is run by the user, and its own
  // installer: never the Windows one.
  EXPECT_EQ(member(status, "platform"), R"("linux")");
  EXPECT_EQ(member(status, "canInstallHere"), "false");
  EXPECT_NE(status.find(R"("release":{"version":"1.5.137","date":"2026-03-10",)"), std::string::npos) << status;
  // Searches the text of the whole release record, so a Windows file name in any of its fields
  // would fail.
  EXPECT_EQ(member(status, "release").find(".exe"), std::string::npos) << status;
  EXPECT_NE(status.find(R"("fileName":"unity-accelerator-v1.5.137+g4eddaf6a-linux-x64-installer.run")"),
            std::string::npos)
      << status;
  EXPECT_EQ(invoke.finish().exit_code, 0);
}

TEST_F(AcceleratorInvoke, LinkSkipsAProjectOpenInUnityUntilItCloses) {
  write_known_projects(R"("enabled":true,"endpoint":"127.0.0.1:9")");
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  auto unity = hold_open(b);
  // A null path asks for every known project. One that is open is reported as skipped, and the
  // others are still linked.
  const std::string first = ask(invoke, 1, "accelerator_link", R"({"path":null})");
  EXPECT_EQ(member(first, "linked"), fmt::format("[{}]", quoted(a.path()))) << first;
  EXPECT_EQ(member(first, "skipped"), fmt::format("[{}]", quoted(b.path())));
  // One request sends one event, even though it linked one project and skipped another.
  EXPECT_EQ(changed_events(invoke), 1u);
  EXPECT_EQ(b.read(settings_file), test_support::UnityProject::stock_editor_settings);

  // Ends the helper process, which releases B's lock file.
  unity.reset();
  const std::string second = ask(invoke, 2, "accelerator_link", R"({"path":null})");
  // A is linked already, so the second pass lists only B.
  EXPECT_EQ(member(second, "linked"), fmt::format("[{}]", quoted(b.path()))) << second;
  EXPECT_EQ(member(second, "skipped"), "[]");
  // The endpoint from the config file has been written into the project's own settings.
  EXPECT_NE(b.read(settings_file).find("m_CacheServerEndpoint: 127.0.0.1:9\n"), std::string::npos);
  EXPECT_EQ(invoke.finish().exit_code, 0);
}

TEST_F(AcceleratorInvoke, UnlinkRefusalsLeaveEverythingAsItWas) {
  write_known_projects(R"("enabled":true,"endpoint":"127.0.0.1:9")");
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  // Both projects must be linked without errors first, or the refusals below would have nothing to
  // preserve.
  ASSERT_EQ(member(ask(invoke, 1, "accelerator_link", R"({"path":null})"), "errors"), "[]");
  const std::string linked_config = test_support::read_file(config);
  const std::string linked_settings = a.read(settings_file);
  const std::string unlink = fmt::format(R"({{"path":{}}})", quoted(a.path()));
  {
    // The block limits how long A is held open; the later unlink needs the lock released.
    auto unity = hold_open(a);
    EXPECT_EQ(ask(invoke, 2, "accelerator_unlink_project", unlink),
              R"({"err":"This project is open in Unity. Close it first."})");
    EXPECT_EQ(test_support::read_file(config), linked_config);
    EXPECT_EQ(a.read(settings_file), linked_settings);
  }
  {
    // With the settings folder locked, the project cannot be changed. The config must then keep
    // its link too, or it would forget a project whose settings still point at the Accelerator.
    test_support::LockedFolder locked(a / "ProjectSettings");
    // The skip returns from the test, so the successful unlink below does not run either.
    if (!locked.locked()) GTEST_SKIP() << "no way to lock a folder here";
    const std::string failed = ask(invoke, 3, "accelerator_unlink_project", unlink);
    // Only the shape of the answer is checked, not the wording of the error.
    EXPECT_TRUE(failed.starts_with(R"({"err":)")) << failed;
    EXPECT_EQ(test_support::read_file(config), linked_config);
  }
  const std::string done = ask(invoke, 4, "accelerator_unlink_project", unlink);
  EXPECT_EQ(member(done, "unlinked"), fmt::format("[{}]", quoted(a.path()))) << done;
  // Unlinking brings back the exact stock text, not just a file without the endpoint.
  EXPECT_EQ(a.read(settings_file), test_support::UnityProject::stock_editor_settings);
  EXPECT_EQ(invoke.finish().exit_code, 0);
  const auto saved = records::parse(test_support::read_file(config));
  ASSERT_TRUE(saved);
  const records::Value* links = saved->find("launcher")->find("accelerator")->find("linked");
  ASSERT_NE(links, nullptr);
  EXPECT_EQ(links->as_object().size(), 1u);  // only B is left
}

// Only a lock file another program holds means the project is open in
// Unity; one that cannot even be opened says what failed.
TEST_F(AcceleratorInvoke, UnlinkSaysWhyTheLockFileCouldNotBeChecked) {
  // Set before the program starts, because a child process gets its environment at launch.
  env.set("KPM_NO_KEYRING", "1");
  write_known_projects("");
  const std::string before = test_support::read_file(config);
  // Linux file systems commonly limit a name to 255 bytes, so at 300 the lock file cannot be
  // opened at all. That is a different failure from the file not being there.
  const fs::path project = home / std::string(300, 'p');
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  const std::string answer =
      ask(invoke, 1, "accelerator_unlink_project", fmt::format(R"({{"path":{}}})", quoted(project)));
  const std::string text = fmt::format("could not tell whether Unity has the project open: {}: File name too long",
                                       (project / "Temp" / "UnityLockfile").string());
  // The message goes through the JSON writer, so the path inside it is escaped the same way as in
  // the answer.
  EXPECT_EQ(answer, fmt::format(R"({{"err":{}}})", records::to_text(text).value()));
  EXPECT_EQ(test_support::read_file(config), before);
  EXPECT_EQ(invoke.finish().exit_code, 0);
}

TEST_F(AcceleratorInvoke, OpenRevealsTheInstallerAndNamesUnknownTargets) {
  env.set("KPM_NO_KEYRING", "1");
  write_known_projects("");
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  // The cache holds no installer yet, so the request is refused.
  EXPECT_EQ(ask(invoke, 1, "accelerator_open", R"({"what":"installer"})"), R"({"err":"nothing to open"})");
  const fs::path installer =
      home / "cache" / "accelerator" / "unity-accelerator-v1.5.137+g4eddaf6a-linux-x64-installer.run";
  // Two bytes are enough here: the command accepts the file without checking that it is a real
  // installer.
  test_support::write_file(installer, "MZ");
  EXPECT_EQ(ask(invoke, 2, "accelerator_open", R"({"what":"installer"})"), R"({"ok":null})");
  // Target names are matched by exact case: "Docs" is unknown, while "docs" in the next request is
  // accepted.
  EXPECT_EQ(ask(invoke, 3, "accelerator_open", R"({"what":"Docs"})"), R"({"err":"nothing called `Docs` to open"})");
  EXPECT_EQ(ask(invoke, 4, "accelerator_open", R"({"what":"docs"})"), R"({"ok":null})");
  EXPECT_EQ(ask(invoke, 5, "accelerator_open", R"({"what":"dashboard"})"), R"({"err":"No Accelerator is installed."})");
  // With no Accelerator installed the password is null rather than an error, unlike the dashboard
  // request before it.
  EXPECT_EQ(ask(invoke, 6, "accelerator_admin_password"), R"({"ok":null})");
  EXPECT_EQ(invoke.finish().exit_code, 0);

  // The installer is only ever shown in its folder, never opened.
  std::vector<std::string> shell_lines;
  for (const auto& line : invoke.lines())
    if (line.starts_with(R"({"shell":)")) shell_lines.push_back(line);
  // Six requests lead to exactly two shell lines, in the order asked. The refused requests and the
  // password request send nothing to the shell.
  EXPECT_EQ(shell_lines, (std::vector<std::string>{
                             fmt::format(R"({{"shell":{{"reveal":{}}}}})", quoted(installer)),
                             R"({"shell":{"open":"https://docs.unity3d.com/Manual/UnityAccelerator.html"}})"}));
}

}  // namespace

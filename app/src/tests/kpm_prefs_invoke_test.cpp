// The package manager's preference commands as the page uses them, through
// the back end without a window, against a real home folder.
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/invoke_ask.hpp"
#include "app-test-support/invoke_fixture.hpp"
#include "records/records.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;

struct KpmPrefsInvoke : invoke_fixture::ServiceMachine {
  // `config` is derived from `home`, and `home` from the `env` of the base class, so this order
  // has to stay.
  fs::path home = env.root() / "kpm";
  fs::path config = home / "config.json";

  KpmPrefsInvoke() { invoke_fixture::use_package_manager(env, home, "https://registry.example"); }
};

// Gives the member as JSON text, so a string keeps its quotes and a null reads as null. The bare
// word absent has no quotes and cannot be mistaken for a string value. `m` points into `v`, which
// therefore has to outlive the conversion to text.
std::string member(const std::string& answer, std::string_view key) {
  const records::Value v = ok_value(answer);
  const records::Value* m = v.find(key);
  return m ? records::to_text(*m).value() : "absent";
}

TEST_F(KpmPrefsInvoke, TheOverrideIsShownAndUsedOnlyInDeveloperMode) {
  // Written before the back end starts. The two trailing slashes tell the two members of the view
  // apart: devRegistryUrl shows the text as stored, while registryUrl shows the address in use,
  // with the slashes removed.
  test_support::write_file(config, R"({"launcher":{"devRegistryUrl":"http://localhost:8787//"}})");
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  ASSERT_EQ(member(ask(invoke, 1, "set_dev_mode", R"({"enabled":true})"), "dev_mode"), "true");
  std::string view = ask(invoke, 2, "kpm_prefs");
  EXPECT_EQ(member(view, "registryUrl"), R"("http://localhost:8787")") << view;
  EXPECT_EQ(member(view, "devRegistryUrl"), R"("http://localhost:8787//")");

  ASSERT_EQ(member(ask(invoke, 3, "set_dev_mode", R"({"enabled":false})"), "dev_mode"), "false");
  view = ask(invoke, 4, "kpm_prefs");
  // With developer mode off the override stays stored and visible, but the address in use goes
  // back to the one the fixture set.
  EXPECT_EQ(member(view, "registryUrl"), R"("https://registry.example")");
  EXPECT_EQ(member(view, "devRegistryUrl"), R"("http://localhost:8787//")");

  // The update pairs a harmless prerelease change with an override that is plain http to another
  // machine. The file must stay the same byte for byte, so a refused update may not be applied in
  // part.
  const std::string before = test_support::read_file(config);
  EXPECT_EQ(ask(invoke, 5, "kpm_set_prefs", R"({"update":{"prerelease":true,"devRegistryUrl":"http://192.168.1.10"}})"),
            R"x({"err":"the registry override must be https, or plain http on this machine (localhost)"})x");
  EXPECT_EQ(test_support::read_file(config), before);
  EXPECT_EQ(invoke.finish().exit_code, 0);
}

TEST_F(KpmPrefsInvoke, AnUnreadableSectionIsReplacedAndKeptAside) {
  const std::string original =
      R"({"first":1,"launcher":{"prerelease":null,"x":1,"projects":["/kept/only/in/the/copy"]},"last":{"b":2}})";
  test_support::write_file(config, original);
  // Documents as the user's folders name it.
  test_support::write_file(env.home() / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  const std::string view = ask(invoke, 1, "kpm_prefs");
  // The launcher section counts as unreadable as a whole, so the view falls back to defaults, and
  // the projects folder is derived from the Documents folder named above.
  EXPECT_EQ(view, fmt::format(R"({{"ok":{{"projectsDir":{},"prerelease":false,"setupComplete":false,)"
                              R"("devRegistryUrl":null,"registryUrl":"https://registry.example","kpmHome":{},)"
                              R"("approvedPublishers":[],"approvedRepositories":[],"cliKeyStored":false}}}})",
                              records::to_text((env.home() / "Docs" / "Orvane Projects").string()).value(),
                              records::to_text(home.string()).value()));

  // An empty update changes no preference but still saves, and that save is what writes the fresh
  // section checked below.
  EXPECT_EQ(member(ask(invoke, 2, "kpm_set_prefs", R"({"update":{}})"), "prerelease"), "false");
  EXPECT_EQ(invoke.finish().exit_code, 0);

  const std::string saved = test_support::read_file(config);
  auto parsed = records::parse(saved);
  ASSERT_TRUE(parsed && parsed->is_object()) << saved;
  std::vector<std::string> keys;
  for (const auto& m : parsed->as_object().members()) keys.push_back(m.key);
  // The members around the section keep their order, with `launcher` still between `first` and
  // `last`. The two top-level members that were not there before come in front.
  EXPECT_EQ(keys, (std::vector<std::string>{"repositories", "approvals", "first", "launcher", "last"}));
  std::vector<std::string> section;
  for (const auto& m : parsed->find("launcher")->as_object().members()) section.push_back(m.key);
  // The section is rebuilt and not merged: the unknown member x is gone and the project list is
  // empty.
  EXPECT_EQ(section, (std::vector<std::string>{"accelerator", "prerelease", "projects", "setupComplete"}));
  EXPECT_EQ(records::to_text(*parsed->find("launcher")->find("projects")).value(), "[]");

  // The name of the copy ends in a part that varies, so it is found by its prefix. There must be
  // exactly one after both commands, and it must equal the original text, because the old project
  // list now exists only there.
  std::vector<fs::path> copies;
  for (const auto& e : fs::directory_iterator(home))
    if (e.path().filename().string().starts_with("config.json.unreadable-")) copies.push_back(e.path());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(test_support::read_file(copies[0]), original);
}

TEST_F(KpmPrefsInvoke, WithoutAConfigFileTheProjectsFolderIsInDocuments) {
  test_support::write_file(env.home() / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  EXPECT_EQ(member(ask(invoke, 1, "kpm_prefs"), "projectsDir"),
            records::to_text((env.home() / "Documents" / "Orvane Projects").string()).value());
  // Revoking an approval that was never given is not an error. It answers with the view and saves,
  // which is why config.json exists afterwards although the test wrote none.
  EXPECT_EQ(
      member(ask(invoke, 2, "kpm_revoke_approval", R"({"key":"repo:https://x.example/"})"), "approvedRepositories"),
      "[]");
  EXPECT_TRUE(fs::exists(config));
  EXPECT_EQ(invoke.finish().exit_code, 0);
}

}  // namespace

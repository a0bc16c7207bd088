// The package manager's commands through the back end without a window:
// the add-repository link and a repository added without a keyring, a
// project delete refused for an unlisted project, the credential a
// publication goes out with, and the template commands as the page calls them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/invoke_ask.hpp"
#include "app-test-support/invoke_fixture.hpp"
#include "app-test-support/kpm_listing.hpp"
#include "app-test-support/kpm_publish.hpp"
#include "kpm-core/config.hpp"
#include "records/records.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/fake_registry.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/files.hpp"
#include "test-support/http_server.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace fs = std::filesystem;
using kpm_core::config::Config;
using test_support::HttpRequest;
using test_support::HttpResponse;
using kpm_listing::named_listing;
using kpm_publish::accept_publications;
using kpm_publish::entries;
using kpm_publish::package_folder;

// Through the back end without a window: no keyring, so the values go into
// config.json with a warning per header and one on the view.
struct KpmAddRepositoryInvoke : ::testing::Test {
  // The order of these members matters: `home` is derived from `env` and `url` from `server`, so
  // each source must be declared before the value that uses it.
  test_support::TempEnv env;
  test_support::HttpServer server;
  fs::path home = env.root() / "kpm";
  std::string url = server.url("/r/kpm.json");

  KpmAddRepositoryInvoke() {
    env.set("ORVANE_CREDENTIAL_STORE", "file");
    env.set("TOLMEK__KPM__REGISTRY_URL", server.url("/reg"));
    env.set("KPM_HOME", home.string());
    env.set("KPM_NO_KEYRING", "1");
    // Cleared so that a key or header set in the shell that runs the tests cannot reach the back
    // end.
    for (const char* name : {"KPM_API_KEY", "KPM_REPO_HEADERS"}) env.set(name, std::nullopt);
    // Also under the URL with trailing "/" characters.
    server.route_prefix("GET", "/r/kpm.json",
                        [](const HttpRequest&) { return HttpResponse::json(named_listing("Mine", "mine")); });
  }
};

TEST_F(KpmAddRepositoryInvoke, WithoutAKeyringTheValuesAreStoredInPlainText) {
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  // The link only fills the dialog; the URL arrives trimmed of U+00A0.
  invoke.send(R"({"link":"k-launcher://kpm/addRepo?url=%C2%A0)" + url + R"(%C2%A0&headerNames=A,B"})");
  // The link is sent without an id and so has no answer to wait for. The event shows that the back
  // end has taken it in, which must come before `kpm_take_link` asks for it.
  ASSERT_TRUE(
      invoke.wait_for([](const std::string& l) { return l.find(R"("event":"kpm-deep-link")") != std::string::npos; }));
  EXPECT_EQ(ask(invoke, 1, "kpm_take_link"),
            fmt::format(R"({{"ok":{{"kind":"addRepo","url":"{}","headerNames":["A","B"]}}}})", url));
  EXPECT_FALSE(fs::exists(home / "config.json")) << "a link adds nothing";

  const std::string config_path = (home / "config.json").string();
  // The answer gives header names with a stored flag and no values, and a single warning covers
  // both names.
  EXPECT_EQ(ask(invoke, 2, "kpm_add_repository",
                fmt::format(R"({{"url":"{}","headers":[["A","value-a"],["B","value-b"]],"approve":true}})", url)),
            fmt::format(R"({{"ok":{{"url":"{}","name":"Mine","id":"mine","builtIn":false,)"
                        R"("headers":[{{"name":"A","stored":true}},{{"name":"B","stored":true}}],)"
                        R"("approved":true,"packageCount":1,"fromCache":false,)"
                        R"("warning":"No OS keyring was available, so the value of A, B is stored in plain text )"
                        R"(in the KPM home config ({})."}}}})",
                        url, config_path));
  // This refusal also has to leave the config alone, which the count of one saved repository
  // confirms at the end.
  EXPECT_EQ(ask(invoke, 3, "kpm_add_repository", R"({"url":"HTTPS://x","headers":[],"approve":true})"),
            R"({"err":"a repository is an http(s) URL of its listing"})");
  // Again with a trailing "/": the same entry, only the new name appended.
  const std::string again =
      ask(invoke, 4, "kpm_add_repository",
          fmt::format(R"({{"url":"{}/","headers":[["B","value-b2"],["C","value-c"]],"approve":true}})", url));
  EXPECT_NE(again.find("the value of B, C is stored"), std::string::npos) << again;
  // The back end is ended before its output and the config file are examined, so both are complete
  // by then.
  const auto run = invoke.finish();
  EXPECT_EQ(run.exit_code, 0) << run.err;

  const Config saved = Config::load(home).value();
  ASSERT_EQ(saved.repositories.size(), 1u);
  // A was not sent the second time and keeps its value, B is overwritten in its old position, and
  // C goes to the end. The map is ordered, so the comparison covers the positions too.
  EXPECT_EQ(saved.repositories[0].headers,
            (records::OrderedMap<std::string>{{"A", "value-a"}, {"B", "value-b2"}, {"C", "value-c"}}));
  // One warning is logged per header written: A and B for the first request, B and C for the
  // second, 4 in all. Moving `at` one past each match keeps the search from finding the same one
  // again.
  std::size_t warnings = 0;
  for (std::size_t at = 0;
       (at = run.err.find("no OS keyring; storing the header value in the KPM home config", at)) != std::string::npos;
       ++at)
    ++warnings;
  EXPECT_EQ(warnings, 4u) << run.err;
  // Header values must stay out of the log. Searching for value-b also catches value-b2, since it
  // is a prefix of it.
  for (const char* value : {"value-a", "value-b", "value-c"})
    EXPECT_EQ(run.err.find(value), std::string::npos) << value;
}

struct KpmDeleteInvoke : invoke_fixture::ServiceMachine {
  KpmDeleteInvoke() { invoke_fixture::use_package_manager(env, env.root() / "kpm"); }
};

TEST_F(KpmDeleteInvoke, OnlyAListedProjectCanBeDeleted) {
  // A real project folder that is not added to the list. The request below gives the right name as
  // confirmation, which leaves the missing list entry as the reason for the refusal.
  test_support::UnityProject game(env.root() / "Projects" / "Game");
  game.editor_version("2022.3.22f1");
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  const std::string path = records::to_text(game.path().string()).value();
  EXPECT_EQ(
      ask(invoke, 1, "kpm_project_delete", fmt::format(R"({{"path":{},"confirmName":"Game","permanent":true}})", path)),
      R"({"err":"Only a project in the projects list can be deleted."})");
  EXPECT_EQ(ask(invoke, 2, "kpm_project_delete_preview", fmt::format(R"({{"path":{}}})", path)),
            R"({"err":"Only a project in the projects list can be deleted."})");
  EXPECT_EQ(invoke.finish().exit_code, 0);
  // The request asked for a permanent delete, so the folder itself is checked and not just the
  // answer.
  EXPECT_TRUE(fs::exists(game.path()));
}

// The Documents folder that user-dirs.dirs names, read as the shell reads
// it, is never deleted, even as a listed project.
TEST_F(KpmDeleteInvoke, TheDocumentsFolderIsNeverDeleted) {
  // The quotes in the name are written as \" inside the quoted value of user-dirs.dirs. The
  // refusal only comes if the back end both expands $HOME and removes those backslashes; otherwise
  // it would arrive at a different folder.
  const fs::path documents = env.home() / "My \"Docs\"";
  test_support::write_file(env.home() / ".config" / "user-dirs.dirs", R"(XDG_DOCUMENTS_DIR="$HOME/My \"Docs\"")"
                                                                      "\n");
  test_support::UnityProject project(documents);
  project.editor_version("2022.3.22f1");
  const std::string path = records::to_text(documents.string()).value();
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  // Listed first, because an unlisted project is refused with another message and the Documents
  // rule would not be reached.
  EXPECT_TRUE(ask(invoke, 1, "kpm_project_add", fmt::format(R"({{"path":{}}})", path)).starts_with(R"({"ok":)"));
  const std::string refusal = fmt::format("This folder is or holds {}, which is never deleted.", documents.string());
  // The folder name contains quotes, so the expected message is encoded as JSON text instead of
  // being pasted between quotes.
  EXPECT_EQ(ask(invoke, 2, "kpm_project_delete_preview", fmt::format(R"({{"path":{}}})", path)),
            fmt::format(R"({{"err":{}}})", records::to_text(refusal).value()));
  EXPECT_EQ(invoke.finish().exit_code, 0);
  EXPECT_TRUE(fs::exists(documents));
}

// The credential as the running launcher chooses it, through the back end
// without a window.
TEST(KpmPublishInvoke, TheApiKeyBeforeTheSessionAndNeitherIsAnError) {
  test_support::TempEnv env;
  test_support::FakeRegistry reg;
  accept_publications(reg);
  // A temporary folder of the test's own, set up before a back end starts, so that the check at
  // the end can tell whether publishing left anything behind.
  const fs::path tmp = kpm_publish::private_tmp(env);
  env.set("ORVANE_CREDENTIAL_STORE", "file");
  invoke_fixture::use_package_manager(env, env.root() / "kpm", reg.base_url());
  // Already a quoted JSON text, so it is placed directly after "dir": in the request.
  const std::string args = records::to_text(records::Value(package_folder(env.root() / "pkg").string())).value();

  struct Case {
    std::optional<std::string> key;
    bool signed_in;
    std::string answer;  // the start of it
    // No value means that the publication must not reach the registry at all.
    std::optional<std::string> authorization;
  };
  // Signed out first: a session, once saved, is restored by later starts.
  const Case cases[] = {
      {std::nullopt, false, R"({"err":"sign in, or create an API key with the kpm_publish scope in Settings"})",
       std::nullopt},
      {std::nullopt, true, R"({"ok":{"id":"pub_1")", "Bearer ovs_harness-ada"},
      {"key-abc", true, R"({"ok":{"id":"pub_1")", "Bearer key-abc"},
  };
  for (const auto& c : cases) {
    // Set before the back end of this case is started, since a process gets its environment at the
    // start.
    env.set("KPM_API_KEY", c.key);
    std::vector<std::string> argv{test_support::program_path("orvane-invoke")};
    if (c.signed_in) argv.insert(argv.end(), {"--session", "ada"});
    // The registry lives through all the cases and its calls add up, so each case is measured
    // against the count before it.
    const std::size_t before = reg.calls("BeginPublish").size();
    test_support::Conversation invoke(argv);
    const std::string answer = ask(invoke, 1, "kpm_publish_package", R"({"dir":)" + args + "}");
    EXPECT_TRUE(answer.starts_with(c.answer)) << answer;
    if (c.authorization) {
      // The answer names the kind of credential used, not its value. The extra brace in the check
      // below closes the outer "ok" object.
      const std::string credential = c.key ? R"("credential":"apiKey"})" : R"("credential":"session"})";
      EXPECT_TRUE(answer.ends_with(credential + "}")) << answer;
      ASSERT_EQ(reg.calls("BeginPublish").size(), before + 1);
      EXPECT_EQ(reg.calls("BeginPublish").back().authorization, c.authorization);
    } else {
      EXPECT_EQ(reg.calls("BeginPublish").size(), before);
    }
    const auto run = invoke.finish();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Both secrets are looked for in each case, including the one in which the key is used while a
    // session is also present.
    for (const char* secret : {"key-abc", "ovs_harness-ada"})
      EXPECT_EQ(run.err.find(secret), std::string::npos) << secret;
  }
  // Checked once after all the runs, so it covers the refused publication as well as the two that
  // went through.
  EXPECT_EQ(entries(tmp), std::vector<std::string>{});
}

// The commands as the page calls them, through the back end without a window.
TEST(KpmTemplatesInvoke, CommandsAnswerAsThePageExpects) {
  test_support::TempEnv env;
  env.set("ORVANE_CREDENTIAL_STORE", "file");
  const fs::path home = env.root() / "kpm";
  env.set("KPM_HOME", home.string());
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  const records::Value saved =
      ok_value(ask(invoke, 1, "kpm_template_save",
                   R"({"definition":{"kpmTemplate":1,"id":"com.me.t","base":"com.b.base"},"originalId":null})"));
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved.find("id")->as_string(), "com.me.t");
  // The id becomes the folder name under templates, which is why the ids accepted below are
  // restricted.
  EXPECT_EQ(saved.find("path")->as_string(), (home / "templates" / "com.me.t").string());
  EXPECT_TRUE(saved.find("error")->is_null());
  EXPECT_EQ(saved.find("definition")->find("base")->as_string(), "com.b.base");
  // An id with a slash is refused for its form, with a different message from a well-formed id
  // that has no template. As a path it would lead somewhere other than a direct child of the
  // templates folder.
  EXPECT_EQ(ask(invoke, 2, "kpm_template_delete", R"({"id":"a/b"})"), R"({"err":"`a/b` is not a template id"})");
  EXPECT_EQ(ask(invoke, 3, "kpm_template_delete", R"({"id":"com.me.none"})"),
            R"({"err":"there is no template com.me.none"})");
  // Succeeds only if the two refused deletes before it left the saved template in place.
  EXPECT_EQ(ask(invoke, 4, "kpm_template_delete", R"({"id":"com.me.t"})"), R"({"ok":null})");
  EXPECT_EQ(invoke.finish().exit_code, 0);
}

}  // namespace

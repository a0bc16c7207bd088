// The project list through the back end without a window, over real folders
// in every state a known project can be in.
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/invoke_ask.hpp"
#include "app-test-support/invoke_fixture.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/files.hpp"
#include "test-support/http_server.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace fs = std::filesystem;

// The path as a quoted JSON text, ready to be placed in a request or an expected answer without
// further quotes.
std::string path_text(const fs::path& path) { return records::to_text(records::Value(path.string())).value(); }

// The JSON text as a generic value writes it (members in key order).
std::string sorted(const std::string& json) { return records::to_text(records::parse(json).value()).value(); }

// `registry` and `home` are complete before the constructor body passes them on. No test here adds
// a route to the registry, so the cards come from the folders alone.
struct KpmProjectsInvoke : invoke_fixture::ServiceMachine {
  test_support::HttpServer registry;
  fs::path home = env.root() / "kpm";

  KpmProjectsInvoke() { invoke_fixture::use_package_manager(env, home, registry.url("/reg")); }
};

TEST_F(KpmProjectsInvoke, EveryKnownFolderGetsItsCard) {
  const fs::path root = env.root() / "w";
  // Never created, so it stands for a project whose folder has disappeared.
  const fs::path gone = root / "Gone";
  const fs::path plain = root / "Plain";
  fs::create_directories(plain / "Assets");
  test_support::UnityProject broken(root / "Broken");
  // A lone brace is not valid JSON, so the manifest is there but cannot be read.
  broken.kpm_manifest("{");
  test_support::UnityProject mck(root / "Mck");
  mck.mpm_manifest("{}");
  test_support::UnityProject both(root / "Both");
  // Holds both kinds of manifest. The kpm one decides: the project counts as managed and needs no
  // migration, and its two locked packages give a packageCount of 2.
  both.editor_version("2022.3.22f1")
      .mpm_manifest("{}")
      .kpm_manifest(R"({"locked":{"com.a":{"version":"1.0.0"},"com.b":{"version":"2.0.0"}}})");
  // The order of the list here is the order of the cards below: Gone is 0, Plain 1, Broken 2, Mck
  // 3 and Both 4.
  test_support::write_file(home / "config.json",
                           fmt::format(R"({{"launcher":{{"projectsDir":{},"projects":[{},{},{},{},{}]}}}})",
                                       path_text(root / "New"), path_text(gone), path_text(plain),
                                       path_text(broken.path()), path_text(mck.path()), path_text(both.path())));

  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  const auto view = ok_value(ask(invoke, 1, "kpm_projects"));
  ASSERT_TRUE(view.is_object()) << records::to_text(view).value();
  EXPECT_EQ(view.find("projectsDir")->as_string(), (root / "New").string());
  const auto& cards = view.find("projects")->as_array();
  // Stops the test before the cards are indexed if the list has another length.
  ASSERT_EQ(cards.size(), 5u);
  auto card = [&](std::size_t i) { return records::to_text(cards[i]).value(); };
  // Builds the expected card and passes it through `sorted`, so the members in `rest` can be
  // written in any order and still match the text of a card.
  auto summary = [](const fs::path& path, std::string_view name, bool exists, std::string_view rest) {
    return sorted(fmt::format(R"({{"path":{},"name":"{}","exists":{},{}}})", path_text(path), name, exists, rest));
  };
  // A missing folder is told by `exists` alone and its error stays null, unlike Plain, which
  // exists but is not a project.
  EXPECT_EQ(card(0),
            summary(gone, "Gone", false,
                    R"("unityVersion":null,"managed":false,"needsMigration":false,"packageCount":0,"error":null)"));
  EXPECT_EQ(card(1),
            summary(plain, "Plain", true,
                    fmt::format(R"("unityVersion":null,"managed":false,"needsMigration":false,"packageCount":0,)"
                                R"j("error":"{} is not a Unity project (no ProjectSettings/ProjectVersion.txt)")j",
                                plain.string())));
  // The wording of the parse error is not fixed here. It only has to be a string, and it is then
  // put into the expected card so that the other members can be compared exactly.
  const auto* broken_error = cards[2].find("error");
  ASSERT_TRUE(broken_error && broken_error->is_string()) << card(2);
  EXPECT_EQ(card(2), summary(broken.path(), "Broken", true,
                             R"("unityVersion":null,"managed":true,"needsMigration":false,"packageCount":0,"error":)" +
                                 records::to_text(*broken_error).value()));
  EXPECT_EQ(card(3),
            summary(mck.path(), "Mck", true,
                    R"("unityVersion":null,"managed":false,"needsMigration":true,"packageCount":0,"error":null)"));
  EXPECT_EQ(
      card(4),
      summary(both.path(), "Both", true,
              R"("unityVersion":"2022.3.22f1","managed":true,"needsMigration":false,"packageCount":2,"error":null)"));

  // Opening the broken project has to fail with the same text that its card shows.
  EXPECT_EQ(ask(invoke, 2, "kpm_project", fmt::format(R"({{"path":{}}})", path_text(broken.path()))),
            R"({"err":)" + records::to_text(*broken_error).value() + "}");
  EXPECT_EQ(ask(invoke, 3, "kpm_project_forget", fmt::format(R"({{"path":{}}})", path_text(gone))), R"({"ok":null})");
  const auto added = ask(invoke, 4, "kpm_project_add", fmt::format(R"({{"path":{}}})", path_text(mck.path())));
  // The answer is the raw text of the command, in its own member order, so both sides are sorted
  // before they are compared.
  EXPECT_EQ(sorted(added), sorted(R"({"ok":)" + card(3) + "}"));
  const auto after = ok_value(ask(invoke, 5, "kpm_projects"));
  ASSERT_TRUE(after.is_object());
  const auto& listed = after.find("projects")->as_array();
  // Five less the forgotten one. Adding Mck again makes no second entry but moves it to the front,
  // so it comes before Plain, which was ahead of it.
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(records::to_text(listed[0]).value(), card(3));
  EXPECT_EQ(records::to_text(listed[1]).value(), card(1));
  EXPECT_EQ(invoke.finish().exit_code, 0);
}

}  // namespace

// The library, branches and custom games as the page sees them, through the
// back end without a window against a loopback service.
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/invoke_ask.hpp"
#include "app-test-support/invoke_fixture.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "orvane-launcher-core/session.hpp"
#include "records/records.hpp"
#include "state/launcher_state.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = orvane_launcher_core::session;

// Prepares three installed games, of which one is expected in the library, and two files for
// custom games. The state is saved before a test starts the back end, which is a process of its
// own and finds it on disk.
struct LibraryInvoke : invoke_fixture::ServiceMachine {
  fs::path games = env.root() / "games";

  LibraryInvoke() {
    // Three installed games: only b-game holds its install state as a file.
    test_support::write_file(games / "b" / ".kxsync", "{}");
    // Here the install state's name belongs to a folder, and game c has nothing of that name.
    // Neither is expected in the library, though both are registered as installed.
    fs::create_directories(games / "a" / ".kxsync");
    fs::create_directories(games / "c");
    boundary::LauncherState installed;
    installed.installed_apps["b-game"] = {"B Game", games / "b", "2.0.0", {}, {}};
    installed.installed_apps["a-dir"] = {"A Dir", games / "a", std::nullopt, {}, {}};
    installed.installed_apps["c-none"] = {"C None", games / "c", std::nullopt, {}, {}};
    EXPECT_TRUE(orvane::state::save_state(installed));
    // One name with an extension and one without; a custom game added with a blank name takes its
    // name from such a file.
    test_support::write_file(games / "bin" / "one.exe", "1");
    test_support::write_file(games / "bin" / "two", "2");
  }

  // A stored, registered session the back end restores at start.
  void store_session() {
    core::set_api_base_url(svc.base_url());
    core::Session s;
    s.schema = core::current_schema;
    s.token = "ovs_library-token";
    s.user_handle = "ada";
    s.registered = true;
    // An assertion in a helper leaves only the helper, not the test that called it, and it needs a
    // function returning void.
    ASSERT_TRUE(core::save(s));
  }

  // Counts requests under the client path only, so other traffic to the same service does not
  // disturb the check.
  std::size_t library_requests() const {
    std::size_t n = 0;
    for (const auto& r : svc.requests())
      if (r.path.starts_with("/v1/client/")) ++n;
    return n;
  }
};

// The path goes into the JSON as it is, so it must not contain quotes or backslashes.
std::string game_input(std::string_view name, const fs::path& exe) {
  return fmt::format(R"({{"game":{{"name":"{}","executable":"{}"}}}})", name, exe.string());
}

// The id out of an added game's answer.
std::string id_of(const std::string& answer) {
  // An answer without a text id gives an empty string, which the form check then rejects, so the
  // test fails there with a plain cause.
  const records::Value game = ok_value(answer);
  const records::Value* id = game.find("id");
  return id && id->is_string() ? id->as_string() : std::string();
}

// custom-[0-9a-f]{16}
bool custom_id_form(std::string_view id) {
  // Seven characters for the prefix and sixteen digits make 23. The length is checked first, as
  // the search below would accept any number of digits, even none. Capital letters are refused.
  if (id.size() != 23 || !id.starts_with("custom-")) return false;
  return id.substr(7).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Without a session the library is put together from local data alone. Custom games come first, in
// the order they were added, then the installed games that have their state file.
TEST_F(LibraryInvoke, SignedOutListsCustomGamesThenInstalledOnlyAndAsksNobody) {
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  const std::string one =
      id_of(ask(invoke, 1, "add_custom_game", game_input("Second added first", games / "bin" / "two")));
  // The name is only blanks, so the game is called "one", after one.exe without its extension.
  const std::string two = id_of(ask(invoke, 2, "add_custom_game", game_input("  ", games / "bin" / "one.exe")));
  EXPECT_TRUE(custom_id_form(one)) << one;
  EXPECT_TRUE(custom_id_form(two)) << two;
  EXPECT_NE(one, two);

  // The installed game is marked installed_only and carries its version. The two without a state
  // file are absent.
  EXPECT_EQ(ask(invoke, 3, "get_library"),
            fmt::format(R"({{"ok":[{{"id":"{}","display_name":"Second added first","depots":[],"custom":true}},)"
                        R"({{"id":"{}","display_name":"one","depots":[],"custom":true}},)"
                        R"({{"id":"b-game","display_name":"B Game","depots":[],"custom":false,"installed_only":true,)"
                        R"("installed_version":"2.0.0"}}]}})",
                        one, two));
  // Signed out, this is an empty list and not an error.
  EXPECT_EQ(ask(invoke, 4, "list_branches", R"({"gameId":"b-game"})"), R"({"ok":[]})");

  // Removing works once per id; a second time the id is unknown.
  EXPECT_EQ(ask(invoke, 5, "remove_custom_game", fmt::format(R"({{"id":"{}"}})", one)), R"({"ok":null})");
  EXPECT_EQ(ask(invoke, 6, "remove_custom_game", fmt::format(R"({{"id":"{}"}})", one)),
            fmt::format(R"({{"err":"No custom game with id {}"}})", one));
  EXPECT_EQ(ask(invoke, 7, "list_custom_games"),
            fmt::format(R"({{"ok":[{{"id":"{}","name":"one","executable":"{}","args":[],"env":{{}}}}]}})", two,
                        (games / "bin" / "one.exe").string()));
  const auto run = invoke.finish();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Checked after the program has ended, so it covers the whole run, including the branches call.
  EXPECT_EQ(library_requests(), 0u);
  // The survivor is in the file as well.
  const std::string saved = test_support::read_file(orvane_launcher_core::paths::settings_path());
  EXPECT_NE(saved.find(two), std::string::npos);
  // Removal has to reach the file too, or the game would be back at the next start.
  EXPECT_EQ(saved.find(one), std::string::npos);
}

// With a session the service's list leads and the custom games follow. b-game is both in that list
// and installed, yet appears once, under the service's name and without the installed_only mark.
TEST_F(LibraryInvoke, SignedInTheServiceComesFirstAndOnce) {
  store_session();
  // Blanks and line breaks after the array are fine.
  svc.reply_rest(
      "GET", "/v1/client/library",
      R"([{"id":"b-game","display_name":"B from the service","depots":[{"id":"d1","display_name":"Win",)"
      R"("category":"base","default_install":true,"platform":"windows","extra":1}],"custom":false,"more":2}])"
      " \n\r\n\t ");
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  const std::string custom = id_of(ask(invoke, 1, "add_custom_game", game_input("Mine", games / "bin" / "two")));
  // The fields "extra" and "more" from the reply are dropped: the answer has the known fields and
  // nothing else.
  EXPECT_EQ(ask(invoke, 2, "get_library"),
            fmt::format(R"({{"ok":[{{"id":"b-game","display_name":"B from the service","depots":[{{"id":"d1",)"
                        R"("display_name":"Win","category":"base","default_install":true,"platform":"windows"}}],)"
                        R"("custom":false}},{{"id":"{}","display_name":"Mine","depots":[],"custom":true}}]}})",
                        custom));
  for (const auto& r : svc.requests()) {
    if (r.path != "/v1/client/library") continue;
    EXPECT_EQ(r.header("Authorization"), "Bearer ovs_library-token");
    // The target includes any query, so this also shows that none is sent.
    EXPECT_EQ(r.target, "/v1/client/library");
  }

  // Anything but white space after the array is a decoding failure.
  svc.reply_rest("GET", "/v1/client/library", "[]x");
  const std::string refused = ask(invoke, 3, "get_library");
  EXPECT_TRUE(refused.starts_with(R"({"err":"GET /v1/client/library: could not decode the response: )")) << refused;
  // Strictly longer than the fixed beginning plus its closing characters, so some cause must
  // follow the colon. Its wording is left open.
  EXPECT_GT(refused.size(),
            std::string_view(R"({"err":"GET /v1/client/library: could not decode the response: "})").size());

  // The game id is one form-encoded segment; a 401 signs out once and answers [].
  svc.server().route_prefix("GET", "/v1/client/branches/", [](const test_support::HttpRequest&) {
    return test_support::HttpResponse::json(R"({"error":"unauthenticated"})", 401);
  });
  // The id is encoded as form data: the blank becomes a plus, the slash %2F so that it does not
  // split the path, and the tilde %7E.
  EXPECT_EQ(ask(invoke, 4, "list_branches", R"({"gameId":"a b/c~"})"), R"({"ok":[]})");
  EXPECT_EQ(ask(invoke, 5, "current_session"), R"({"ok":{"authenticated":false,"user_handle":null}})");
  const auto run = invoke.finish();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> branch_targets;
  for (const auto& r : svc.requests())
    if (r.target.starts_with("/v1/client/branches/")) branch_targets.push_back(r.target);
  // A single entry also shows that the refused request is not sent again.
  EXPECT_EQ(branch_targets, std::vector<std::string>{"/v1/client/branches/a+b%2Fc%7E"});
  // The program has ended, so its output is complete. Each session change in it must give
  // "expired" as the reason, and there must be exactly one.
  std::size_t changes = 0;
  for (const auto& l : invoke.lines()) {
    if (!l.starts_with(R"({"event":"session-changed")")) continue;
    ++changes;
    EXPECT_NE(l.find(R"("reason":"expired")"), std::string::npos) << l;
  }
  EXPECT_EQ(changes, 1u);
}

}  // namespace

// The chat commands as the page reaches them, through orvane-invoke.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/invoke_ask.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/temp_env.hpp"

namespace {

TEST(ChatRequestThroughInvoke, ResultsAndErrorObjectsAsThePageSeesThem) {
  test_support::TempEnv env;
  env.set("ORVANE_CREDENTIAL_STORE", "file");
  test_support::FakeService svc;
  env.set("TOLMEK__CHAT__API_URL", svc.base_url() + "/");
  svc.reply_graphql("ChatViewer", R"({"data":{"identity":{"account":{"username":"ada","id":"u-1"}}}})");
  svc.reply_graphql("ChatEmotes", "<html>bad gateway</html>", 401);
  svc.reply_graphql(
      "CallsDecline",
      R"({"errors":[{"message":"no such call","extensions":{"code":"NOT_FOUND","reason":"CALL_GONE"}}]})");

  test_support::Conversation invoke({test_support::program_path("orvane-invoke"), "--session", "ada"});
  // With null and with {}: the same request; without variables, none.
  EXPECT_EQ(ask(invoke, 1, "chat_request", R"({"op":"ChatViewer","variables":null})"),
            R"({"ok":{"identity":{"account":{"id":"u-1","username":"ada"}}}})");
  EXPECT_EQ(ask(invoke, 2, "chat_request", R"({"op":"ChatViewer","variables":{}})"),
            R"({"ok":{"identity":{"account":{"id":"u-1","username":"ada"}}}})");
  EXPECT_EQ(ask(invoke, 3, "chat_request", R"({"op":"ChatEmotes","variables":null})"),
            R"({"err":{"code":"UNAVAILABLE","message":"Tolmek answered 401 Unauthorized","reason":null}})");
  EXPECT_EQ(ask(invoke, 4, "chat_request", R"({"op":"CallsDecline","variables":{"call_id":"9"}})"),
            R"({"err":{"code":"NOT_FOUND","message":"no such call","reason":"CALL_GONE"}})");
  EXPECT_EQ(ask(invoke, 5, "chat_request", R"({"op":"CallsDecline","variables":{"callId":"9"}})"),
            R"({"err":{"code":"BAD_USER_INPUT","message":"CallsDecline: missing field `call_id`","reason":null}})");
  // The shell's own argument check still answers in text.
  EXPECT_EQ(ask(invoke, 6, "chat_request", R"({"variables":{}})"),
            R"({"err":"invalid args `op` for command `chat_request`: command chat_request missing required key op"})");
  EXPECT_EQ(
      ask(invoke, 7, "chat_request", R"({"op":"ChatViewer"})"),
      R"({"err":"invalid args `variables` for command `chat_request`: command chat_request missing required key variables"})");
  const auto run = invoke.finish();
  EXPECT_EQ(run.exit_code, 0) << run.err;

  std::size_t posted = 0;
  for (const auto& call : svc.graphql_calls()) {
    ++posted;
    EXPECT_EQ(call.authorization, "Bearer ovs_harness-ada");
  }
  EXPECT_EQ(posted, 4u);
  EXPECT_EQ(run.err.find("ovs_harness-ada"), std::string::npos);
}

TEST(ChatRequestThroughInvoke, SignedOutAndRefusedEndpointsSendNothing) {
  test_support::TempEnv env;
  env.set("ORVANE_CREDENTIAL_STORE", "file");
  test_support::FakeService svc;
  env.set("TOLMEK__CHAT__API_URL", svc.base_url());
  {
    test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
    EXPECT_EQ(ask(invoke, 1, "chat_request", R"({"op":"Nope","variables":{}})"),
              R"({"err":{"code":"NOT_SIGNED_IN","message":"sign in to use chat","reason":null}})");
    EXPECT_EQ(invoke.finish().exit_code, 0);
  }
  env.set("TOLMEK__CHAT__API_URL", "http://chat.example.net/");
  test_support::Conversation invoke({test_support::program_path("orvane-invoke"), "--session", "ada"});
  EXPECT_EQ(ask(invoke, 1, "chat_request", R"({"op":"ChatViewer","variables":{}})"),
            R"({"err":{"code":"UNAVAILABLE","message":"chat is not available on this endpoint","reason":null}})");
  const auto run = invoke.finish();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.err.find("TOLMEK__CHAT__API_URL"), std::string::npos);
  EXPECT_TRUE(svc.graphql_calls().empty());
}

// What the headless shell says it did to the window between two answers.
std::vector<std::string> shell_lines_of(test_support::Conversation& c, int id, std::string_view cmd,
                                        std::string_view args) {
  const std::size_t from = c.lines().size();
  EXPECT_EQ(ask(c, id, cmd, args), R"({"ok":null})");
  std::vector<std::string> out;
  for (std::size_t i = from; i < c.lines().size(); ++i)
    if (c.lines()[i].starts_with(R"({"shell":)")) out.push_back(c.lines()[i]);
  return out;
}

TEST(UnreadBadgeThroughInvoke, TitleAndOverlayAsTheShellIsAskedToShowThem) {
  test_support::TempEnv env;
  env.set("ORVANE_CREDENTIAL_STORE", "file");
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  auto title = [](std::string_view t) {
    return fmt::format(R"({{"shell":{{"title":{{"title":"{}","window":"main"}}}}}})", t);
  };
  const std::string cleared = R"({"shell":{"overlay":{"image":null,"window":"main"}}})";

  EXPECT_EQ(shell_lines_of(invoke, 1, "chat_set_unread", R"({"count":0})"),
            (std::vector<std::string>{title("Orvane Launcher"), cleared}));
  const auto most = shell_lines_of(invoke, 2, "chat_set_unread", R"({"count":4294967295})");
  ASSERT_EQ(most.size(), 2u);
  EXPECT_EQ(most[0], title("Orvane Launcher - 4294967295 unread messages"));
  const auto one = shell_lines_of(invoke, 3, "chat_set_unread", R"({"count":1})");
  const auto many = shell_lines_of(invoke, 4, "chat_set_unread", R"({"count":99})");
  ASSERT_EQ(one.size(), 2u);
  ASSERT_EQ(many.size(), 2u);
  EXPECT_EQ(one[0], title("Orvane Launcher - 1 unread message"));
  EXPECT_EQ(many[0], title("Orvane Launcher - 99 unread messages"));
  // The number is not drawn: one image for every count.
  EXPECT_EQ(one[1], most[1]);
  EXPECT_EQ(many[1], most[1]);
  auto image = records::parse(one[1]);
  ASSERT_TRUE(image) << one[1];
  const records::Value* shown = image->find("shell")->find("overlay")->find("image");
  ASSERT_TRUE(shown && shown->find("rgba"));
  EXPECT_EQ(records::to_text(*shown->find("width")), "16");
  EXPECT_EQ(records::to_text(*shown->find("height")), "16");
  const std::string rgba = *records::to_text(*shown->find("rgba"));
  ASSERT_EQ(rgba.size(), 2 + 16 * 16 * 4 * 2);  // quoted
  const auto at = [&](int row, int column) {
    return rgba.substr(1 + static_cast<std::size_t>(row * 16 + column) * 8, 8);
  };
  EXPECT_EQ(at(0, 7), "ffffff7b");
  EXPECT_EQ(at(7, 7), "e53935ff");
  EXPECT_EQ(at(0, 0), "ffffff00");

  EXPECT_EQ(shell_lines_of(invoke, 5, "chat_set_unread", R"({"count":0})"),
            (std::vector<std::string>{title("Orvane Launcher"), cleared}));
  EXPECT_EQ(invoke.finish().exit_code, 0);
}

}  // namespace

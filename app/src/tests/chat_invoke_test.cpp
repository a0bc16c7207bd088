// The chat commands as the page reaches them, through orvane-invoke.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "invoke_ask.hpp"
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
  svc.reply_graphql("CallsDecline", R"({"errors":[{"message":"no such call","extensions":{"code":"NOT_FOUND","reason":"CALL_GONE"}}]})");

  test_support::Conversation invoke({ORVANE_INVOKE_BIN, "--session", "ada"});
  // Without variables, with null and with {}: the same request.
  EXPECT_EQ(ask(invoke, 1, "chat_request", R"({"op":"ChatViewer"})"),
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
    test_support::Conversation invoke({ORVANE_INVOKE_BIN});
    EXPECT_EQ(ask(invoke, 1, "chat_request", R"({"op":"Nope"})"),
              R"({"err":{"code":"NOT_SIGNED_IN","message":"sign in to use chat","reason":null}})");
    EXPECT_EQ(invoke.finish().exit_code, 0);
  }
  env.set("TOLMEK__CHAT__API_URL", "http://chat.example.net/");
  test_support::Conversation invoke({ORVANE_INVOKE_BIN, "--session", "ada"});
  EXPECT_EQ(ask(invoke, 1, "chat_request", R"({"op":"ChatViewer"})"),
            R"({"err":{"code":"UNAVAILABLE","message":"chat is not available on this endpoint","reason":null}})");
  const auto run = invoke.finish();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.err.find("TOLMEK__CHAT__API_URL"), std::string::npos);
  EXPECT_TRUE(svc.graphql_calls().empty());
}

}  // namespace

// chat_request in process, against the loopback service as the chat API.
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/shell_fixture.hpp"
#include "boundary/chat_records.hpp"
#include "chat/api_base.hpp"
#include "chat/hub.hpp"
#include "chat/operations.hpp"
#include "chat/request.hpp"

namespace {

using orvane::chat::ChatError;
using test_support::HttpRequest;
using test_support::HttpResponse;

constexpr const char* chat_token = "ovs_chat-token-5";

struct ChatRequest : app_test::ModuleFixture {
  orvane::chat::ChatHub hub;

  ChatRequest() { env.set("TOLMEK__CHAT__API_URL", svc.base_url()); }

  void sign_in() { state->session.lock_blocking()->token = chat_token; }

  // The answer as the page sees it: the data's JSON, or the error object's.
  std::string ask(std::string op, std::string variables_json = "null") {
    auto variables = records::parse(variables_json);
    EXPECT_TRUE(variables) << variables_json;
    auto outcome = rt->block_on(
        orvane::chat::request(state->api_endpoints, state->session, hub, std::move(op), std::move(*variables)));
    if (!outcome) return "err " + outcome.error().json();
    return "ok " + *records::to_text(*outcome);
  }
  // What the service received as the body of the only call.
  std::string sent_body() {
    auto calls = svc.graphql_calls();
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? "" : calls.back().body;
  }
};

std::string query_json(boundary::ChatOperation op) {
  std::string out;
  records::append_escaped(out, orvane::chat::document(op));
  return out;
}

TEST_F(ChatRequest, PostsVariablesQueryAndNameWithTheBearerToken) {
  sign_in();
  svc.reply_graphql("ChatConversations", R"({"data":{"chat":{"unreadTotal":3,"conversations":null}}})");
  EXPECT_EQ(ask("ChatConversations", "{}"), R"(ok {"chat":{"conversations":null,"unreadTotal":3}})");
  auto calls = svc.graphql_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].body, R"({"variables":{"filter":null,"first":null,"after":null},"query":)" +
                               query_json(boundary::ChatOperation::ChatConversations) +
                               R"(,"operationName":"ChatConversations"})");
  EXPECT_EQ(calls[0].authorization, std::string("Bearer ") + chat_token);
  EXPECT_EQ(calls[0].request.header("Content-Type"), "application/json");
  EXPECT_EQ(calls[0].request.header("User-Agent"), "orvane-launcher/0.6.37");
  expect_not_logged({chat_token});
}

TEST_F(ChatRequest, VariablesAreWrittenAsTheOperationDeclaresThem) {
  sign_in();
  struct Case {
    const char* op;
    const char* page;
    const char* sent;
  } cases[] = {
      {"SocialFriendRequests", R"({"direction":"incoming","first":50})",
       R"({"direction":"incoming","first":50,"after":null})"},
      {"ChatViewer", "{}", "null"},
      {"ChatUnreadTotal", "null", "null"},
      {"CallsCall", R"(["42"])", R"({"id":"42"})"},
      {"ChatSetPrefs", R"({"conversation_id":"c","input":{"pinned":true}})",
       R"({"conversation_id":"c","input":{"notify":null,"muted":null,"pinned":true,"hidden":null}})"},
      {"ChatMessages", R"({"conversation_id":"c","conversationId":"x"})",
       R"({"conversation_id":"c","before_seq":null,"after_seq":null,"first":null})"},
  };
  for (const auto& c : cases) {
    svc.server().clear_requests();
    svc.reply_graphql(c.op, R"({"data":{}})");
    EXPECT_EQ(ask(c.op, c.page), "ok {}") << c.op;
    const std::string body = sent_body();
    EXPECT_TRUE(body.starts_with(fmt::format(R"({{"variables":{},"query":)", c.sent))) << c.op << ": " << body;
  }
}

TEST_F(ChatRequest, RepliesBecomeDataOrCodedErrors) {
  sign_in();
  struct Case {
    const char* name;
    HttpResponse reply;
    const char* answer;
  } cases[] = {
      {"401 html", HttpResponse::text("<html>no</html>", 401),
       R"(err {"code":"UNAVAILABLE","message":"Tolmek answered 401 Unauthorized","reason":null})"},
      {"401 {}", HttpResponse::json("{}", 401),
       R"(err {"code":"UNAUTHENTICATED","message":"the session was refused","reason":null})"},
      {"401 with errors",
       HttpResponse::json(R"({"errors":[{"message":"gone","extensions":{"code":"FORBIDDEN"}}]})", 401),
       R"(err {"code":"FORBIDDEN","message":"gone","reason":null})"},
      {"500 with data", HttpResponse::json(R"({"data":{"z":1,"a":[{"y":2,"b":3}]}})", 500),
       R"(ok {"a":[{"b":3,"y":2}],"z":1})"},
      {"data null", HttpResponse::json(R"({"data":null})"),
       R"(err {"code":"OTHER","message":"InvitesMine: Tolmek returned no data","reason":null})"},
      {"not an object", HttpResponse::json("[1]"),
       R"(err {"code":"OTHER","message":"InvitesMine: Tolmek returned no data","reason":null})"},
      {"errors win over data",
       HttpResponse::json(
           R"({"data":{"x":1},"errors":[{"message":"m","extensions":{"code":"X","reason":"Y"}},{"message":"2"}]})"),
       R"(err {"code":"X","message":"m","reason":"Y"})"},
      {"empty errors", HttpResponse::json(R"({"data":{"x":1},"errors":[]})"), R"(ok {"x":1})"},
      {"no extensions", HttpResponse::json(R"({"errors":[{"message":"m"}]})"),
       R"(err {"code":"OTHER","message":"m","reason":null})"},
      {"numeric code, no message", HttpResponse::json(R"({"errors":[{"extensions":{"code":7,"reason":"R"}}]})"),
       R"(err {"code":"OTHER","message":"the request was refused","reason":"R"})"},
      {"error not an object", HttpResponse::json(R"({"errors":["x"],"data":{}})"),
       R"(err {"code":"OTHER","message":"the request was refused","reason":null})"},
      {"empty texts stay", HttpResponse::json(R"({"errors":[{"message":"","extensions":{"code":""}}]})"),
       R"(err {"code":"","message":"","reason":null})"},
      {"502 text", HttpResponse::text("bad gateway", 502),
       R"(err {"code":"UNAVAILABLE","message":"Tolmek answered 502 Bad Gateway","reason":null})"},
      {"unknown status", HttpResponse::text("?", 599),
       R"(err {"code":"UNAVAILABLE","message":"Tolmek answered 599 <unknown status code>","reason":null})"},
  };
  for (auto& c : cases) {
    // The handler's own copy: the server may still hold it when `cases` goes.
    svc.on_graphql("InvitesMine", [reply = c.reply](const HttpRequest&) { return reply; });
    EXPECT_EQ(ask("InvitesMine"), c.answer) << c.name;
  }
  EXPECT_FALSE(logs.find("chat response was not json").empty());
  EXPECT_FALSE(logs.find("chat request refused").empty());
}

TEST_F(ChatRequest, ABodyCutShortIsAnUnreadableReply) {
  sign_in();
  svc.on_graphql("ChatViewer", [](const HttpRequest&) {
    HttpResponse r = HttpResponse::json(R"({"data":{"identity":{"account":null}}})");
    r.drop_after = 5;
    return r;
  });
  EXPECT_EQ(ask("ChatViewer"), R"(err {"code":"UNAVAILABLE","message":"Tolmek answered 200 OK","reason":null})");
  auto lines = logs.find("chat response was not json");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].field("op"), "ChatViewer");
  EXPECT_EQ(lines[0].field("status"), "200");
}

TEST_F(ChatRequest, EndpointThenSignInThenTheOperationAreCheckedBeforeAnythingIsSent) {
  struct Case {
    bool signed_in;
    const char* op;
    const char* variables;
    const char* answer;
  } cases[] = {
      {false, "NoSuchOperation", "null",
       R"(err {"code":"NOT_SIGNED_IN","message":"sign in to use chat","reason":null})"},
      {true, "chatviewer", "null",
       R"(err {"code":"BAD_USER_INPUT","message":"unknown operation chatviewer","reason":null})"},
      {true, "CallsCall", "{}",
       R"(err {"code":"BAD_USER_INPUT","message":"CallsCall: missing field `id`","reason":null})"},
      {true, "CallsCall", R"(["1","2"])",
       R"(err {"code":"BAD_USER_INPUT","message":"CallsCall: invalid length 2, expected fewer elements in array","reason":null})"},
      {true, "ChatMessages", R"({"conversationId":"c"})",
       R"(err {"code":"BAD_USER_INPUT","message":"ChatMessages: missing field `conversation_id`","reason":null})"},
  };
  for (const auto& c : cases) {
    state->session.lock_blocking()->token = c.signed_in ? std::optional<std::string>(chat_token) : std::nullopt;
    EXPECT_EQ(ask(c.op, c.variables), c.answer) << c.op;
  }
  sign_in();
  for (const char* bad : {R"({"a":1})", "[]", "true"}) {
    const std::string answer = ask("ChatViewer", bad);
    EXPECT_TRUE(answer.starts_with(R"(err {"code":"BAD_USER_INPUT","message":"ChatViewer: )")) << answer;
  }
  const std::string fraction = ask("ChatMessages", R"({"conversation_id":"c","first":50.5})");
  EXPECT_TRUE(fraction.starts_with(R"(err {"code":"BAD_USER_INPUT","message":"ChatMessages: )")) << fraction;

  // Without a chat API base every operation is unavailable, signed in or not.
  env.set("TOLMEK__CHAT__API_URL", std::nullopt);
  EXPECT_EQ(ask("chatviewer"),
            R"(err {"code":"UNAVAILABLE","message":"chat is not available on this endpoint","reason":null})");
  EXPECT_TRUE(svc.graphql_calls().empty());
}

TEST_F(ChatRequest, TheOverrideIsTrimmedAndOnlyUsedWhereTheTokenIsSafe) {
  sign_in();
  svc.reply_graphql("ChatUnreadTotal", R"({"data":{"chat":{"unreadTotal":0}}})");
  env.set("TOLMEK__CHAT__API_URL", "  " + svc.base_url() + "///  ");
  EXPECT_EQ(ask("ChatUnreadTotal"), R"(ok {"chat":{"unreadTotal":0}})");
  ASSERT_EQ(svc.graphql_calls().size(), 1u);
  EXPECT_EQ(svc.graphql_calls()[0].request.path, "/graphql");

  env.set("TOLMEK__CHAT__API_URL", "http://chat.example.net:" + std::to_string(svc.server().port()));
  EXPECT_EQ(ask("ChatUnreadTotal"),
            R"(err {"code":"UNAVAILABLE","message":"chat is not available on this endpoint","reason":null})");
  EXPECT_EQ(svc.graphql_calls().size(), 1u);
  auto warned = logs.find("TOLMEK__CHAT__API_URL is neither https nor http to this machine; chat is off");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].field("variable"), "TOLMEK__CHAT__API_URL");
  // The same value again is not warned about twice.
  ask("ChatUnreadTotal");
  EXPECT_EQ(logs.find("TOLMEK__CHAT__API_URL is neither https nor http to this machine; chat is off").size(), 1u);
}

TEST(ChatApiBase, OverrideFirstThenTheKnownLauncherHosts) {
  test_support::TempEnv env;
  namespace hosts = orvane::chat::hosts;
  orvane::chat::RefusedOverride warned;
  auto chat_api_base = [&](std::string_view base) { return orvane::chat::chat_api_base(base, warned); };
  env.set("TOLMEK__CHAT__API_URL", std::nullopt);
  EXPECT_EQ(chat_api_base("https://api.tolmek.example"), hosts::production_game);
  EXPECT_EQ(chat_api_base("https://API.Tolmek.Example:8443/v2?x=1"), hosts::production_game);
  EXPECT_EQ(chat_api_base("http://api.tolmek.localhost:3000"), hosts::development_game);
  EXPECT_EQ(chat_api_base("https://other.example"), std::nullopt);
  EXPECT_EQ(chat_api_base("not a url"), std::nullopt);
  for (const char* unset : {"", "   ", " / // ", "/ / /", "\xff"}) {
    env.set("TOLMEK__CHAT__API_URL", unset);
    EXPECT_EQ(chat_api_base("https://api.tolmek.example"), hosts::production_game) << unset;
  }
  struct Case {
    const char* value;
    std::optional<std::string> base;
  } cases[] = {
      {" https://chat.example/api// ", "https://chat.example/api"},
      {"http://localhost:9/", "http://localhost:9"},
      {"http://[::1]:9", "http://[::1]:9"},
      {"http://127.0.0.1", "http://127.0.0.1"},
      {"http://chat.example", std::nullopt},
      {"http://127.0.0.2", std::nullopt},
      {"ftp://chat.example", std::nullopt},
      {"chat.example", std::nullopt},
  };
  for (const auto& c : cases) {
    env.set("TOLMEK__CHAT__API_URL", c.value);
    EXPECT_EQ(chat_api_base("https://api.tolmek.example"), c.base) << c.value;
  }
}

TEST_F(ChatRequest, UnreachableServiceIsUnavailable) {
  sign_in();
  env.set("TOLMEK__CHAT__API_URL", "http://127.0.0.1:1");
  EXPECT_EQ(ask("ChatViewer"), R"(err {"code":"UNAVAILABLE","message":"could not reach Tolmek","reason":null})");
  auto lines = logs.find("chat request did not reach tolmek-api");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].field("op"), "ChatViewer");
  EXPECT_TRUE(lines[0].field("error"));
}

TEST_F(ChatRequest, ARedeemedInviteOrARefusedSessionWakesTheHub) {
  sign_in();
  svc.reply_graphql("InvitesRedeem", R"({"data":{"invites":{"redeem":{"id":"u"}}}})");
  svc.reply_graphql("ChatViewer", R"({"data":{"identity":null}})");
  ask("ChatViewer");
  EXPECT_FALSE(hub.take_wake());
  ask("InvitesRedeem", R"({"code":"c"})");
  EXPECT_TRUE(hub.take_wake());
  EXPECT_FALSE(hub.take_wake());

  svc.reply_graphql("InvitesRedeem", R"({"errors":[{"message":"used","extensions":{"code":"CONFLICT"}}]})");
  ask("InvitesRedeem", R"({"code":"c"})");
  EXPECT_FALSE(hub.take_wake());

  svc.reply_graphql("ChatViewer", R"({"errors":[{"message":"who","extensions":{"code":"UNAUTHENTICATED"}}]})");
  ask("ChatViewer");
  EXPECT_TRUE(hub.take_wake());
  svc.reply_graphql("ChatViewer", "{}", 401);
  ask("ChatViewer");
  EXPECT_TRUE(hub.take_wake());
  EXPECT_FALSE(hub.take_wake());
}

}  // namespace

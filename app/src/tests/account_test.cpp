// The account commands through the dispatcher, against a loopback service
// with the file credential store.
#include <gtest/gtest.h>

#include "auth_fixture.hpp"

namespace {

using auth_test::AuthFixture;
namespace session_store = orvane_launcher_core::session;

// Used two ways: as the whole current_session answer when nothing is held, and as the session part
// of a session-changed event. A change to the summary's keys or their order breaks both uses.
constexpr std::string_view signed_out_summary = R"({"authenticated":false,"user_handle":null})";

struct Account : AuthFixture {
  // The command's answer in line with the events, so their order shows.
  shell::CommandReply invoke_in_order(std::string cmd) {
    // The slot is shared with the callback, which keeps its own copy of the pointer, so it lives
    // for as long as the callback does.
    auto result = std::make_shared<std::optional<shell::CommandReply>>();
    // The answer goes into the same list as the events, under the same lock, so its place in the
    // list tells which events came before it. The JSON is copied there before the reply is moved
    // into the slot.
    app->invoke("main", std::move(cmd), "{}", [this, result](shell::CommandReply r) {
      std::lock_guard lock(m);
      emitted.emplace_back("<answer>", r.json);
      *result = std::move(r);
    });
    // The lock must not be held across pump: both this condition and the answer callback take m
    // themselves.
    app->pump([&] {
      std::lock_guard lock(m);
      return result->has_value();
    });
    std::lock_guard lock(m);
    return **result;
  }
  // Each match adds 1. An entry without a reason field compares unequal and adds 0. The log is
  // never emptied within a test, so the count covers everything since its start.
  std::size_t ended_with(std::string_view reason) {
    std::size_t n = 0;
    for (const auto& e : logs.find("local sessions ended")) n += e.field("reason") == reason;
    return n;
  }
};

TEST_F(Account, CurrentSessionIsWhatIsHeldLocally) {
  EXPECT_EQ(invoke("current_session").json, signed_out_summary);
  sign_in();
  EXPECT_EQ(invoke("current_session").json, R"({"authenticated":true,"user_handle":"ada"})");
  // An empty token is signed out; the handle is still shown.
  state->session.lock_blocking()->token = "";
  EXPECT_EQ(invoke("current_session").json, R"({"authenticated":false,"user_handle":"ada"})");
}

// Null entries are dropped from a list and a list the service left out becomes empty:
// ["a",null,"b"] gives ["a","b"], and the absent tags give []. A null name stays null. The
// comparison is on the exact text, so key order counts too.
TEST_F(Account, ProfileFlattensItsLists) {
  sign_in();
  svc.reply_graphql("LauncherMe", R"({"data":{"identity":{"me":{"id":"u1","username":"ada","name":null,
      "picture":"https://cdn.example/a.png","badges":["a",null,"b"],"staff":true,"has_access":false}}}})");
  auto reply = invoke("fetch_profile");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, R"({"id":"u1","username":"ada","name":null,"picture":"https://cdn.example/a.png",)"
                        R"("badges":["a","b"],"tags":[],"staff":true,"has_access":false})");
  auto calls = svc.graphql_calls();
  ASSERT_EQ(calls.size(), 1u);
  // The request carries the launcher's own token, not the child token that sign_in stores beside
  // it.
  EXPECT_EQ(calls[0].authorization, "Bearer ovs_held-session-7");
}

TEST_F(Account, ProfileWithoutASessionSendsNothing) {
  auto reply = invoke("fetch_profile");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json, shell::json_quote("Not signed in"));
  EXPECT_TRUE(svc.graphql_calls().empty());
}

// Each row gives one service reply and what must follow from it. An unavailable service or a plain
// refusal must leave the user signed in, both in memory and in the store.
TEST_F(Account, ProfileErrorsSignOutOnlyALostSession) {
  struct Case {
    const char* name;
    std::string reply;
    int status;
    // Without a value the session must survive the error.
    std::optional<std::string> reason;  // of the sign-out, when there is one
    std::string error;
  };
  // A sign-out as banned takes the FORBIDDEN code together with the account reason. The last row
  // has such a reason without the code and keeps the session, as does a bare 403. A 401 and a null
  // profile both count as expired.
  const Case cases[] = {
      {"deleted account",
       R"({"errors":[{"message":"gone","extensions":{"code":"FORBIDDEN","reason":"account_deleted"}}]})", 200, "banned",
       "This account is not allowed to use the API (account_deleted)"},
      {"plain forbidden", "", 403, std::nullopt, "This account is not allowed to use the API (forbidden)"},
      {"unavailable", "down", 503, std::nullopt, "Could not reach the launcher API: 503 Service Unavailable: down"},
      {"no profile", R"({"data":{"identity":{"me":null}}})", 200, "expired", "The session is no longer valid"},
      {"unauthenticated", "", 401, "expired", "The session is no longer valid"},
      {"rejected", R"({"errors":[{"message":"slow down","extensions":{"reason":"account_banned"}}]})", 200,
       std::nullopt, "slow down"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier row may have cleared the session, so each row signs in again, then drops the
    // events gathered so far to keep the counts below exact.
    sign_in();
    take_events();
    svc.reply_graphql("LauncherMe", c.reply, c.status);
    auto reply = invoke_in_order("fetch_profile");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, shell::json_quote(c.error));
    auto seen = take_events();
    if (c.reason) {
      // The page hears of the sign-out before it gets the error.
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_EQ(seen[0].first, "session-changed");
      // Doubled braces print as single ones. The summary goes in as an argument, so its own braces
      // are left alone, giving
      // {"session":{"authenticated":false,"user_handle":null},"reason":"banned"} for the first
      // row.
      EXPECT_EQ(seen[0].second, fmt::format(R"({{"session":{},"reason":"{}"}})", signed_out_summary, *c.reason));
      EXPECT_EQ(seen[1].first, "<answer>");
      // Equality with an empty session means the handle and the child tokens are gone too, not
      // just the launcher's token.
      EXPECT_EQ(session(), session_store::Session{});
      EXPECT_EQ(session_store::load(), session_store::Session{});
    } else {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].first, "<answer>");
      EXPECT_TRUE(session_store::is_signed_in(session()));
      EXPECT_TRUE(session_store::is_signed_in(session_store::load()));
    }
  }
}

TEST_F(Account, LogoutEndsTheSessionHereAndThere) {
  // This copy is needed later: by the time the sent token is checked, logout has emptied the
  // session in the state.
  const auto held = sign_in();
  svc.reply_graphql("Logout", R"({"data":{"identity":{"logout":true}}})");
  auto reply = invoke("logout");
  EXPECT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, "null");
  auto calls = svc.graphql_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation_name, "Logout");
  EXPECT_EQ(calls[0].authorization, "Bearer " + *held.token);
  EXPECT_EQ(session(), session_store::Session{});
  EXPECT_EQ(session_store::load(), session_store::Session{});
  EXPECT_EQ(ended_with("signed-out"), 1u);
  // The page learns it from the answer alone.
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(badge_resets(), 0u);
  EXPECT_EQ(invoke("current_session").json, signed_out_summary);
}

// Covers the two cases where the service takes no part: no token to end there, and a service that
// can't be reached. Both must answer null and leave memory and store empty.
TEST_F(Account, LogoutSignsOutLocallyWhateverTheService) {
  // Signed out: nothing is sent, and a stale entry goes all the same.
  session_store::Session stale;
  // The record has a handle but no token and goes only to the store, so memory and store disagree
  // until logout clears the store.
  stale.schema = 2;
  stale.user_handle = "ada";
  ASSERT_TRUE(session_store::save(stale));
  auto reply = invoke("logout");
  EXPECT_EQ(reply.json, "null");
  EXPECT_TRUE(svc.graphql_calls().empty());
  EXPECT_EQ(session_store::load(), session_store::Session{});
  EXPECT_EQ(ended_with("signed-out"), 1u);
  EXPECT_TRUE(logs.find("server-side logout failed; clearing the local session anyway").empty());

  // Signed in with nobody listening at the service's address.
  sign_in();
  // The endpoints are edited as a copy and put back whole; the logout below then goes to the new
  // address.
  auto api = state->api_endpoints.get();
  api.base_url = "http://127.0.0.1:1";
  state->api_endpoints.replace(api);
  reply = invoke("logout");
  EXPECT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, "null");
  auto warned = logs.find("server-side logout failed; clearing the local session anyway");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, logging::Level::warn);
  EXPECT_TRUE(warned[0].field("error")->starts_with("Could not reach the launcher API: identity.logout: "))
      << *warned[0].field("error");
  EXPECT_EQ(session(), session_store::Session{});
  EXPECT_EQ(session_store::load(), session_store::Session{});
  // The log still holds the entry from the first half, so the second logout brings the count to 2.
  EXPECT_EQ(ended_with("signed-out"), 2u);
  // The failure is logged with its error text, which must not carry the token along.
  expect_not_logged({"ovs_held-session-7"});
}

// Being signed in is not enough: with developer mode off the command fails. With it on but no
// session, the answer is a successful null, not an error.
TEST_F(Account, RevealNeedsDeveloperMode) {
  sign_in();
  auto reply = invoke("reveal_credential");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json, shell::json_quote("Developer mode is off"));

  // Signed out: null, and nothing minted or logged.
  state->settings.lock_blocking()->dev_mode = true;
  *state->session.lock_blocking() = session_store::Session{};
  reply = invoke("reveal_credential");
  EXPECT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, "null");
  EXPECT_TRUE(svc.graphql_calls().empty());
  EXPECT_TRUE(logs.find("developer mode: revealing a developer child session to the UI").empty());
}

TEST_F(Account, RevealMintsADeveloperChild) {
  state->settings.lock_blocking()->dev_mode = true;
  sign_in();
  svc.reply_graphql("CreateChildSession", "down", 503);
  auto reply = invoke("reveal_credential");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json, shell::json_quote("could not reach the api to mint a session for this client: "
                                          "Could not reach the launcher API: 503 Service Unavailable: down"));

  // This replaces the 503 set above for the same operation, so the second attempt succeeds.
  svc.reply_graphql(
      "CreateChildSession",
      R"({"data":{"identity":{"createChildSession":{"token":"ovc_dev-1","expires_at":"2099-01-01T00:00:00Z"}}}})");
  reply = invoke("reveal_credential");
  EXPECT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, R"("ovc_dev-1")");
  auto calls = svc.graphql_calls();
  // The failed attempt reached the service as well, so the successful one is the second call, at
  // index 1.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].authorization, "Bearer ovs_held-session-7");
  EXPECT_NE(calls[1].body.find(R"("client":{"app_id":"developer","project_path":null,"image":null,"signer":null,)"
                               R"("name":"Developer","version":null})"),
            std::string::npos)
      << calls[1].body;
  // The minted token is also kept in the session as a child, under the key built from the app_id
  // sent above.
  auto child = session().child("app:developer");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->token, "ovc_dev-1");
  // Two entries for one success: the failed attempt is logged as well, so the entry marks a
  // request to reveal, not a token handed out.
  EXPECT_EQ(logs.find("developer mode: revealing a developer child session to the UI").size(), 2u);
}

}  // namespace

// The session events and the sign-out on a lost session, on the headless
// shell with a real credential store file and a loopback service.
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/operations.hpp"
#include "app_fixture.hpp"
#include "auth/events.hpp"
#include "chat/hub.hpp"

namespace {

namespace auth = orvane::auth;
namespace core = orvane_launcher_core::session;
using orvane::api::ApiError;

// Signs a test user in, both in memory and in the credential store, then ends that session through
// a service reply or an ApiError and checks what follows: the session-changed event, the log
// lines, the cleared store, the chat wake and the badge reset. fetch_me and handle act as an
// ordinary caller: the first sends a request with the current token, the second signs out if the
// error means the session is gone. The last two tests call the emit functions directly and pin
// their JSON. The token below must reach the service, yet appear in no log line or error text.
constexpr std::string_view secret_token = "ovs_secret-token-42";

struct SessionEvents : AppFixture {
  void sign_in() {
    auth::Session s;
    s.schema = 2;
    s.token = std::string(secret_token);
    s.user_handle = "ada";
    s.set_child("app:1", core::ChildToken{"ovc_child", 10, 1});
    // The session is written to the store as well as to memory, because the tests check a sign-out
    // against both copies.
    ASSERT_TRUE(core::save(s));
    *state->session.lock_blocking() = s;
  }
  std::size_t badge_resets() {
    std::size_t n = 0;
    // Counts over the whole captured log, so the result is a running total. A test with several
    // cases has to compare it before and after each one.
    for (const auto& e : logs.find("unread count shown")) n += e.field("count") == "0";
    return n;
  }
  bool chat_woken() { return hub->take_wake(); }
};

// What a caller of the service does with its result.
boost::asio::awaitable<std::expected<boundary::LauncherMeData, ApiError>> fetch_me(orvane::AppState& state) {
  auto token_job = auth::current_token(state.session);
  auto token = co_await std::move(token_job);
  auto client = orvane::api::client_for(state.api_endpoints, state.runtime, token);
  // A client that cannot be built becomes ApiError::other, which has no session-gone reason, so
  // handle() leaves the session as it is.
  if (!client) co_return std::unexpected(ApiError::other(client.error()));
  auto me = orvane::api::launcher_me(*client);
  co_return co_await std::move(me);
}

boost::asio::awaitable<void> handle(orvane::AppState& state, ApiError error) {
  if (auto reason = auth::session_gone_reason(error)) {
    auto job = auth::sign_out_session_gone(state, *reason);
    co_await std::move(job);
  }
}

TEST_F(SessionEvents, ConcurrentUnauthenticatedSignsOutOnce) {
  sign_in();
  svc.reply_graphql("LauncherMe", R"({"errors":[{"message":"no","extensions":{"code":"UNAUTHENTICATED"}}]})");

  // Both requests fail with the token before either caller signs out.
  std::latch both_failed(2);
  auto caller = [&] {
    auto me = rt->block_on(fetch_me(*state));
    // Neither thread reaches handle() before both hold their error, so both sign-outs start from
    // the same rejected token. The wait also has to come before the first ASSERT: a failed ASSERT
    // returns from the lambda, and returning ahead of the latch would leave the other thread
    // waiting for good.
    both_failed.arrive_and_wait();
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error().kind(), ApiError::Kind::Unauthenticated);
    EXPECT_EQ(me.error().message().find(secret_token), std::string::npos);
    EXPECT_EQ(me.error().debug().find(secret_token), std::string::npos);
    rt->block_on(handle(*state, me.error()));
  };
  std::thread a(caller), b(caller);
  a.join();
  b.join();

  for (const auto& call : svc.graphql_calls()) EXPECT_EQ(call.authorization, "Bearer " + std::string(secret_token));
  auto changed = events("session-changed");
  // Two callers signed out but one event came out: the later one finds the session already ended
  // and emits, logs and resets nothing. The size is asserted first because [0] is read next.
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0], R"({"session":{"authenticated":false,"user_handle":null},"reason":"expired"})");
  auto warned = logs.find("the session is gone; signing out");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, logging::Level::warn);
  EXPECT_EQ(warned[0].field("reason"), "expired");
  auto ended = logs.find("local sessions ended");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].field("reason"), "expired");

  EXPECT_EQ(*state->session.lock_blocking(), auth::Session{});
  EXPECT_EQ(core::load(), auth::Session{}) << "the stored entry was not cleared";
  EXPECT_TRUE(chat_woken());
  EXPECT_EQ(badge_resets(), 1u);

  // The token reaches neither a log line nor an error text.
  expect_not_logged({secret_token});
}

TEST_F(SessionEvents, GoneReasonDecidesWhoSignsOut) {
  // Both the kind of error and its exact code count. "account_banned" ends the session as a
  // forbidden error but not as a rejected one, and neither capitals nor a trailing space match. A
  // deleted account is reported with the reason "banned" too.
  const std::tuple<const char*, ApiError, std::optional<std::string>> cases[] = {
      {"unauthenticated", ApiError::unauthenticated(), "expired"},
      {"banned", ApiError::forbidden("account_banned"), "banned"},
      {"deleted", ApiError::forbidden("account_deleted"), "banned"},
      {"plain forbidden", ApiError::forbidden("forbidden"), std::nullopt},
      {"capitalised", ApiError::forbidden("ACCOUNT_BANNED"), std::nullopt},
      {"longer", ApiError::forbidden("account_banned "), std::nullopt},
      {"unavailable", ApiError::unavailable("down"), std::nullopt},
      {"rejected", ApiError::rejected("account_banned", "no"), std::nullopt},
      {"other", ApiError::other("x"), std::nullopt},
  };
  for (const auto& [name, error, reason] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(auth::session_gone_reason(error), reason);
    emitted.clear();
    // An earlier case may have ended the session, so each one signs in afresh and starts with an
    // empty event list.
    sign_in();
    rt->block_on(handle(*state, error));
    const bool gone = reason.has_value();
    EXPECT_EQ(auth::is_signed_in(*state->session.lock_blocking()), !gone);
    EXPECT_EQ(core::is_signed_in(core::load()), !gone);
    auto changed = events("session-changed");
    ASSERT_EQ(changed.size(), gone ? 1u : 0u);
    if (gone) {
      EXPECT_EQ(changed[0],
                fmt::format(R"({{"session":{{"authenticated":false,"user_handle":null}},"reason":"{}"}})", *reason));
    }
  }
}

TEST_F(SessionEvents, SignedOutSessionIsLeftAlone) {
  auth::Session empty_token;
  empty_token.schema = 2;
  empty_token.token = "";
  // The handle makes this session differ from a default one, so a sign-out that reset it would
  // show in the comparison below.
  empty_token.user_handle = "ada";
  *state->session.lock_blocking() = empty_token;
  rt->block_on(auth::sign_out_session_gone(*state, "expired"));
  EXPECT_EQ(*state->session.lock_blocking(), empty_token);
  EXPECT_TRUE(emitted.empty());
  EXPECT_TRUE(logs.find("the session is gone; signing out").empty());
  EXPECT_TRUE(logs.find("local sessions ended").empty());
}

TEST_F(SessionEvents, LoginFinishedPayloadWakeAndBadge) {
  struct Case {
    const char* name;
    std::optional<std::string> error, warning;
    std::string payload;
    std::size_t resets;
  };
  // The session counts as signed in in all three cases, so it is the error that resets the badge.
  // The "error" key is present even when null, while "warning" appears just when there is one.
  const Case cases[] = {
      {"success", std::nullopt, std::nullopt, R"({"session":{"authenticated":true,"user_handle":"ada"},"error":null})",
       0},
      {"warning", std::nullopt, "saved only for this run",
       R"({"session":{"authenticated":true,"user_handle":"ada"},"error":null,"warning":"saved only for this run"})", 0},
      {"error while still signed in", "Sign-in failed", std::nullopt,
       R"({"session":{"authenticated":true,"user_handle":"ada"},"error":"Sign-in failed"})", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emitted.clear();
    const std::size_t before = badge_resets();
    auth::emit_login_finished(*state, boundary::SessionSummary{true, "ada"}, c.error, c.warning);
    auto finished = events("login-finished");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], c.payload);
    EXPECT_TRUE(chat_woken());
    EXPECT_EQ(badge_resets() - before, c.resets);
  }
}

TEST_F(SessionEvents, SessionChangedEventAndBadge) {
  auth::emit_session_changed(*state, auth::Session{}, "banned");
  auto changed = events("session-changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0], R"({"session":{"authenticated":false,"user_handle":null},"reason":"banned"})");
  EXPECT_EQ(badge_resets(), 1u);

  // A signed-in session keeps its badge.
  auth::Session s;
  s.token = "ovs_t";
  s.user_handle = "ada";
  // A reason alone does not reset the badge: the session passed in is signed in, so the total
  // stays at the 1 from the first call.
  auth::emit_session_changed(*state, s, "expired");
  EXPECT_EQ(badge_resets(), 1u);
}

}  // namespace

// Browser sign-in: the page commands through the dispatcher, the callbacks
// the deep-link router starts, against a loopback service with the file
// credential store.
#include "auth/login.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "auth_fixture.hpp"
#include "boundary/peer_records.hpp"
#include "ipc/tests/ipc_wire.hpp"
#include "records/records.hpp"

namespace {

namespace auth = orvane::auth;
using auth_test::AuthFixture;

// The messages are compared word for word inside the login-finished payload, so a change to the
// wording the page shows has to be made here as well.
constexpr std::string_view link_expired =
    "The sign-in link expired. Please try again. Contact support if this keeps happening.";
constexpr std::string_view not_allowed = "This account is not allowed to sign in";
constexpr std::string_view unreachable =
    "Couldn't reach Orvane. Check your connection and try again. Please try again. Contact support if this keeps "
    "happening.";
constexpr std::string_view generic_error =
    "Something went wrong on our end. Please try again. Please try again. Contact support if this keeps happening.";
// Expected in the payload's "warning" member while "error" stays null: the sign-in itself
// succeeded.
constexpr std::string_view not_saved =
    "Signed in, but your sign-in couldn't be saved on this PC, so you'll need to sign in again next time.";

constexpr std::string_view new_token = "ovs_fresh-session-9";
// 2030-01-01T00:00:00+01:00
constexpr std::int64_t new_expiry = 1893452400;

// The default expiry carries an offset on purpose. Midnight UTC would be 1893456000; at +01:00 the
// moment comes 3600 seconds earlier, which gives new_expiry, so a reader that dropped the offset
// would fail the comparison. Passing an empty token or an unreadable expiry makes a reply that has
// the right shape but must be refused.
std::string redeemed_reply(std::string_view token = new_token, std::string_view expires = "2030-01-01T00:00:00+01:00") {
  return fmt::format(R"({{"data":{{"identity":{{"redeemLoginCode":{{"session_token":"{}","expires_at":"{}",)"
                     R"("user":{{"id":"u-9","username":"bea"}}}}}}}}}})",
                     token, expires);
}

// The state is put in as given, so the same helper also builds the logged form of the address,
// with "<redacted>" in the state's place.
std::string expected_url(std::string_view page, std::string_view state) {
  return fmt::format("{}?client=desktop&state={}&redirect=k-launcher%3A%2F%2Fauth&callback=code", page, state);
}

// An empty user or error becomes JSON null, not an empty string: finished(false, "", "") gives
// {"session":{"authenticated":false,"user_handle":null},"error":null}. Texts are inserted without
// escaping, so they must hold no quotes or backslashes.
std::string finished(bool authenticated, std::string_view user, std::string_view error) {
  const std::string handle = user.empty() ? "null" : fmt::format(R"("{}")", user);
  const std::string err = error.empty() ? "null" : fmt::format(R"("{}")", error);
  return fmt::format(R"({{"session":{{"authenticated":{},"user_handle":{}}},"error":{}}})", authenticated, handle, err);
}

// The fixed expiresAt is 2099-01-01T00:00:00Z in Unix seconds, the expiry the faked
// CreateChildSession reply gives, so this matches only children minted from that reply.
std::string token_updated(std::string_view token) {
  return fmt::format(
      R"({{"jsonrpc":"2.0","method":"session/tokenUpdated","params":{{"credential":"{}","expiresAt":4070908800}}}})",
      token);
}

// Every call makes an equal identity, so two connections of the tool differ in nothing but what
// the test then does to them, such as granting one.
std::shared_ptr<const boundary::PeerIdentity> tool_identity() {
  auto id = std::make_shared<boundary::PeerIdentity>();
  id->pid = 31;
  id->image_path = "/opt/tool/bin/tool";
  return id;
}

// Adds to the shared fixture a registration that fails and a wait for it at the end. A test that
// expects a registration sets the count before signing in; with the count left at 0, the wait
// could run before the request went out, find nothing sent and nothing answered, and return too
// early.
struct Login : AuthFixture {
  // Sign-ins of the test whose registration must be over before the end.
  std::size_t registrations = 0;

  Login() {
    // The registration each sign-in starts finds the service down and
    // leaves the session as it is.
    svc.reply_graphql("RegisterLauncherSession", "", 503);
  }
  // A request still in flight when the runtime goes would never be freed:
  // the end waits until every registration that was sent has been answered.
  ~Login() override { (void)registrations_settled(); }
  // Returns true once at least the expected number of registrations has failed and no sent one is
  // still unanswered, or false after 30 seconds. Answers are counted by the log line of a failed
  // registration, so this depends on the 503 set up in the constructor: a test that let a
  // registration succeed would wait out the full time. The destructor ignores the result; a test
  // that needs it must assert on it.
  bool registrations_settled() {
    auto sent = [&] {
      std::size_t n = 0;
      for (const auto& e : logs.find("POST /graphql")) n += e.field("op") == "identity.registerLauncherSession";
      return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      // Read before sent() is counted. Answers only grow in number, so if the later count of
      // requests equals this one, nothing was in flight at that moment. The other way round, a
      // request sent between the two reads could be missed.
      const std::size_t done = logs.find("could not register this install's session").size();
      if (done >= registrations && done == sent()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Goes through the dispatcher as the page does. A helper that returns a value cannot use ASSERT,
  // so a bad reply is recorded as a failure and an empty page state is returned for the test to
  // carry on with.
  boundary::LoginPageState begin() {
    auto reply = invoke("begin_login");
    EXPECT_TRUE(reply.ok) << reply.json;
    auto page = records::from_text<boundary::LoginPageState>(reply.json);
    EXPECT_TRUE(page) << reply.json;
    return page ? *page : boundary::LoginPageState{};
  }
  // The value is copied out while the temporary guard still holds the lock, which is released at
  // the end of the statement. An empty result means no sign-in is in progress.
  std::optional<std::string> pending() { return *state->session.pending_login().lock_blocking(); }
};

// The addresses are spelled out here instead of built by expected_url(), so that a mistake made
// alike in the helper and in auth_url would still show.
TEST(SignInUrl, FixedKeysAfterTheAddressAsItStands) {
  const std::string token = "Ab3dEfGh1jKlMnOpQrStUvWxYz012345";
  EXPECT_EQ(auth::auth_url("https://id.example/v1/auth/login", token),
            "https://id.example/v1/auth/login?client=desktop&state=Ab3dEfGh1jKlMnOpQrStUvWxYz012345"
            "&redirect=k-launcher%3A%2F%2Fauth&callback=code");
  // An address with a query of its own is not merged with it.
  EXPECT_EQ(auth::auth_url("https://id.example/login?from=app", token),
            "https://id.example/login?from=app?client=desktop&state=" + token +
                "&redirect=k-launcher%3A%2F%2Fauth&callback=code");
}

TEST_F(Login, BeginOpensTheBrowserAndLogsNoToken) {
  const auto page = begin();
  const std::string sign_in_page = svc.base_url() + "/v1/auth/login";
  EXPECT_EQ(page.url, expected_url(sign_in_page, page.state));
  EXPECT_TRUE(page.opened);
  EXPECT_EQ(app->opened(), std::vector<std::string>{page.url});
  EXPECT_EQ(pending(), page.state);

  auto logged = logs.find("begin_login: opening browser to auth url");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, logging::Level::info);
  // The log line keeps the whole address readable except for the state, the value that ties a
  // callback to this attempt.
  EXPECT_EQ(logged[0].field("url"), expected_url(sign_in_page, "<redacted>"));
  expect_not_logged({page.state});
  EXPECT_TRUE(take_events().empty());
}

TEST_F(Login, StateTokensAreFreshAlphanumerics) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string token = begin().state;
    EXPECT_EQ(token.size(), 32u);
    // The character is taken as unsigned because std::isalnum has undefined behaviour for negative
    // values other than EOF.
    EXPECT_TRUE(std::all_of(token.begin(), token.end(), [](unsigned char c) { return std::isalnum(c) != 0; })) << token;
    seen.insert(token);
  }
  // A set drops duplicates, so a single repeated token would leave 19.
  EXPECT_EQ(seen.size(), 20u);
}

TEST_F(Login, UnreadableCallbackEndsTheAttemptWithTheGenericError) {
  // Signing in first shows that a failed attempt reports the session still held, "ada", together
  // with the error.
  sign_in();
  begin();
  run(auth::fail_login(*state));
  EXPECT_FALSE(pending());
  auto done = events("login-finished");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], finished(true, "ada", generic_error));
  EXPECT_EQ(badge_resets(), 1u);

  // Nothing in flight any more: dropped with a warning only.
  run(auth::fail_login(*state));
  // events() does not use up what it returns: the count is still the one event from the first
  // call, so the second call added none.
  EXPECT_EQ(events("login-finished").size(), 1u);
  auto dropped = logs.find("dropping unreadable auth callback: no sign-in is in progress");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].level, logging::Level::warn);
}

TEST_F(Login, CancelForgetsTheAttempt) {
  const auto page = begin();
  auto reply = invoke("cancel_login");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, "null");
  EXPECT_FALSE(pending());
  // The state is the right one, so the callback is dropped because the attempt was cancelled and
  // not because of a mismatch.
  run(auth::complete_login(*state, "code-1", page.state));
  run(auth::fail_login(*state));
  EXPECT_TRUE(events("login-finished").empty());
  auto dropped = logs.find("dropping auth callback: no sign-in is in progress");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].level, logging::Level::warn);
  EXPECT_EQ(logs.find("dropping unreadable auth callback: no sign-in is in progress").size(), 1u);
  // A dropped callback must stop before the service is asked, so the code is never sent.
  EXPECT_TRUE(svc.graphql_calls().empty());
}

TEST_F(Login, OnlyTheLatestAttemptCounts) {
  const auto first = begin();
  const auto second = begin();
  EXPECT_NE(first.state, second.state);
  EXPECT_EQ(pending(), second.state);

  // The older link fails and ends the newer attempt too.
  run(auth::complete_login(*state, "code-1", first.state));
  auto done = events("login-finished");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], finished(false, "", link_expired));
  EXPECT_EQ(logs.find("sign-in callback state does not match the attempt in flight").size(), 1u);
  EXPECT_FALSE(pending());
  EXPECT_TRUE(svc.graphql_calls().empty());

  // Even the newer attempt's own state no longer helps, because the mismatch above used that
  // attempt up. The event count stays at one.
  run(auth::complete_login(*state, "code-2", second.state));
  EXPECT_EQ(events("login-finished").size(), 1u);
  EXPECT_EQ(logs.find("dropping auth callback: no sign-in is in progress").size(), 1u);
}

TEST_F(Login, RefusedCodesLeaveTheHeldSessionAlone) {
  // One row per answer of the service: what it replies, the message the page gets, and the level
  // and text of the log line. An empty field name means that no log field is checked.
  struct Case {
    const char* name;
    std::string reply;
    int status;
    std::string_view error;
    logging::Level level;
    std::string log;
    std::pair<std::string, std::string> field;
  };
  // The extensions go in as raw JSON. The message "no dice" is what the rows for a rejected code
  // expect to find again in the log, while the page gets one of the fixed texts.
  const auto code_error = [](std::string_view extensions) {
    return fmt::format(R"({{"errors":[{{"message":"no dice","extensions":{}}}]}})", extensions);
  };
  const auto warn = logging::Level::warn;
  // clang-format off: one row per case
  const Case cases[] = {
      {"unauthenticated", "", 401, link_expired, warn, "sign-in code refused as unauthenticated", {}},
      {"unauthenticated entry", code_error(R"({"code":"UNAUTHENTICATED"})"), 200, link_expired, warn,
       "sign-in code refused as unauthenticated", {}},
      {"banned", code_error(R"({"code":"FORBIDDEN","reason":"account_banned"})"), 200, not_allowed, warn,
       "sign-in refused: account not allowed", {"reason", "account_banned"}},
      {"forbidden", "", 403, not_allowed, warn, "sign-in refused: account not allowed", {"reason", "forbidden"}},
      {"unavailable", "down", 503, unreachable, warn, "sign-in: launcher api unreachable",
       {"detail", "503 Service Unavailable: down"}},
      {"invalid code", code_error(R"({"code":"BAD_USER_INPUT","reason":"login_code_invalid"})"), 200, link_expired,
       warn, "sign-in code refused", {"message", "no dice"}},
      {"other rejection", code_error(R"({"reason":"login_code_used"})"), 200, generic_error, logging::Level::error,
       "sign-in: redeeming the code failed", {"error", "no dice"}},
      {"other status", "nope", 404, generic_error, logging::Level::error, "sign-in: redeeming the code failed",
       {"error", "404 Not Found: nope"}},
      {"empty token", redeemed_reply(""), 200, generic_error, logging::Level::error,
       "sign-in: redeeming the code failed",
       {"error", "identity.redeemLoginCode: the api returned an empty session token"}},
      {"unreadable expiry", redeemed_reply(new_token, "soon"), 200, generic_error, logging::Level::error,
       "sign-in: redeeming the code failed", {}},
  };
  // clang-format on
  const auto held = sign_in();
  // All rows share one held session, so a row that damaged it would be caught by the comparisons
  // at the end of its own pass. Every row needs a fresh begin(), since the failure before it ended
  // the attempt.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    take_events();
    const std::size_t resets = badge_resets();
    // Rows share log texts, for example the first two, so a row is judged by one added line and by
    // the last line found, not by a total.
    const std::size_t logged = logs.find(c.log).size();
    svc.reply_graphql("RedeemLoginCode", c.reply, c.status);
    run(auth::complete_login(*state, "code-1", begin().state));

    auto seen = take_events();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "login-finished");
    EXPECT_EQ(seen[0].second, finished(true, "ada", c.error));
    // A failed attempt clears the badge even though a session is held.
    EXPECT_EQ(badge_resets(), resets + 1);
    auto lines = logs.find(c.log);
    // Must be an ASSERT: back() on an empty list would be undefined.
    ASSERT_EQ(lines.size(), logged + 1);
    EXPECT_EQ(lines.back().level, c.level);
    if (!c.field.first.empty()) {
      EXPECT_EQ(lines.back().field(c.field.first), c.field.second);
    }
    EXPECT_EQ(session(), held);
    // Memory and the credential store are checked separately, as a refused code must change
    // neither.
    EXPECT_EQ(orvane::auth::load(), held);
    EXPECT_FALSE(pending());
  }
  // The row with the unreadable expiry does hand over this token, so a reply that is refused must
  // not leave it in the log either.
  expect_not_logged({new_token});
}

TEST_F(Login, SignInReplacesAndStoresTheSession) {
  // Set before the sign-in, so that even an early failure of the test makes the destructor wait
  // for the registration.
  registrations = 1;
  sign_in();
  svc.reply_graphql("RedeemLoginCode", redeemed_reply());
  const auto page = begin();
  run(auth::complete_login(*state, "code-1", page.state));

  auto done = events("login-finished");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], R"({"session":{"authenticated":true,"user_handle":"bea"},"error":null})");
  // Unlike a failed attempt, a successful one leaves the badge alone.
  EXPECT_EQ(badge_resets(), 0u);

  orvane::auth::Session expected;
  expected.schema = 2;
  expected.token = std::string(new_token);
  expected.expires_at = new_expiry;
  expected.user_handle = "bea";
  EXPECT_EQ(session(), expected) << "the old session and its children are gone";
  EXPECT_EQ(orvane::auth::load(), expected);
  auto signed_in = logs.find("signed in");
  ASSERT_EQ(signed_in.size(), 1u);
  EXPECT_EQ(signed_in[0].field("user"), "u-9");

  // The code goes out without a token, with the attempt's state and the device.
  auto calls = svc.graphql_calls();
  // At least one, not exactly one: the registration runs in the background and may already have
  // arrived. Redeeming the code comes before it, so the first call is the one to inspect.
  ASSERT_GE(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation_name, "RedeemLoginCode");
  // A session was held when the code was redeemed, yet its token must not go along.
  EXPECT_FALSE(calls[0].authorization);
  auto body = records::parse(calls[0].body);
  ASSERT_TRUE(body);
  const auto& vars = *body->find("variables");
  EXPECT_EQ(vars.find("code")->as_string(), "code-1");
  EXPECT_EQ(vars.find("state")->as_string(), page.state);
  EXPECT_EQ(vars.find("device")->find("os")->as_string(), "windows");
  EXPECT_FALSE(vars.find("device")->find("label")->as_string().empty());
  EXPECT_EQ(vars.find("device")->find("hardware")->find("machine_guid")->as_string(), auth_test::machine_digest);

  // The new session registers itself.
  ASSERT_TRUE(registrations_settled());
  // Fetched again because the earlier list may have been taken before the registration arrived.
  calls = svc.graphql_calls();
  ASSERT_EQ(calls.back().operation_name, "RegisterLauncherSession");
  EXPECT_EQ(calls.back().authorization, "Bearer " + std::string(new_token));
  expect_not_logged({new_token, page.state});
}

TEST_F(Login, UnsavedSignInHoldsForThisRunOnly) {
  registrations = 1;
  // The store's folder cannot be made: its parent is a plain file.
  const std::string state_home = std::getenv("XDG_STATE_HOME");
  const auto blocked = env.root() / "not-a-folder";
  // The temporary stream is closed at the end of the statement, so the plain file is in place
  // before the store is pointed below it.
  std::ofstream(blocked) << "x";
  env.set("XDG_STATE_HOME", (blocked / "state").string());

  svc.reply_graphql("RedeemLoginCode", redeemed_reply());
  run(auth::complete_login(*state, "code-1", begin().state));
  auto done = events("login-finished");
  ASSERT_EQ(done.size(), 1u);
  // Written out by hand because finished() has no "warning" member.
  EXPECT_EQ(done[0], fmt::format(R"({{"session":{{"authenticated":true,"user_handle":"bea"}},)"
                                 R"("error":null,"warning":"{}"}})",
                                 not_saved));
  EXPECT_EQ(logs.find("signed in, but the session could not be saved").size(), 1u);
  EXPECT_EQ(session().token, new_token);

  // The next start finds nothing stored.
  env.set("XDG_STATE_HOME", state_home);
  // The usual folder is restored first; looking below the blocked path would find nothing whatever
  // the sign-in had done.
  EXPECT_EQ(orvane::auth::load(), orvane::auth::Session{});
}

TEST_F(Login, GrantedProgramsGetChildrenOfTheNewSession) {
  registrations = 1;
  auto wire = std::make_shared<ipc_test::Wire>();
  auto& ipc = *state->part<orvane::ipc::IpcParts>().sessions;
  // The game has no peer identity and still gets a child without a grant, whereas the tool gets
  // one only on the connection that was granted.
  ipc.attach("game-1", nullptr, {}, wire->sink("game"));
  ipc.attach("tool", tool_identity(), {}, wire->sink("stranger"));
  ipc.attach("tool", tool_identity(), {}, wire->sink("granted"))->set_granted(true);
  svc.reply_graphql("RedeemLoginCode", redeemed_reply());
  svc.reply_graphql(
      "CreateChildSession",
      R"({"data":{"identity":{"createChildSession":{"token":"ovc_new","expires_at":"2099-01-01T00:00:00Z"}}}})");
  run(auth::complete_login(*state, "code-1", begin().state));
  ipc_test::drain(ipc);

  EXPECT_EQ(wire->of("game"), std::vector<std::string>{token_updated("ovc_new")});
  EXPECT_EQ(wire->of("granted"), std::vector<std::string>{token_updated("ovc_new")});
  EXPECT_TRUE(wire->of("stranger").empty());
  std::size_t mints = 0;
  for (const auto& call : svc.graphql_calls()) {
    // The list also holds the redeeming call and perhaps the registration, so the mints are picked
    // out by name.
    if (call.operation_name != "CreateChildSession") continue;
    ++mints;
    EXPECT_EQ(call.authorization, "Bearer " + std::string(new_token));
  }
  // One for the game and one for the granted tool; the stranger must not even cause a request.
  EXPECT_EQ(mints, 2u);
  EXPECT_EQ(session().children.size(), 2u);
  EXPECT_EQ(events("login-finished"),
            std::vector<std::string>{R"({"session":{"authenticated":true,"user_handle":"bea"},"error":null})"});
}

TEST_F(Login, ASessionRefusedWhileMintingEndsTheRound) {
  // Both games would be given a child, so a single mint shows that the first refusal stopped the
  // round.
  auto wire = std::make_shared<ipc_test::Wire>();
  state->part<orvane::ipc::IpcParts>().sessions->attach("game-1", nullptr, {}, wire->sink("one"));
  state->part<orvane::ipc::IpcParts>().sessions->attach("game-2", nullptr, {}, wire->sink("two"));
  svc.reply_graphql("RedeemLoginCode", redeemed_reply());
  svc.reply_graphql("CreateChildSession", R"({"errors":[{"message":"no","extensions":{"code":"UNAUTHENTICATED"}}]})");
  run(auth::complete_login(*state, "code-1", begin().state));

  std::size_t mints = 0;
  for (const auto& call : svc.graphql_calls()) mints += call.operation_name == "CreateChildSession";
  EXPECT_EQ(mints, 1u) << "the second program was still asked for";
  auto failed = logs.find("could not mint a child for an attached client");
  ASSERT_EQ(failed.size(), 1u);
  // The UNAUTHENTICATED answer is taken as the end of the launcher's own session, not as a failure
  // of this one child, which is why asking for the second would be pointless.
  EXPECT_EQ(failed[0].field("error"), "the launcher's session is no longer valid");

  // The sign-out comes first; the sign-in then reports the session it left.
  auto seen = take_events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, "session-changed");
  EXPECT_EQ(seen[0].second, R"({"session":{"authenticated":false,"user_handle":null},"reason":"expired"})");
  EXPECT_EQ(seen[1].first, "login-finished");
  // Signed out and yet without an error: the code was redeemed, and the loss of the session was
  // already reported by the event before.
  EXPECT_EQ(seen[1].second, finished(false, "", ""));
  EXPECT_EQ(session(), orvane::auth::Session{});
}

}  // namespace

// Child tokens and the registration of the install's session, on the headless
// shell with a real credential store file, a loopback service and a manual
// clock.
#include "auth/child_session.hpp"

#include <gtest/gtest.h>

#include "app-test-support/shell_fixture.hpp"
#include "auth/context.hpp"
#include "auth/session.hpp"
#include "boundary/peer_records.hpp"
#include "ipc/child_client.hpp"
#include "orvane-launcher-core/hardware.hpp"
#include "records/records.hpp"

namespace {

namespace auth = orvane::auth;
namespace session_store = orvane_launcher_core::session;
namespace hw = orvane_launcher_core::hardware;
using MintKind = auth::MintError::Kind;
using test_support::HttpRequest;
using test_support::HttpResponse;

// The token that signed_in() uses by default; tests look for it in the Authorization header and
// check that it stays out of the logs.
constexpr std::string_view secret_token = "ovs_secret-token-42";
constexpr std::int64_t hour = 3600;
constexpr std::int64_t clock_start = 1'700'000'000;  // the manual clock's wall time
// 2030-01-01T00:00:00Z in Unix seconds, the same instant as minted_reply's default expires_at, so
// a parsed expiry can be compared as a number. Change both together.
constexpr std::int64_t expiry_2030 = 1'893'456'000;
const std::string digest(64, 'a');

// The doubled braces are fmt escapes for literal JSON braces. The token and the expiry go in
// without JSON escaping, so pass text without quotes or backslashes.
std::string minted_reply(std::string_view token, std::string_view expires_at = "2030-01-01T00:00:00Z") {
  return fmt::format(R"({{"data":{{"identity":{{"createChildSession":{{"token":"{}","expires_at":"{}"}}}}}}}})", token,
                     expires_at);
}
// Builds a GraphQL error whose code and reason sit under extensions. The HTTP status is chosen
// separately, so the same body can be served with status 200.
std::string error_reply(std::string_view code, std::string_view reason, std::string_view message = "no") {
  return fmt::format(R"({{"errors":[{{"message":"{}","extensions":{{"code":"{}","reason":"{}"}}}}]}})", message, code,
                     reason);
}
constexpr std::string_view registered_reply = R"({"data":{"identity":{"registerLauncherSession":true}}})";

// Drives the auth coroutines against the fake service. The session lives both in memory
// (state->session) and in the credential store, and most tests compare the two after a call to see
// what was changed or saved.
struct ChildSessions : app_test::ModuleFixture {
  runtime::ManualClock clock{runtime::Clock::SystemTime(std::chrono::seconds(clock_start))};
  // Supplies fixed hardware ids, of which just the first is set; the Registration test expects it
  // as machine_guid and null for the other four.
  hw::HardwareIdCache hardware{[] { return std::optional<hw::HardwareIds>(hw::HardwareIds{digest, {}, {}, {}, {}}); }};

  ChildSessions() {
    // The surrounding blanks are deliberate input: Registration expects the device label to be
    // sent as "DESKTOP-1", trimmed.
    env.set("COMPUTERNAME", " DESKTOP-1 ");
    state->clock = &clock;
  }
  // Reads state->clock through the pointer on every call, so the code under test sees the manual
  // clock that the constructor installed.
  auth::AuthContext auth_context() {
    return {state->session, state->api_endpoints, state->events(), *rt, *state->clock, hardware};
  }
  // The runtime goes first: a hardware read may still refer to the cache.
  ~ChildSessions() override { rt.reset(); }

  static auth::Session signed_in(std::string_view token = secret_token) {
    auth::Session s;
    s.schema = 2;
    s.token = std::string(token);
    s.user_handle = "ada";
    return s;
  }
  // Saves the session and puts the same value in memory, so both sides start equal. If saving
  // fails, ASSERT_TRUE leaves only this helper: the test goes on with the old session in memory.
  void hold(const auth::Session& s) {
    ASSERT_TRUE(session_store::save(s));
    *state->session.lock_blocking() = s;
  }
  // Returns a copy, and the lock is released once it is made, so a test can compare the result
  // while other code takes the lock again.
  auth::Session held() { return *state->session.lock_blocking(); }

  // Runs the mint to its end on the fixture's runtime and blocks the test meanwhile. With no name
  // given, the client's own fallback name is sent.
  std::expected<auth::MintedToken, auth::MintError> mint(auth::ChildClient client, bool force = false,
                                                         std::optional<std::string> name = std::nullopt) {
    return rt->block_on(auth::child_session_token(auth_context(), std::move(client), std::move(name), force));
  }
  void register_session() { rt->block_on(auth::register_launcher_session(auth_context())); }

  // A base URL on which nothing listens.
  void make_service_unreachable() {
    std::string dead;
    {
      // A live service supplies a real local address, and leaving this block shuts it down before
      // the address is used. Connecting then fails instead of reaching a server.
      test_support::FakeService gone;
      dead = gone.base_url();
    }
    orvane::config::ApiConfig api;
    api.base_url = dead;
    // The change lasts for the rest of the test, since nothing here restores the earlier address.
    state->api_endpoints.replace(api);
  }
};

const auth::ChildClient game = auth::ChildAppId{"game-1"};
// The key under which a child for `game` is cached; it has to match what auth::cache_key makes of
// that client, or the cached tokens set up below would be missed.
const std::string game_key = "app:game-1";

// A cached child is reused while at least 24 hours remain, the limit included, and a forced mint
// ignores it. With 23 hours left the service is asked, and the new token replaces the old one in
// memory and in the store.
TEST_F(ChildSessions, CachedChildIsServedWhileADayIsLeft) {
  svc.reply_graphql("CreateChildSession", minted_reply("ovc_new"));
  struct Case {
    const char* name;
    // Seconds from the manual clock's time to the cached token's expiry; negative means already
    // expired.
    std::int64_t left;
    bool force;
    bool minted;
  };
  const Case cases[] = {
      {"25 hours left", 25 * hour, false, false},  {"exactly a day left", 24 * hour, false, false},
      {"23 hours left", 23 * hour, false, true},   {"expired", -hour, false, true},
      {"fresh but forced", 25 * hour, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auth::Session s = signed_in();
    // The last value is an hour before the clock's time, so it differs from the clock_start that a
    // fresh mint records, and an entry updated only in part would show.
    s.set_child(game_key, session_store::ChildToken{"ovc_old", clock_start + c.left, clock_start - hour});
    hold(s);
    // The service keeps its calls from one case to the next, so each case compares against the
    // count taken before its own mint.
    const std::size_t calls = svc.graphql_calls().size();

    auto token = mint(game, c.force);
    ASSERT_TRUE(token) << token.error().message();
    EXPECT_EQ(svc.graphql_calls().size(), calls + (c.minted ? 1 : 0));
    if (!c.minted) {
      EXPECT_EQ(*token, (auth::MintedToken{"ovc_old", clock_start + c.left}));
      // Serving from the cache must leave the whole session as it was, including the entry's
      // expiry and its last field.
      EXPECT_EQ(held(), s);
      continue;
    }
    EXPECT_EQ(*token, (auth::MintedToken{"ovc_new", expiry_2030}));
    const session_store::ChildToken fresh{"ovc_new", expiry_2030, clock_start};
    EXPECT_EQ(held().child(game_key), fresh);
    EXPECT_EQ(session_store::load().child(game_key), fresh) << "not written to the credential store";
  }

  // The mint goes out with the session token and the client's input.
  auto sent = svc.graphql_calls();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().authorization, "Bearer " + std::string(secret_token));
  // Only the beginning of the body is compared: the variables are pinned in full, the query just
  // up to the mutation's name.
  EXPECT_TRUE(sent.back().body.starts_with(
      R"({"variables":{"client":{"app_id":"game-1","project_path":null,"image":null,"signer":null,"name":"game-1","version":null}},"query":"mutation CreateChildSession()"))
      << sent.back().body;
  auto minted = logs.find("minted a child session");
  // Three of the five cases mint: 23 hours left, expired, and fresh but forced. The logs gather
  // over the whole loop, so all three lines are present.
  ASSERT_EQ(minted.size(), 3u);
  EXPECT_EQ(minted[0].level, logging::Level::info);
  EXPECT_EQ(minted[0].field("client"), R"(AppId("game-1"))");
  EXPECT_EQ(minted[0].field("expires_at"), std::to_string(expiry_2030));
  expect_not_logged({secret_token, "ovc_new", "ovc_old"});
}

// The mint must fail before a request goes out. The sessions are set in memory directly, without
// hold(), because the credential store plays no part here.
TEST_F(ChildSessions, WithoutASessionNothingIsAsked) {
  const auth::Session cases[] = {auth::Session{}, signed_in("")};
  for (const auto& s : cases) {
    *state->session.lock_blocking() = s;
    auto token = mint(game);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), auth::MintError::no_session());
    EXPECT_EQ(token.error().message(), "launcher has no session");
  }
  EXPECT_TRUE(svc.graphql_calls().empty());
}

// An outage is no refusal: a cached child is served even after its expiry, and the session stays
// untouched. A forced mint gets the Unreachable error instead, although a cached token with 25
// hours left exists.
TEST_F(ChildSessions, UnreachableServiceFallsBackToTheCache) {
  struct Case {
    const char* name;
    // Switches the address for good, so the cases with a closed port must stay behind those that
    // expect the 503 reply.
    bool closed_port;
    // Seconds left on the cached child, as in the test above; without a value no child is cached
    // and there is nothing to fall back on.
    std::optional<std::int64_t> cached_left;
    bool force;
    bool served;
  };
  const Case cases[] = {
      {"expired yesterday, not forced", false, -24 * hour, false, true},
      {"fresh but forced", false, 25 * hour, true, false},
      {"nothing cached", false, std::nullopt, false, false},
      // From here on nothing listens.
      {"stale, closed port", true, 2 * hour, false, true},
      {"nothing cached, closed port", true, std::nullopt, false, false},
  };
  // A 503 with a plain-text body counts as unreachable just like a refused connection; its status
  // and body end up in the error's cause.
  svc.reply_graphql("CreateChildSession", "down for maintenance", 503);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.closed_port) make_service_unreachable();
    auth::Session s = signed_in();
    if (c.cached_left)
      s.set_child(game_key, session_store::ChildToken{"ovc_old", clock_start + *c.cached_left, clock_start - hour});
    hold(s);
    const std::size_t warned =
        logs.find("could not reach the api to re-mint a child session; serving the cached one").size();

    auto token = mint(game, c.force);
    if (c.served) {
      ASSERT_TRUE(token) << token.error().message();
      // The token keeps its old expiry, even one in the past: for the first case that is
      // 1,700,000,000 - 86,400 = 1,699,913,600.
      EXPECT_EQ(*token, (auth::MintedToken{"ovc_old", clock_start + *c.cached_left}));
      auto warn = logs.find("could not reach the api to re-mint a child session; serving the cached one");
      ASSERT_EQ(warn.size(), warned + 1);
      EXPECT_EQ(warn.back().level, logging::Level::warn);
      EXPECT_TRUE(warn.back().field("error")->starts_with("Could not reach the launcher API: "));
    } else {
      ASSERT_FALSE(token);
      EXPECT_EQ(token.error().kind, MintKind::Unreachable);
      EXPECT_TRUE(token.error().message().starts_with(
          "could not reach the api to mint a session for this client: Could not reach the launcher API: "))
          << token.error().message();
      // The exact cause is compared only where the service answered; with a closed port there is
      // no HTTP status or body to quote, so the prefix checked above has to do.
      if (!c.closed_port) {
        EXPECT_EQ(token.error().cause,
                  "Could not reach the launcher API: 503 Service Unavailable: down for maintenance");
      }
    }
    EXPECT_EQ(held(), s) << "nothing changes while the service is away";
  }
}

// Separates two outcomes of a negative answer. A refusal of this one client leaves the session
// alone and is logged, while a rejected session or account signs the launcher out in memory and in
// the store and emits one session-changed event.
TEST_F(ChildSessions, RefusalsAndLostSessions) {
  struct Case {
    const char* name;
    std::string reply;
    int status;
    // The kind must match exactly but the cause only as a prefix, which lets the "unreadable
    // expiry" case stop before the parser's own wording.
    auth::MintError error;
    std::optional<std::string> gone;  // the reason of the sign-out
    bool refused_log;
  };
  // FORBIDDEN alone does not sign out: the reason account_banned does, while "region" is an
  // ordinary refusal. A bare HTTP status counts too, as 401 with no GraphQL error in its body ends
  // the session as expired.
  const Case cases[] = {
      {"empty token",
       minted_reply(""),
       200,
       auth::MintError::refused("identity.createChildSession: the api returned an empty token"),
       {},
       true},
      {"unreadable expiry",
       minted_reply("ovc_new", "tomorrow"),
       200,
       auth::MintError::refused(R"(identity.createChildSession: unreadable expires_at "tomorrow": )"),
       {},
       true},
      {"unauthenticated", error_reply("UNAUTHENTICATED", "x"), 200, auth::MintError::session_invalid(), "expired",
       false},
      {"http 401", "", 401, auth::MintError::session_invalid(), "expired", false},
      {"banned", error_reply("FORBIDDEN", "account_banned"), 200, auth::MintError::not_allowed(), "banned", false},
      {"deleted", "account_deleted", 403, auth::MintError::not_allowed(), "banned", false},
      {"forbidden otherwise",
       error_reply("FORBIDDEN", "region"),
       200,
       auth::MintError::refused("This account is not allowed to use the API (region)"),
       {},
       true},
      {"rejected",
       error_reply("BAD_USER_INPUT", "bad_client", "client name too long"),
       200,
       auth::MintError::refused("client name too long"),
       {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Events are cleared for each case so that exactly one can be expected below. The logs are
    // not, which is why their counts are taken before the mint.
    emitted.clear();
    svc.reply_graphql("CreateChildSession", c.reply, c.status);
    auth::Session s = signed_in();
    // A child of another app shows what happens to the rest of the session: a refusal must keep
    // it, a sign-out must remove it with everything else.
    s.set_child("app:other", session_store::ChildToken{"ovc_kept", clock_start + 48 * hour, clock_start});
    hold(s);
    const std::size_t refusals = logs.find("the api refused to mint a child session").size();
    const std::size_t account_refusals = logs.find("the api refused the account while minting a child session").size();

    auto token = mint(game);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().kind, c.error.kind);
    EXPECT_TRUE(token.error().cause.starts_with(c.error.cause)) << token.error().cause;
    auto refused = logs.find("the api refused to mint a child session");
    ASSERT_EQ(refused.size(), refusals + (c.refused_log ? 1 : 0));
    if (c.refused_log) {
      EXPECT_EQ(refused.back().field("client"), R"(AppId("game-1"))");
      EXPECT_EQ(refused.back().field("error"), token.error().cause);
    }
    // Only the cases that end as "banned" log this line; an expired session logs neither this nor
    // the refusal.
    EXPECT_EQ(logs.find("the api refused the account while minting a child session").size(),
              account_refusals + (c.gone == "banned" ? 1 : 0));

    auto changed = events("session-changed");
    if (c.gone) {
      EXPECT_EQ(held(), auth::Session{});
      EXPECT_EQ(session_store::load(), auth::Session{});
      ASSERT_EQ(changed.size(), 1u);
      EXPECT_NE(changed[0].find(fmt::format(R"("reason":"{}")", *c.gone)), std::string::npos) << changed[0];
    } else {
      EXPECT_EQ(held(), s) << "nothing cached";
      EXPECT_EQ(session_store::load(), s);
      EXPECT_TRUE(changed.empty());
    }
  }
  // Only a refusal carries the service's text in its message; the other two messages are fixed.
  EXPECT_EQ(auth::MintError::refused("x").message(), "the api refused to mint a session for this client: x");
  EXPECT_EQ(auth::MintError::session_invalid().message(), "the launcher's session is no longer valid");
  EXPECT_EQ(auth::MintError::not_allowed().message(), "this account is not allowed to sign in");
}

// The session vanishes between the request and its reply. The minted token must then be dropped,
// and the error is session_invalid, not the no_session of a launcher that was signed out from the
// start.
TEST_F(ChildSessions, SignOutDuringTheMint) {
  hold(signed_in());
  // The handler runs while the mint waits for its reply and takes the session lock itself, so a
  // mint that held this lock across the request would get stuck here.
  svc.on_graphql("CreateChildSession", [this](const HttpRequest&) {
    *state->session.lock_blocking() = auth::Session{};
    return HttpResponse::json(minted_reply("ovc_new"));
  });
  auto token = mint(game);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(), auth::MintError::session_invalid());
  EXPECT_EQ(held(), auth::Session{});
  EXPECT_TRUE(logs.find("minted a child session").empty());
}

// Here the session is replaced, not removed, during the request. The caller still receives its
// token, but caching it would file a child of the first account under the second, so the mint only
// warns.
TEST_F(ChildSessions, SignInToAnotherAccountDuringTheMint) {
  hold(signed_in());
  const auth::Session other = signed_in("ovs_other-account");
  svc.on_graphql("CreateChildSession", [&](const HttpRequest&) {
    *state->session.lock_blocking() = other;
    return HttpResponse::json(minted_reply("ovc_new"));
  });
  auto token = mint(game);
  ASSERT_TRUE(token) << token.error().message();
  EXPECT_EQ(*token, (auth::MintedToken{"ovc_new", expiry_2030}));
  EXPECT_EQ(held(), other) << "the child was cached under the new session";
  auto warned = logs.find("the session changed during a mint; not caching the child");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, logging::Level::warn);
  EXPECT_EQ(warned[0].field("client"), R"(AppId("game-1"))");
  EXPECT_TRUE(logs.find("minted a child session").empty());
}

// Checks how a peer becomes a client, in order of preference: no identity gives the app id, a
// non-empty project path the project, and otherwise the image with its signer, falling back from
// path to name to "pid-" and the number.
TEST_F(ChildSessions, ClientsFromPeers) {
  // The pid is fixed, so the case without any image can expect "pid-4242" as its image and its
  // name.
  auto peer = [](std::optional<std::string> project, std::optional<std::string> path, std::optional<std::string> name,
                 boundary::SignatureState signature) {
    auto id = std::make_shared<boundary::PeerIdentity>();
    id->pid = 4242;
    id->project_path_from_command_line = std::move(project);
    id->image_path = std::move(path);
    id->image_name = std::move(name);
    id->signature = std::move(signature);
    return id;
  };
  // A verified signature contributes the signer's name to the key, the other two states just
  // "unsigned" or "unchecked"; the reason text given here must not appear in it.
  const boundary::SignatureState signed_by = boundary::SignatureVerified{"Acme Tools"};
  const boundary::SignatureState not_signed = boundary::SignatureUnsigned{"no signature"};
  const boundary::SignatureState unchecked = boundary::SignatureUnchecked{"too large"};
  struct Case {
    const char* name;
    std::shared_ptr<const boundary::PeerIdentity> identity;
    std::string key;
    // The form in which log lines show the client, as the "client" fields checked in the mint
    // tests do.
    std::string debug;
    std::string input;  // the ChildClientInput without a given name
  };
  // A project's name is the last part of its path, also with a trailing slash: "/home/ada/Cove/"
  // gives "Cove". A path ending in ".." has no usable last part, so the whole path serves as the
  // name, while the key keeps the path as written.
  const Case cases[] = {
      {"launched game", nullptr, "app:game-1", R"(AppId("game-1"))",
       R"({"app_id":"game-1","project_path":null,"image":null,"signer":null,"name":"game-1","version":null})"},
      {"unity project", peer("/home/ada/Worlds/Cove", "/opt/Unity/Editor/Unity", {}, signed_by),
       "project:/home/ada/Worlds/Cove", R"(ProjectPath("/home/ada/Worlds/Cove"))",
       R"({"app_id":null,"project_path":"/home/ada/Worlds/Cove","image":null,"signer":null,"name":"Cove","version":null})"},
      {"empty project path", peer("", "/opt/tool/bin/tool", "tool", signed_by), "image:/opt/tool/bin/tool|Acme Tools",
       R"(Image { image: "/opt/tool/bin/tool", signer: "Acme Tools" })",
       R"({"app_id":null,"project_path":null,"image":"/opt/tool/bin/tool","signer":"Acme Tools","name":"tool","version":null})"},
      {"same image unsigned", peer({}, "/opt/tool/bin/tool", "tool", not_signed), "image:/opt/tool/bin/tool|unsigned",
       R"(Image { image: "/opt/tool/bin/tool", signer: "unsigned" })",
       R"({"app_id":null,"project_path":null,"image":"/opt/tool/bin/tool","signer":"unsigned","name":"tool","version":null})"},
      {"image name only", peer({}, {}, "tool", unchecked), "image:tool|unchecked",
       R"(Image { image: "tool", signer: "unchecked" })",
       R"({"app_id":null,"project_path":null,"image":"tool","signer":"unchecked","name":"tool","version":null})"},
      {"no image at all", peer({}, {}, {}, unchecked), "image:pid-4242|unchecked",
       R"(Image { image: "pid-4242", signer: "unchecked" })",
       R"({"app_id":null,"project_path":null,"image":"pid-4242","signer":"unchecked","name":"pid-4242","version":null})"},
      {"project path ending in ..", peer("/home/ada/..", {}, {}, unchecked), "project:/home/ada/..",
       R"(ProjectPath("/home/ada/.."))",
       R"({"app_id":null,"project_path":"/home/ada/..","image":null,"signer":null,"name":"/home/ada/..","version":null})"},
      {"project path with a trailing slash", peer("/home/ada/Cove/", {}, {}, unchecked), "project:/home/ada/Cove/",
       R"(ProjectPath("/home/ada/Cove/"))",
       R"({"app_id":null,"project_path":"/home/ada/Cove/","image":null,"signer":null,"name":"Cove","version":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The label "game-1" becomes the app id only in the case without an identity; with one, it
    // must not show up in the key.
    const orvane::ipc::ClientHandle handle(7, "game-1", c.identity);
    const auth::ChildClient client = orvane::ipc::child_client_from_peer(handle);
    EXPECT_EQ(auth::cache_key(client), c.key);
    EXPECT_EQ(auth::debug_form(client), c.debug);
    EXPECT_EQ(*records::to_text(auth::child_client_input(client, std::nullopt)), c.input);
    EXPECT_EQ(*records::to_text(auth::child_client_input(client, "  ")), c.input) << "a blank name is no name";
  }

  // The developer reveal's client.
  const auth::ChildClient developer = auth::ChildAppId{"developer"};
  // The name passed for this client comes back trimmed, so " Developer " replaces the fallback
  // with "Developer".
  EXPECT_EQ(auth::cache_key(developer), "app:developer");
  EXPECT_EQ(
      *records::to_text(auth::child_client_input(developer, " Developer ")),
      R"({"app_id":"developer","project_path":null,"image":null,"signer":null,"name":"Developer","version":null})");

  // One image, signed and unsigned: two children.
  int n = 0;
  // Every request gets a new token, ovc_1 and then ovc_2, so two equal tokens would mean that the
  // second mint was answered from the first one's cache entry.
  svc.on_graphql("CreateChildSession",
                 [&](const HttpRequest&) { return HttpResponse::json(minted_reply(fmt::format("ovc_{}", ++n))); });
  hold(signed_in());
  const orvane::ipc::ClientHandle signed_peer(1, "tool", peer({}, "/opt/tool/bin/tool", "tool", signed_by));
  const orvane::ipc::ClientHandle unsigned_peer(2, "tool", peer({}, "/opt/tool/bin/tool", "tool", not_signed));
  auto a = mint(orvane::ipc::child_client_from_peer(signed_peer));
  auto b = mint(orvane::ipc::child_client_from_peer(unsigned_peer));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->token, b->token);
  EXPECT_EQ(held().children.size(), 2u);
}

// The registered flag does not simply mean success: a rejected device and a 404 set it too, while
// an outage leaves it clear and a lost session or banned account signs the launcher out.
TEST_F(ChildSessions, Registration) {
  struct Case {
    const char* name;
    std::string reply;
    int status;
    bool registered;
    std::optional<std::string> gone;
  };
  const Case cases[] = {
      {"accepted", std::string(registered_reply), 200, true, {}},
      {"unreachable", "", 503, false, {}},
      {"service unavailable", error_reply("SERVICE_UNAVAILABLE", "maintenance"), 200, false, {}},
      {"rejected", error_reply("BAD_USER_INPUT", "device"), 200, true, {}},
      {"not found", "", 404, true, {}},
      {"unauthenticated", error_reply("UNAUTHENTICATED", "x"), 200, false, "expired"},
      {"banned", "account_banned", 403, false, "banned"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emitted.clear();
    // Drops the earlier cases' requests, so that the check for exactly one call concerns this case
    // alone.
    svc.server().clear_requests();
    svc.reply_graphql("RegisterLauncherSession", c.reply, c.status);
    // Starts again from an unregistered, signed-in session, because the previous case may have set
    // the flag or signed out.
    hold(signed_in());

    register_session();
    auto sent = svc.graphql_calls();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].authorization, "Bearer " + std::string(secret_token));
    EXPECT_TRUE(sent[0].body.starts_with(fmt::format(
        R"({{"variables":{{"device":{{"label":"DESKTOP-1","os":"windows","hardware":{{"machine_guid":"{}","smbios_uuid":null,"baseboard_serial":null,"disk_serial":null,"cpu_id":null}}}}}},"query":"mutation RegisterLauncherSession()",
        digest)))
        << sent[0].body;

    EXPECT_EQ(held().registered, c.registered);
    EXPECT_EQ(session_store::load().registered, c.registered) << "the stored flag";
    EXPECT_EQ(auth::is_signed_in(held()), !c.gone);
    auto changed = events("session-changed");
    ASSERT_EQ(changed.size(), c.gone ? 1u : 0u);
    if (c.gone) {
      EXPECT_NE(changed[0].find(fmt::format(R"("reason":"{}")", *c.gone)), std::string::npos);
    }
    // Stricter than the flag: "rejected" and "not found" mark the session as registered and still
    // log the failure.
    const bool ok = c.status == 200 && c.reply == registered_reply;
    EXPECT_EQ(logs.find("could not register this install's session").empty(), ok);
  }
  auto done = logs.find("registered this install's session with the api");
  // One line for the whole loop, since only the "accepted" case succeeds.
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].level, logging::Level::info);
  expect_not_logged({secret_token});

  // Signed out: nothing is sent.
  svc.server().clear_requests();
  *state->session.lock_blocking() = auth::Session{};
  register_session();
  EXPECT_TRUE(svc.graphql_calls().empty());
}

// A reply counts only for the session whose token was sent. The handler swaps the session while
// the request is under way, and the later one must stay unmarked.
TEST_F(ChildSessions, RegistrationForAnEarlierSessionNeverMarksALaterOne) {
  hold(signed_in());
  const auth::Session later = signed_in("ovs_later-session");
  svc.on_graphql("RegisterLauncherSession", [&](const HttpRequest&) {
    *state->session.lock_blocking() = later;
    return HttpResponse::json(std::string(registered_reply));
  });
  register_session();
  EXPECT_EQ(held(), later);
  EXPECT_FALSE(held().registered);

  // A session that is already marked is not written again.
  auth::Session marked = signed_in();
  // The flag is set in memory only, while the store still holds the unmarked session saved by
  // hold(). A needless second save would therefore turn the stored flag to true and be noticed
  // below.
  marked.registered = true;
  *state->session.lock_blocking() = marked;
  svc.reply_graphql("RegisterLauncherSession", std::string(registered_reply));
  register_session();
  EXPECT_EQ(held(), marked);
  EXPECT_FALSE(session_store::load().registered) << "the store was written again";
}

}  // namespace

// The service API client against a loopback fake of the service: wire forms,
// the mapping of every failure to ApiError, and the replies it reads.

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/error.hpp"
#include "api/operations.hpp"
#include "core/endpoints.hpp"
#include "logging/capture.hpp"
#include "net/name_lookup.hpp"
#include "runtime/runtime.hpp"
#include "test-support/fake_service.hpp"

namespace api = orvane::api;
using api::ApiError;
using Kind = ApiError::Kind;
using test_support::FakeService;
using test_support::HttpResponse;

namespace {

// Builds an error entry by writing its JSON and reading it back with the record reader that
// replies go through. The message is encoded, so quotes in it are fine; extensions_json is pasted
// in raw and must be valid JSON. Left empty, the entry has no extensions key at all.
boundary::GraphQlError entry(std::string message, std::string extensions_json = "") {
  std::string text = R"({"message":)" + *records::to_text(message);
  if (!extensions_json.empty()) text += R"(,"extensions":)" + extensions_json;
  text += "}";
  auto e = records::from_text<boundary::GraphQlError>(text);
  EXPECT_TRUE(e.has_value()) << text;
  return *e;
}

// Gives each test its own runtime and fake service, so routes and recorded calls do not carry over
// from one test to the next.
class ApiClientTest : public ::testing::Test {
 protected:
  runtime::Runtime rt{2};
  FakeService svc;

  // Carries a bearer token by default; pass std::nullopt for a client that sends none.
  api::ApiClient client(std::optional<std::string> token = "tok-1") {
    auto c = api::ApiClient::create(rt.executor(), svc.base_url(), std::move(token));
    EXPECT_TRUE(c.has_value());
    return std::move(*c);
  }
  // Blocks the test thread until the reply is in. launcher_me gets a copy of the client, so one
  // client can serve several calls in a test.
  std::expected<boundary::LauncherMeData, ApiError> me(const api::ApiClient& c) {
    return rt.block_on(api::launcher_me(c));
  }
};

}  // namespace

TEST(ApiErrorTest, FromStatus) {
  struct Case {
    int status;
    std::string body;
    Kind kind;
    std::string message;
  };
  // The rows cover the edges of the mapping. A 401 stays Unauthenticated even with
  // "account_banned" in its body, as the account codes are looked for only on a 403. When both
  // codes are present, banned wins although deleted comes first. A blank 403 is Forbidden, while
  // markup, a bare line and a cut-off object are Other with the proxy text.
  const std::vector<Case> cases = {
      {502, "", Kind::Unavailable, "Could not reach the launcher API: 502 Bad Gateway: "},
      {503, "  down \n", Kind::Unavailable, "Could not reach the launcher API: 503 Service Unavailable: down"},
      {599, "x", Kind::Unavailable, "Could not reach the launcher API: 599 <unknown status code>: x"},
      {404, "nope", Kind::Other, "404 Not Found: nope"},
      {401, "account_banned", Kind::Unauthenticated, "The session is no longer valid"},
      {403, "account_deleted then account_banned", Kind::Forbidden,
       "This account is not allowed to use the API (account_banned)"},
      {403, R"({"error":"account_deleted"})", Kind::Forbidden,
       "This account is not allowed to use the API (account_deleted)"},
      {403, " \n\t ", Kind::Forbidden, "This account is not allowed to use the API (forbidden)"},
      {403, R"( {"reason":"region locked"} )", Kind::Forbidden,
       R"(This account is not allowed to use the API ({"reason":"region locked"}))"},
      {403, "<!doctype html><title>Forbidden</title><p>Access denied by policy 7</p>", Kind::Other,
       std::string(api::proxy_refusal)},
      {403, "  region locked ", Kind::Other, std::string(api::proxy_refusal)},
      {403, R"({"reason":"cut short)", Kind::Other, std::string(api::proxy_refusal)},
  };
  for (const auto& c : cases) {
    ApiError e = ApiError::from_status(c.status, c.body);
    EXPECT_EQ(e.kind(), c.kind) << c.status << " " << c.body;
    EXPECT_EQ(e.message(), c.message);
  }
}

TEST(ApiErrorTest, LongBodiesAreCutToTwoHundredCharacters) {
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xC3\xA9";  // é, two bytes
  const std::string refusal = R"({"reason":")" + wide + R"("})";
  ApiError forbidden = ApiError::from_status(403, refusal);
  ASSERT_TRUE(forbidden.reason());
  // The refusal opens with 11 one-byte characters, {"reason":" , which leaves 189 of the 200 for é
  // at two bytes each: 11 + 378 = 389 bytes. A limit counted in bytes would give 200. The whole
  // body is checked as JSON before the cut, so the shortened reason need not be valid JSON itself.
  EXPECT_EQ(forbidden.reason()->size(), 11u + 189 * 2);
  EXPECT_EQ(*forbidden.reason(), refusal.substr(0, 11 + 189 * 2));

  ApiError other = ApiError::from_status(418, std::string(300, 'a'));
  // The limit applies to the body alone; the status and phrase come on top of the 200 characters.
  EXPECT_EQ(other.text(), "418 I'm a teapot: " + std::string(200, 'a'));
}

TEST(ApiErrorTest, FromGraphqlErrors) {
  const std::string op = "identity.me";
  // The ban stands first in the list, yet the later UNAUTHENTICATED entry decides, and the ban's
  // reason is dropped.
  auto unauth = ApiError::from_graphql_errors(op, {entry("no", R"({"code":"FORBIDDEN","reason":"account_banned"})"),
                                                   entry("x", R"({"code":"UNAUTHENTICATED"})")});
  EXPECT_EQ(unauth, ApiError::unauthenticated());

  // FORBIDDEN wins over an earlier SERVICE_UNAVAILABLE. With no reason given, the word "forbidden"
  // takes its place.
  auto forbidden = ApiError::from_graphql_errors(
      op, {entry("busy", R"({"code":"SERVICE_UNAVAILABLE"})"), entry("no", R"({"code":"FORBIDDEN"})")});
  EXPECT_EQ(forbidden, ApiError::forbidden("forbidden"));

  auto unavailable = ApiError::from_graphql_errors(op, {entry("busy", R"({"code":"SERVICE_UNAVAILABLE"})")});
  // Two formats are nested here: busy_format makes "identity.me: busy (service_unavailable)", with
  // the fallback reason, and message() then adds the unreachable prefix.
  EXPECT_EQ(unavailable.message(), "Could not reach the launcher API: identity.me: busy (service_unavailable)");

  // A code outside the three known ones gives Rejected. The reason and message come from the first
  // entry; the code itself is not kept, and "second" is lost.
  auto rejected = ApiError::from_graphql_errors(
      op, {entry("Invalid login code", R"({"code":"BAD_USER_INPUT","reason":"code_expired"})"), entry("second")});
  EXPECT_EQ(rejected, ApiError::rejected("code_expired", "Invalid login code"));
  EXPECT_EQ(rejected.message(), "Invalid login code");
  EXPECT_EQ(rejected.debug(), R"(Rejected { reason: Some("code_expired"), message: "Invalid login code" })");

  // Codes count only as exact JSON strings.
  for (const char* ext : {R"({"code":401})", R"({"code":"unauthenticated"})", R"({})"}) {
    // A number, a lower-case spelling and a missing code all fall through the three passes to
    // Rejected, without a reason.
    auto e = ApiError::from_graphql_errors(op, {entry("m", ext)});
    EXPECT_EQ(e, ApiError::rejected(std::nullopt, "m")) << ext;
  }

  // An empty list must be answered before the first entry is taken, since there is none to take.
  EXPECT_EQ(ApiError::from_graphql_errors(op, {}).message(), "identity.me: the api answered with an empty error list");
}

TEST(ApiErrorTest, DisplayAndDiagnosticForms) {
  EXPECT_EQ(ApiError::unauthenticated().debug(), "Unauthenticated");
  EXPECT_EQ(ApiError::forbidden("account_banned").debug(), R"(Forbidden { reason: "account_banned" })");
  EXPECT_EQ(ApiError::unavailable("x").debug(), R"(Unavailable("x"))");
  // An absent reason prints as a bare None, so it cannot be mistaken for the quoted text
  // Some("None").
  EXPECT_EQ(ApiError::rejected(std::nullopt, "m").debug(), R"(Rejected { reason: None, message: "m" })");
  EXPECT_EQ(ApiError::other("o").debug(), R"(Other("o"))");
  EXPECT_EQ(ApiError::other("o").message(), "o");
  // The transport error's own text follows the operation label; its kind, connect, does not show
  // in the message.
  EXPECT_EQ(ApiError::from_transport("identity.me", net::Error(net::ErrorKind::connect, "refused")).message(),
            "Could not reach the launcher API: identity.me: refused");
}

TEST(ApiErrorTest, ParseExpiresAt) {
  // Midnight at +01:00 is 23:00 UTC of the day before, so the result is 3600 less than 1893456000,
  // which is midnight UTC.
  EXPECT_EQ(api::parse_expires_at("op", "2030-01-01T00:00:00+01:00"), 1893452400);
  // The fraction is dropped, not rounded: .999 stays in the same second.
  EXPECT_EQ(api::parse_expires_at("op", "2030-01-01T00:00:00.999Z"), 1893456000);
  auto bad = api::parse_expires_at("identity.createChildSession", "tomorrow \"noon\"");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), Kind::Other);
  // Only the start is compared, because the date parser's own wording follows. The rejected text
  // appears quoted, with its inner quotes escaped.
  EXPECT_TRUE(
      bad.error().text().starts_with(R"(identity.createChildSession: unreadable expires_at "tomorrow \"noon\"": )"))
      << bad.error().text();
}

TEST(ApiClientBuild, TrailingSlashesAreRemoved) {
  runtime::Runtime rt{1};
  // Both slashes go, not just one. Request paths begin with "/" themselves, so one left over would
  // double it.
  EXPECT_EQ(api::ApiClient::create(rt.executor(), "https://api.example//", std::nullopt)->base_url(),
            "https://api.example");
  // A base made only of slashes shrinks to an empty string, and creation still succeeds.
  EXPECT_EQ(api::ApiClient::create(rt.executor(), "///", std::nullopt)->base_url(), "");
}

TEST_F(ApiClientTest, LauncherMeSendsTheExactBodyWithTheBearerToken) {
  // The reply mixes in what the reader has to tolerate: a null badge, no tags, an unknown field in
  // the profile and an extra top-level key.
  svc.reply_graphql("LauncherMe", R"({"data":{"identity":{"me":{"id":"u1","username":"ana","badges":["a",null,"b"],
      "staff":false,"has_access":true,"extra":1}}},"extensions":{"cost":1}})");
  auto c = client();
  auto reply = me(c);
  ASSERT_TRUE(reply) << reply.error().message();
  ASSERT_TRUE(reply->identity.me);
  EXPECT_EQ(reply->identity.me->id, "u1");
  EXPECT_EQ(api::profile_list(reply->identity.me->badges), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(api::profile_list(reply->identity.me->tags).empty());

  // Pins the document to the byte, since it is sent as written; a lost blank or line break changes
  // the length.
  EXPECT_EQ(api::documents::launcher_me.size(), 155u);
  // The whole body is compared as text, so key order counts as well: variables, query,
  // operationName. An operation without variables sends null and does not leave the key out.
  const std::string expected =
      R"({"variables":null,"query":"query LauncherMe {\n  identity {\n    me {\n      id\n      username\n      name\n)"
      R"(      picture\n      badges\n      tags\n      staff\n      has_access\n    }\n  }\n}\n","operationName":"LauncherMe"})";
  auto calls = svc.graphql_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].body, expected);
  EXPECT_EQ(calls[0].authorization, "Bearer tok-1");
  EXPECT_EQ(calls[0].request.header("User-Agent"), "orvane-launcher/0.6.37");
  EXPECT_EQ(calls[0].request.header("Content-Type"), "application/json");
}

// A length catches an added or lost byte, but not one swapped for another. An intended edit of a
// document has to update its number here.
TEST_F(ApiClientTest, DocumentLengths) {
  EXPECT_EQ(api::documents::logout.size(), 48u);
  EXPECT_EQ(api::documents::redeem_login_code.size(), 269u);
  EXPECT_EQ(api::documents::create_child_session.size(), 154u);
  EXPECT_EQ(api::documents::register_launcher_session.size(), 130u);
  EXPECT_EQ(api::documents::redeem_entitlement_code.size(), 159u);
}

TEST_F(ApiClientTest, RepliesMapToErrors) {
  auto c = client();
  struct Case {
    std::string name;
    HttpResponse reply;
    std::string message;
  };
  // Messages are compared by their start, because decoding errors go on with the parser's wording.
  // The rows show the order in read_graphql_reply: a non-empty error list wins even over usable
  // data, while an empty one is ignored and the missing data is reported.
  const std::vector<Case> cases = {
      {"502 empty", HttpResponse::text("", 502), "Could not reach the launcher API: 502 Bad Gateway: "},
      {"401", HttpResponse::json(R"({"errors":[]})", 401), "The session is no longer valid"},
      {"no data", HttpResponse::json("{}"), "identity.me: the api returned no data"},
      {"null data", HttpResponse::json(R"({"data":null,"errors":[]})"), "identity.me: the api returned no data"},
      {"errors win over data",
       HttpResponse::json(
           R"({"data":{"identity":{"me":null}},"errors":[{"message":"no","extensions":{"code":"FORBIDDEN","reason":"account_banned"}}]})"),
       "This account is not allowed to use the API (account_banned)"},
      {"unauthenticated anywhere",
       HttpResponse::json(
           R"({"errors":[{"message":"a","extensions":{"code":"FORBIDDEN"}},{"message":"b","extensions":{"code":"UNAUTHENTICATED"}}]})"),
       "The session is no longer valid"},
      {"me lacks staff", HttpResponse::json(R"({"data":{"identity":{"me":{"id":"u","has_access":true}}}})"),
       "identity.me: could not decode the response: missing field `staff`"},
      {"not json", HttpResponse::json("<html>"), "identity.me: could not decode the response: "},
  };
  for (const auto& k : cases) {
    // The handler holds its own copy of the reply, so it does not depend on the loop variable.
    svc.on_graphql("LauncherMe", [r = k.reply](const auto&) { return r; });
    auto reply = me(c);
    ASSERT_FALSE(reply) << k.name;
    EXPECT_TRUE(reply.error().message().starts_with(k.message)) << k.name << ": " << reply.error().message();
  }

  // A null profile is a valid answer: the call succeeds and only `me` is empty. Callers must check
  // for it before they read the profile.
  svc.reply_graphql("LauncherMe", R"({"data":{"identity":{"me":null}},"errors":[]})");
  auto ok = me(c);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_FALSE(ok->identity.me);
}

TEST_F(ApiClientTest, UnreachableServiceIsUnavailable) {
  std::string dead;
  {
    // The fake lives only in this block. Its address is kept after it is gone, so nothing listens
    // there and the connection is refused.
    FakeService gone;
    dead = gone.base_url();
  }
  auto c = api::ApiClient::create(rt.executor(), dead, std::nullopt);
  ASSERT_TRUE(c);
  auto reply = me(*c);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind(), Kind::Unavailable);
  // The compared text stops at the opening bracket, where the underlying cause begins.
  EXPECT_TRUE(reply.error().message().starts_with(
      "Could not reach the launcher API: identity.me: Can't reach the service: it refused the connection. Check "
      "your connection or proxy ("))
      << reply.error().message();
}

// A GET that never reached the service (here its name not looked up, twice)
// is sent again after the back-off, each wait logged in words; a GraphQL
// operation, the user's own action, is answered at once in the same words.
TEST_F(ApiClientTest, AServiceWhoseNameResolvesLateIsWaitedForByReads) {
  svc.reply_rest("GET", "/v1/client/library", R"([{"id":"g1"}])");
  std::string base = svc.base_url();
  // Swaps the 9 characters of the loopback address for a host name and keeps the port, so the
  // request has to look a name up first.
  base.replace(base.find("127.0.0.1"), 9, "late.localhost");
  auto c = api::ApiClient::create(rt.executor(), base, "tok-1");
  ASSERT_TRUE(c);
  std::atomic<int> lookups{0};
  // The counter rises only for this host, as && stops at any other. The first two lookups see 0
  // and 1 and fail; the third sees 2 and goes through. It is atomic because lookups may run on the
  // runtime's threads.
  net::fail_name_lookups([&](std::string_view host) { return host == "late.localhost" && lookups++ < 2; });
  logging::LogCapture logs;
  auto games = rt.block_on(api::get_library(*c));
  EXPECT_TRUE(games) << games.error().message();
  // Two failed lookups and the one that worked, which matches the two waits logged below.
  EXPECT_EQ(lookups, 3);
  const auto waits = logs.find("service request failed; trying again");
  ASSERT_EQ(waits.size(), 2u);
  for (const auto& w : waits) {
    EXPECT_EQ(w.field("op"), "GET /v1/client/library");
    EXPECT_TRUE(w.field("notice")->starts_with(
        "Can't reach the service: its name could not be looked up. Check your connection; retrying in "))
        << *w.field("notice");
  }

  // With the counter back at 0 the next two lookups would fail again. The GraphQL call makes just
  // one, which shows that it was not repeated.
  lookups = 0;
  auto who = me(*c);
  // The hook refers to the local counter, so it is taken off once the last call is done.
  net::fail_name_lookups({});
  ASSERT_FALSE(who);
  EXPECT_EQ(lookups, 1);
  EXPECT_TRUE(
      who.error().message().starts_with("Could not reach the launcher API: identity.me: Can't reach the "
                                        "service: its name could not be looked up. Check your connection ("))
      << who.error().message();
}

TEST_F(ApiClientTest, SignInCallCarriesNoToken) {
  svc.reply_graphql("RedeemLoginCode", R"({"data":{"identity":{"redeemLoginCode":{"session_token":"s",
      "expires_at":"2030-01-01T00:00:00Z","user":{"id":"u"}}}}})");
  auto c = client(std::nullopt);
  // The last device value is left unset and must go out as "hardware":null, not be dropped from
  // the body.
  boundary::RedeemLoginCodeVariables vars{"code-1", "state-1", {"desk", "windows", std::nullopt}};
  auto reply = rt.block_on(api::redeem_login_code(c, vars));
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(reply->identity.redeem_login_code.session_token, "s");
  // The user in this reply has only an id; a missing username is read as absent and does not fail
  // the sign-in.
  EXPECT_FALSE(reply->identity.redeem_login_code.user.username);
  auto calls = svc.graphql_calls();
  ASSERT_EQ(calls.size(), 1u);
  // Without a token the Authorization header is missing altogether, not sent empty.
  EXPECT_FALSE(calls[0].authorization);
  EXPECT_TRUE(calls[0].body.starts_with(
      R"({"variables":{"code":"code-1","state":"state-1","device":{"label":"desk","os":"windows","hardware":null}},)"))
      << calls[0].body;
}

TEST_F(ApiClientTest, LogoutReplyIsReadLeniently) {
  auto c = client();
  // True, null and a missing field all have to count as a successful logout.
  for (const char* body : {R"({"data":{"identity":{"logout":true}}})", R"({"data":{"identity":{"logout":null}}})",
                           R"({"data":{"identity":{}}})"}) {
    svc.reply_graphql("Logout", body);
    auto reply = rt.block_on(api::logout(c));
    EXPECT_TRUE(reply) << body << ": " << reply.error().message();
  }
}

TEST_F(ApiClientTest, EntitlementRedemptionKeepsUnknownKinds) {
  svc.reply_graphql(
      "RedeemEntitlementCode",
      R"({"data":{"distribution":{"redeemEntitlementCode":{"kind":"bundle","game_id":"g","depot_id":null}}}})");
  auto c = client();
  auto reply = rt.block_on(api::redeem_entitlement_code(c, {"ABC-123"}));
  ASSERT_TRUE(reply) << reply.error().message();
  const auto& r = reply->distribution.redeem_entitlement_code;
  EXPECT_EQ(r.game_id, "g");
  EXPECT_FALSE(r.depot_id);
  // The kind is written back as JSON to show that the value came through as sent; the quotes are
  // part of the expected text.
  EXPECT_EQ(records::to_text(r.kind).value_or(""), R"("bundle")");
}

TEST_F(ApiClientTest, RestReads) {
  svc.reply_rest("GET", "/v1/client/library", R"([{"id":"g1"}])");
  svc.server().route_prefix("GET", "/v1/client/branches/", [](const test_support::HttpRequest&) {
    // The entry has no `access` field on purpose, so that the branches read below fails in
    // decoding.
    return HttpResponse::json(R"([{"branch":"main","build_version":"1.0","description":null}])");
  });
  auto c = client();

  auto games = rt.block_on(api::get_library(c));
  ASSERT_TRUE(games) << games.error().message();
  ASSERT_EQ(games->size(), 1u);
  EXPECT_EQ((*games)[0].id, "g1");
  EXPECT_FALSE((*games)[0].display_name);

  // One incomplete entry fails the whole read. The request was still recorded, so its target and
  // headers can be checked afterwards.
  auto branches = rt.block_on(api::list_branches(c, "my game/1é"));
  ASSERT_FALSE(branches);
  EXPECT_EQ(branches.error().kind(), Kind::Other);
  EXPECT_TRUE(branches.error().message().starts_with(
      "GET /v1/client/branches: could not decode the response: missing field `access`"))
      << branches.error().message();

  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The blank becomes "+", the slash %2F, and é its two UTF-8 bytes, %C3%A9.
  EXPECT_EQ(reqs[1].target, "/v1/client/branches/my+game%2F1%C3%A9");
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(reqs[1].body, "");
}

TEST_F(ApiClientTest, RestStatusesMapLikeGraphql) {
  svc.reply_rest("GET", "/v1/client/library", "", 401);
  auto c = client();
  auto games = rt.block_on(api::get_library(c));
  ASSERT_FALSE(games);
  // Equality covers kind, reason and text, so the REST read must give exactly what a GraphQL call
  // gives for a 401.
  EXPECT_EQ(games.error(), ApiError::unauthenticated());
}

TEST(ApiUrls, OneFormSerializer) {
  // The four marks * - . _ stay as they are, but "~" is encoded, unlike in common URL path
  // encoding. A literal "+" becomes %2B, since a bare one stands for a blank.
  EXPECT_EQ(api::url_component("a b*-._~/?&=+"), "a+b*-._%7E%2F%3F%26%3D%2B");
  EXPECT_EQ(api::manifest_path("g 1", "beta/x"), "/v1/client/manifest/g+1?branch=beta%2Fx");
  EXPECT_EQ(api::url_component("k-launcher://auth"), "k-launcher%3A%2F%2Fauth");
}

TEST_F(ApiClientTest, ExchangeIsLoggedWithoutTheToken) {
  svc.reply_graphql("Logout", R"({"data":{"identity":{"logout":true}}})");
  // Set up before the client is built, so that events from its creation are searched for the token
  // too.
  logging::LogCapture logs;
  auto c = client("secret-token-9");
  ASSERT_TRUE(rt.block_on(api::logout(c)));
  const std::string url = svc.base_url() + "/graphql";
  auto sent = logs.find("POST /graphql");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "orvane_launcher_lib::api");
  EXPECT_EQ(sent[0].field("url"), url);
  EXPECT_EQ(sent[0].field("op"), "identity.logout");
  auto answered = logs.find("POST /graphql response");
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0].field("status"), "200");
  // Goes through every captured event, message and field values alike, and not just the two
  // exchange lines checked above.
  for (const auto& e : logs.events()) {
    EXPECT_EQ(e.message.find("secret-token-9"), std::string::npos);
    for (const auto& [k, v] : e.fields) EXPECT_EQ(v.find("secret-token-9"), std::string::npos) << k;
  }
}

TEST_F(ApiClientTest, ClientForUsesTheEndpointInForce) {
  orvane::config::ApiConfig api_config;
  // The added slash shows that client_for trims the configured address just as create does.
  api_config.base_url = svc.base_url() + "/";
  const orvane::core::ApiEndpoints endpoints(api_config);
  // Token before executor selects the overload that takes an executor; the other one takes the
  // runtime as its second argument.
  auto c = api::client_for(endpoints, std::string("t"), rt.executor());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->base_url(), svc.base_url());
  EXPECT_EQ(c->token(), "t");
}

// Redeeming an entitlement code against a loopback service.
#include "library/redeem.hpp"

#include <gtest/gtest.h>

#include "api/operations.hpp"
#include "app-test-support/shell_fixture.hpp"
#include "auth/context.hpp"
#include "auth/session.hpp"
#include "orvane-launcher-core/hardware.hpp"
#include "records/records.hpp"

namespace {

namespace core = orvane_launcher_core::session;

// Runs the real coroutine to its end on the fixture's runtime; the canned replies and the recorded
// calls both belong to `svc`.
struct Redeem : app_test::ModuleFixture {
  orvane::auth::AuthContext auth() {
    return {state->session,  state->api_endpoints,
            state->events(), *rt,
            *state->clock,   orvane_launcher_core::hardware::HardwareIdCache::process()};
  }
  void sign_in() {
    core::Session s;
    s.schema = core::current_schema;
    s.token = "ovs_redeem-token";
    s.user_handle = "ada";
    // A failed save returns from the helper here, so the in-memory session is set only after the
    // stored one.
    ASSERT_TRUE(core::save(s));
    *state->session.lock_blocking() = s;
  }
  bool signed_in() { return core::is_signed_in(*state->session.lock_blocking()); }
  // The page's JSON, or "error: " and the text.
  std::string redeem(std::string code) {
    auto r = rt->block_on(orvane::library::redeem::redeem_entitlement_code(auth(), std::move(code)));
    return r ? records::to_text(*r).value() : "error: " + r.error();
  }
  void grant(std::string_view object) {
    // Doubled braces are format escapes. With `X` as the object the reply is
    // {"data":{"distribution":{"redeemEntitlementCode":X}}}.
    svc.reply_graphql("RedeemEntitlementCode",
                      fmt::format(R"({{"data":{{"distribution":{{"redeemEntitlementCode":{}}}}}}})", object));
  }
};

TEST_F(Redeem, BlankOrSignedOutSendsNothing) {
  // With a good reply in place, a request sent by mistake would succeed and show up in the
  // recorded calls.
  grant(R"({"kind":"game","game_id":"g","depot_id":null})");
  // U+3000 lies outside ASCII, so this fails if trimming knows only ASCII blanks. The user is
  // signed out here too, which pins the order: the blank code is reported before the missing
  // sign-in.
  EXPECT_EQ(redeem(" \u3000\n"), "error: Enter a code to redeem.");
  EXPECT_EQ(redeem("CODE-1"), "error: Sign in to redeem a code.");
  sign_in();
  EXPECT_EQ(redeem("\t "), "error: Enter a code to redeem.");
  EXPECT_TRUE(svc.graphql_calls().empty());
}

TEST_F(Redeem, SendsTheTrimmedCodeAndPassesTheGrantOn) {
  sign_in();
  struct Case {
    std::string object;
    std::string result;
  };
  // The last object leaves `depot_id` out and still expects an explicit null in the page's JSON.
  const Case cases[] = {
      {R"({"kind":"game","game_id":"g1","depot_id":null})", R"({"kind":"game","game_id":"g1","depot_id":null})"},
      {R"({"kind":"depot","game_id":"g1","depot_id":"d7"})", R"({"kind":"depot","game_id":"g1","depot_id":"d7"})"},
      {R"({"kind":"bundle","game_id":"g2"})", R"({"kind":"bundle","game_id":"g2","depot_id":null})"},
  };
  for (const auto& c : cases) {
    grant(c.object);
    // U+00A0 at the end is also outside ASCII, and the inner hyphen has to survive the trimming.
    EXPECT_EQ(redeem("\n  AB12-CD34 \u00A0"), c.result);
  }
  const auto calls = svc.graphql_calls();
  // One call per case, which also shows that a redeem isn't repeated.
  ASSERT_EQ(calls.size(), std::size(cases));
  const std::string body =
      fmt::format(R"({{"variables":{{"code":"AB12-CD34"}},"query":{},"operationName":"RedeemEntitlementCode"}})",
                  records::to_text(std::string(orvane::api::documents::redeem_entitlement_code)).value());
  // Compared as whole text, so the order of the JSON keys counts as well.
  EXPECT_EQ(calls[0].body, body);
  EXPECT_EQ(calls[0].authorization, "Bearer ovs_redeem-token");
}

TEST_F(Redeem, ServiceRefusals) {
  sign_in();
  // A reply with neither data nor an error message is a plain failure: the user stays signed in
  // and no event goes out.
  svc.reply_graphql("RedeemEntitlementCode", R"({"errors":[]})");
  EXPECT_EQ(redeem("C"), "error: distribution.redeemEntitlementCode: the api returned no data");
  EXPECT_TRUE(signed_in());
  EXPECT_TRUE(events("session-changed").empty());

  // The 401 ends the session as well: it is cleared, and the page hears of it through exactly one
  // event.
  svc.reply_graphql("RedeemEntitlementCode", R"({"errors":[{"message":"unauthenticated"}]})", 401);
  EXPECT_EQ(redeem("C"), "error: The session is no longer valid");
  EXPECT_FALSE(signed_in());
  const auto changes = events("session-changed");
  // Must stop the test on a mismatch, since the next line indexes the first event.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_NE(changes[0].find(R"("reason":"expired")"), std::string::npos) << changes[0];
}

}  // namespace

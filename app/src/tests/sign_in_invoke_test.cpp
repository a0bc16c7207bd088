// A whole sign-in as the user makes it, through the back end without a
// window: the page asks for the sign-in page, the browser comes back with a
// link of the launcher's scheme, and the page then sees the signed-in user.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "records/records.hpp"
#include "test-support/conversation.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/temp_env.hpp"

namespace {

bool is_answer(const std::string& line, int id) { return line.starts_with(fmt::format(R"({{"id":{},)", id)); }

TEST(SignInThroughInvoke, CallbackLinkSignsTheUserIn) {
  test_support::TempEnv env;
  env.set("ORVANE_CREDENTIAL_STORE", "file");
  test_support::FakeService svc;
  env.set("TOLMEK__API__BASE_URL", svc.base_url());
  svc.reply_graphql("RedeemLoginCode", R"({"data":{"identity":{"redeemLoginCode":{"session_token":"ovs_fresh-token",
    "expires_at":"2030-01-01T00:00:00Z","user":{"id":"u-1","username":"ada"}}}}})");
  svc.reply_graphql("RegisterLauncherSession", R"({"data":{"identity":{"registerLauncherSession":true}}})");

  test_support::Conversation invoke({ORVANE_INVOKE_BIN});
  invoke.send(R"({"id":1,"cmd":"current_session"})");
  auto before = invoke.wait_for([](const std::string& l) { return is_answer(l, 1); });
  ASSERT_TRUE(before);
  EXPECT_EQ(*before, R"({"id":1,"ok":{"authenticated":false,"user_handle":null}})");

  invoke.send(R"({"id":2,"cmd":"begin_login"})");
  auto begun = invoke.wait_for([](const std::string& l) { return is_answer(l, 2); });
  ASSERT_TRUE(begun);
  auto page = records::parse(*begun);
  ASSERT_TRUE(page && page->find("ok") && page->find("ok")->find("state")) << *begun;
  const std::string state = page->find("ok")->find("state")->as_string();
  ASSERT_EQ(state.size(), 32u);

  invoke.send(fmt::format(R"({{"link":"k-launcher://auth?code=one-time-code&state={}"}})", state));
  auto finished = invoke.wait_for([](const std::string& l) { return l.starts_with(R"({"event":"login-finished")"); });
  ASSERT_TRUE(finished);
  EXPECT_EQ(*finished,
            R"({"event":"login-finished","payload":{"session":{"authenticated":true,"user_handle":"ada"},"error":null}})");

  invoke.send(R"({"id":3,"cmd":"current_session"})");
  auto after = invoke.wait_for([](const std::string& l) { return is_answer(l, 3); });
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, R"({"id":3,"ok":{"authenticated":true,"user_handle":"ada"}})");
  // Every sign-in registers the install's session; it ends before the harness does.
  EXPECT_TRUE(invoke.wait_for_error_text("registered this install's session with the api"));
  const auto run = invoke.finish();
  EXPECT_EQ(run.exit_code, 0) << run.err;

  // The code went to the service with the state it was issued for; neither
  // reached the log.
  bool redeemed = false;
  for (const auto& call : svc.graphql_calls()) {
    if (call.operation_name != "RedeemLoginCode") continue;
    redeemed = true;
    EXPECT_NE(call.body.find(R"("code":"one-time-code","state":")" + state + "\""), std::string::npos) << call.body;
    EXPECT_EQ(call.authorization, std::nullopt);
  }
  EXPECT_TRUE(redeemed);
  EXPECT_EQ(run.err.find("one-time-code"), std::string::npos);
  EXPECT_EQ(run.err.find(state), std::string::npos);
  EXPECT_EQ(run.err.find("ovs_fresh-token"), std::string::npos);
}

}  // namespace

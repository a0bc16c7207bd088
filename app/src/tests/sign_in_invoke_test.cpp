// A whole sign-in as the user makes it, through the back end without a
// window: the page asks for the sign-in page, the browser comes back with a
// link of the launcher's scheme, and the page then sees the signed-in user.
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "orvane-launcher-core/paths.hpp"
#include "orvane-launcher-core/session.hpp"
#include "platform/credential_store.hpp"
#include "records/records.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/temp_env.hpp"

namespace {

bool is_answer(const std::string& line, int id) { return line.starts_with(fmt::format(R"({{"id":{},)", id)); }

// The service's answers to a sign-in of "ada".
void reply_sign_in(test_support::FakeService& svc) {
  svc.reply_graphql("RedeemLoginCode", R"({"data":{"identity":{"redeemLoginCode":{"session_token":"ovs_fresh-token",
    "expires_at":"2030-01-01T00:00:00Z","user":{"id":"u-1","username":"ada"}}}}})");
  svc.reply_graphql("RegisterLauncherSession", R"({"data":{"identity":{"registerLauncherSession":true}}})");
}

// Asks for the sign-in page (command `id`) and comes back with the browser's
// link; returns the state the link carried, empty when the page gave none.
std::string sign_in(test_support::Conversation& invoke, int id) {
  invoke.send(fmt::format(R"({{"id":{},"cmd":"begin_login"}})", id));
  auto begun = invoke.wait_for([id](const std::string& l) { return is_answer(l, id); });
  if (!begun) return {};
  auto page = records::parse(*begun);
  if (!page || !page->find("ok") || !page->find("ok")->find("state")) {
    ADD_FAILURE() << *begun;
    return {};
  }
  std::string state = page->find("ok")->find("state")->as_string();
  invoke.send(fmt::format(R"({{"link":"k-launcher://auth?code=one-time-code&state={}"}})", state));
  return state;
}

constexpr std::string_view signed_in_ada =
    R"({"event":"login-finished","payload":{"session":{"authenticated":true,"user_handle":"ada"},"error":null}})";

TEST(SignInThroughInvoke, CallbackLinkSignsTheUserIn) {
  test_support::TempEnv env;
  env.set("ORVANE_CREDENTIAL_STORE", "file");
  test_support::FakeService svc;
  env.set("TOLMEK__API__BASE_URL", svc.base_url());
  reply_sign_in(svc);

  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  invoke.send(R"({"id":1,"cmd":"current_session"})");
  auto before = invoke.wait_for([](const std::string& l) { return is_answer(l, 1); });
  ASSERT_TRUE(before);
  EXPECT_EQ(*before, R"({"id":1,"ok":{"authenticated":false,"user_handle":null}})");

  const std::string state = sign_in(invoke, 2);
  ASSERT_EQ(state.size(), 32u);
  auto finished = invoke.wait_for([](const std::string& l) { return l.starts_with(R"({"event":"login-finished")"); });
  ASSERT_TRUE(finished);
  EXPECT_EQ(*finished, signed_in_ada);

  invoke.send(R"({"id":3,"cmd":"current_session"})");
  auto after = invoke.wait_for([](const std::string& l) { return is_answer(l, 3); });
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, R"({"id":3,"ok":{"authenticated":true,"user_handle":"ada"}})");
  // The one-time code was the back end's alone: the page can neither read
  // the link back nor have heard it in the deep-link event.
  invoke.send(R"({"id":4,"cmd":"plugin:deep-link|get_current"})");
  auto current = invoke.wait_for([](const std::string& l) { return is_answer(l, 4); });
  ASSERT_TRUE(current);
  EXPECT_EQ(*current, R"({"id":4,"ok":null})");
  // Every sign-in registers the install's session; it ends before the harness does.
  EXPECT_TRUE(invoke.wait_for_error_text("registered this install's session with the api"));
  const auto run = invoke.finish();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  for (const auto& line : invoke.lines()) EXPECT_EQ(line.find("one-time-code"), std::string::npos) << line;
  EXPECT_EQ(run.out.find("one-time-code"), std::string::npos) << run.out;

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

// The session kept in the Secret Service brings the user back signed in on
// the next start. Runs on the private keyring of the CTest test
// app.SignInUnderKeyring, never on the keyring of the desktop it runs in.
TEST(SignInThroughKeyring, SurvivesARestart) {
  if (!std::getenv("ORVANE_REQUIRE_SECRET_SERVICE"))
    GTEST_SKIP() << "needs the private keyring that app.SignInUnderKeyring starts";
  auto keyring = platform::open_secret_service_store();
  ASSERT_TRUE(keyring) << keyring.error().message();
  test_support::TempEnv env;
  test_support::FakeService svc;
  env.set("TOLMEK__API__BASE_URL", svc.base_url());
  reply_sign_in(svc);
  const platform::CredentialKey entry{std::string(orvane_launcher_core::session::service_name),
                                      orvane_launcher_core::session::account_for_base_url(svc.base_url())};

  {
    test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
    ASSERT_FALSE(sign_in(invoke, 1).empty());
    auto finished = invoke.wait_for([](const std::string& l) { return l.starts_with(R"({"event":"login-finished")"); });
    ASSERT_TRUE(finished);
    EXPECT_EQ(*finished, signed_in_ada);
    EXPECT_TRUE(invoke.wait_for_error_text("registered this install's session with the api"));
    const auto run = invoke.finish();
    EXPECT_EQ(run.exit_code, 0) << run.err;
  }
  // The session went to the keyring, not to the file store beside it.
  auto stored = (*keyring)->read(entry);
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_NE(stored->find("ovs_fresh-token"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(platform::credential_file_path(orvane_launcher_core::paths::user_data_dir())));

  test_support::Conversation restarted({test_support::program_path("orvane-invoke")});
  restarted.send(R"({"id":1,"cmd":"current_session"})");
  auto after = restarted.wait_for([](const std::string& l) { return is_answer(l, 1); });
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, R"({"id":1,"ok":{"authenticated":true,"user_handle":"ada"}})");
  const auto run = restarted.finish();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err.find("ovs_fresh-token"), std::string::npos);
  EXPECT_TRUE((*keyring)->remove(entry));
}

}  // namespace

// Browser sign-in: the page commands through the dispatcher, the callbacks
// the deep-link router starts, against a loopback service with the file
// credential store.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "auth/login.hpp"
#include "auth_fixture.hpp"
#include "records/records.hpp"

namespace {

namespace auth = orvane::auth;
using auth_test::AuthFixture;

constexpr std::string_view generic_error =
    "Something went wrong on our end. Please try again. Please try again. Contact support if this keeps happening.";

std::string expected_url(std::string_view page, std::string_view state) {
  return fmt::format("{}?client=desktop&state={}&redirect=k-launcher%3A%2F%2Fauth&callback=code", page, state);
}

std::string finished(bool authenticated, std::string_view user, std::string_view error) {
  const std::string handle = user.empty() ? "null" : fmt::format(R"("{}")", user);
  const std::string err = error.empty() ? "null" : fmt::format(R"("{}")", error);
  return fmt::format(R"({{"session":{{"authenticated":{},"user_handle":{}}},"error":{}}})", authenticated, handle, err);
}

struct Login : AuthFixture {
  boundary::LoginPageState begin() {
    auto reply = invoke("begin_login");
    EXPECT_TRUE(reply.ok) << reply.json;
    auto page = records::from_text<boundary::LoginPageState>(reply.json);
    EXPECT_TRUE(page) << reply.json;
    return page ? *page : boundary::LoginPageState{};
  }
  std::optional<std::string> pending() { return *state->pending_login->lock_blocking(); }
};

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
  EXPECT_EQ(logged[0].field("url"), expected_url(sign_in_page, "<redacted>"));
  expect_never_logged(page.state);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(Login, StateTokensAreFreshAlphanumerics) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string token = begin().state;
    EXPECT_EQ(token.size(), 32u);
    EXPECT_TRUE(std::all_of(token.begin(), token.end(), [](unsigned char c) { return std::isalnum(c) != 0; }))
        << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST_F(Login, UnreadableCallbackEndsTheAttemptWithTheGenericError) {
  sign_in();
  begin();
  run(auth::fail_login(*app));
  EXPECT_FALSE(pending());
  auto done = events("login-finished");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].second, finished(true, "ada", generic_error));
  EXPECT_EQ(badge_resets(), 1u);

  // Nothing in flight any more: dropped with a warning only.
  run(auth::fail_login(*app));
  EXPECT_EQ(events("login-finished").size(), 1u);
  auto dropped = logs.find("dropping unreadable auth callback: no sign-in is in progress");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].level, logging::Level::warn);
}

TEST_F(Login, CancelForgetsTheAttempt) {
  begin();
  auto reply = invoke("cancel_login");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, "null");
  EXPECT_FALSE(pending());
  run(auth::fail_login(*app));
  EXPECT_TRUE(events("login-finished").empty());
  EXPECT_EQ(logs.find("dropping unreadable auth callback: no sign-in is in progress").size(), 1u);
}

}  // namespace

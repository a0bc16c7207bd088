#include "auth/login.hpp"

#include <sodium.h>

#include <optional>
#include <utility>

#include "api/client.hpp"
#include "api/operations.hpp"
#include "app_state.hpp"
#include "auth/events.hpp"
#include "orvane-launcher-core/hardware.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "shell/shell.hpp"

namespace orvane::auth {

namespace {

namespace hw = orvane_launcher_core::hardware;

constexpr std::string_view link_expired =
    "The sign-in link expired. Please try again. Contact support if this keeps happening.";
constexpr std::string_view generic_error =
    "Something went wrong on our end. Please try again. Please try again. Contact support if this keeps happening.";

constexpr std::size_t state_token_length = 32;
constexpr std::string_view state_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
static_assert(state_alphabet.size() == 62);

// Each character uniform over the alphabet, from the OS-seeded generator.
std::string new_state_token() {
  // Safe to call more than once and from several threads.
  static const int ready = sodium_init();
  (void)ready;
  std::string token(state_token_length, '\0');
  for (char& c : token) c = state_alphabet[randombytes_uniform(static_cast<std::uint32_t>(state_alphabet.size()))];
  return token;
}

// The sign-in URL with an already encoded state value.
std::string sign_in_url(std::string_view sign_in_page, std::string_view encoded_state) {
  std::string url(sign_in_page);
  url += "?client=desktop&state=";
  url += encoded_state;
  url += "&redirect=";
  url += api::url_component("k-launcher://auth");
  url += "&callback=code";
  return url;
}

// The attempt in flight, taken out: absent afterwards whatever follows.
boost::asio::awaitable<std::optional<std::string>> take_pending(AppState& state) {
  auto lock = state.pending_login->lock();
  auto pending = co_await std::move(lock);
  co_return std::exchange(*pending, std::nullopt);
}

boost::asio::awaitable<boundary::SessionSummary> current_summary(AppState& state) {
  auto lock = state.session->lock();
  auto session = co_await std::move(lock);
  co_return summary_of(*session);
}

}  // namespace

std::string auth_url(std::string_view sign_in_page, std::string_view state) {
  return sign_in_url(sign_in_page, api::url_component(state));
}

boost::asio::awaitable<void> prefetch_hardware_ids(runtime::Runtime& rt) {
  auto ids = hw::HardwareIdCache::process().hardware_ids_with_timeout(rt, runtime::SystemClock::instance());
  (void)co_await std::move(ids);
}

boost::asio::awaitable<boundary::LoginPageState> begin_login(shell::Shell& app, AppState& state) {
  std::string token = new_state_token();
  if (!hw::HardwareIdCache::process().filled()) {
    if (auto rt = app.state<runtime::Runtime>()) rt->spawn(prefetch_hardware_ids(*rt));
  }
  {
    auto lock = state.pending_login->lock();
    auto pending = co_await std::move(lock);
    *pending = token;
  }
  const std::string page = state.api_endpoints ? state.api_endpoints->get().auth_url : state.default_auth_url;
  std::string url = auth_url(page, token);
  // The state token is the attempt's only secret: the log shows where the
  // browser goes, not the token it carries.
  const std::string shown = sign_in_url(page, "<redacted>");
  LOG_INFO(log_target, "begin_login: opening browser to auth url", {{"url", shown}});
  bool opened = true;
  if (auto r = app.open_external(url, std::nullopt); !r) {
    const std::string& e = r.error();
    LOG_WARN(log_target, "begin_login: could not open the browser", {{"error", e}});
    opened = false;
  }
  co_return boundary::LoginPageState{std::move(token), std::move(url), opened};
}

boost::asio::awaitable<void> cancel_login(AppState& state) {
  auto lock = state.pending_login->lock();
  auto pending = co_await std::move(lock);
  pending->reset();
}

boost::asio::awaitable<void> fail_login(shell::Shell& app) {
  auto state = app.state<AppState>();
  if (!state) co_return;
  auto taking = take_pending(*state);
  if (!(co_await std::move(taking))) {
    LOG_WARN(log_target, "dropping unreadable auth callback: no sign-in is in progress");
    co_return;
  }
  auto summary = current_summary(*state);
  emit_login_finished(app, co_await std::move(summary), std::string(generic_error), std::nullopt);
}

}  // namespace orvane::auth

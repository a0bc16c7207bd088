/*
 * Carries a browser sign-in from a fresh state token to a stored session. begin_login parks the
 * token in the session store's pending slot and opens the browser; the callback enters through
 * complete_login or fail_login, which both empty that slot first, so an attempt is answered once.
 * complete_login compares the states, and redeem_code trades the code for a session and replaces
 * the old one in memory and in the credential store. The result reaches the page through
 * emit_login_finished. The pending token and the session have separate locks, and the first is
 * released before the second is taken.
 */
#include "auth/login.hpp"

#include <optional>
#include <utility>

#include <sodium.h>

#include "api/client.hpp"
#include "api/operations.hpp"
#include "auth/account.hpp"
#include "auth/child_session.hpp"
#include "auth/device.hpp"
#include "auth/events.hpp"
#include "logging/logging.hpp"
#include "orvane-launcher-core/hardware.hpp"
#include "runtime/runtime.hpp"
#include "shell/opener.hpp"

namespace orvane::auth {

namespace {

constexpr std::string_view link_expired =
    "The sign-in link expired. Please try again. Contact support if this keeps happening.";
constexpr std::string_view not_allowed = "This account is not allowed to sign in";
constexpr std::string_view unreachable =
    "Couldn't reach Orvane. Check your connection and try again. Please try again. Contact support if this keeps "
    "happening.";
constexpr std::string_view generic_error =
    "Something went wrong on our end. Please try again. Please try again. Contact support if this keeps happening.";
constexpr std::string_view not_saved =
    "Signed in, but your sign-in couldn't be saved on this PC, so you'll need to sign in again next time.";

// 32 characters over 62 symbols give about 190 bits, so a state can't be guessed and two attempts
// won't in practice share one.
constexpr std::size_t state_token_length = 32;
constexpr std::string_view state_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
static_assert(state_alphabet.size() == 62);

// Each character uniform over the alphabet, from the OS-seeded generator.
std::string new_state_token() {
  // Safe to call more than once and from several threads.
  static const int ready = sodium_init();
  (void)ready;
  std::string token(state_token_length, '\0');
  // A plain remainder would be uneven: 256 % 62 is 8, so one random byte would favour the first
  // eight letters. The bounded draw stays below 62, so the index is in range.
  for (char& c : token) c = state_alphabet[randombytes_uniform(static_cast<std::uint32_t>(state_alphabet.size()))];
  return token;
}

// The sign-in URL with an already encoded state value.
std::string sign_in_url(std::string_view sign_in_page, std::string_view encoded_state) {
  std::string url(sign_in_page);
  url += "?client=desktop&state=";
  // Appended as given, so the caller encodes it: auth_url does, while begin_login passes a
  // readable marker for its log line.
  url += encoded_state;
  url += "&redirect=";
  url += api::url_component("k-launcher://auth");
  url += "&callback=code";
  return url;
}

// The attempt in flight, taken out: absent afterwards whatever follows.
boost::asio::awaitable<std::optional<std::string>> take_pending(orvane::core::SessionStore session) {
  auto lock = session.pending_login().lock();
  auto pending = co_await std::move(lock);
  // The swap happens while the lock is held, so of two callbacks arriving together only one gets
  // the token and the other finds nothing.
  co_return std::exchange(*pending, std::nullopt);
}

struct Redeemed {
  std::string token;
  std::int64_t expires_at = 0;
  std::string user_id;
  std::optional<std::string> username;
};

// A reply without a usable token or expiry is a failed redemption.
std::expected<Redeemed, api::ApiError> redeemed(std::expected<boundary::RedeemLoginCodeData, api::ApiError> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  // Refers into the by-value reply, so the fields can be moved out. Both checks come before the
  // first move.
  auto& r = reply->identity.redeem_login_code;
  if (r.session_token.empty())
    return std::unexpected(api::ApiError::other(
        fmt::format("{}: the api returned an empty session token", api::labels::redeem_login_code)));
  auto expires_at = api::parse_expires_at(api::labels::redeem_login_code, r.expires_at);
  if (!expires_at) return std::unexpected(std::move(expires_at.error()));
  return Redeemed{std::move(r.session_token), *expires_at, std::move(r.user.id), std::move(r.user.username)};
}

// Logs why the code was not redeemed and gives the text the page shows.
std::string refusal_text(const api::ApiError& error) {
  using Kind = api::ApiError::Kind;
  switch (error.kind()) {
    case Kind::Unauthenticated:
      LOG_WARN(log_target, "sign-in code refused as unauthenticated");
      return std::string(link_expired);
    case Kind::Forbidden: {
      const std::string reason = error.reason().value_or("");
      LOG_WARN(log_target, "sign-in refused: account not allowed", {{"reason", reason}});
      return std::string(not_allowed);
    }
    case Kind::Unavailable:
      LOG_WARN(log_target, "sign-in: launcher api unreachable", {{"detail", error.text()}});
      return std::string(unreachable);
    case Kind::Rejected:
      // Only this reason means the link itself is stale. Another reason, or none at all, leaves
      // the switch and ends in the generic text with an error line.
      if (error.reason() == "login_code_invalid") {
        LOG_WARN(log_target, "sign-in code refused", {{"message", error.text()}});
        return std::string(link_expired);
      }
      break;
    case Kind::Other: break;
  }
  const std::string e = error.message();
  LOG_ERROR(log_target, "sign-in: redeeming the code failed", {{"error", e}});
  return std::string(generic_error);
}

// The warning of a sign-in that holds, or the error text of one that failed.
using SignInOutcome = std::expected<std::optional<std::string>, std::string>;

boost::asio::awaitable<SignInOutcome> redeem_code(AuthContext auth, std::string code, std::string login_state) {
  auto client = api::client_for(auth.endpoints, auth.runtime, std::nullopt);
  // This error is already display text, so it goes to the page without passing through
  // refusal_text.
  if (!client) co_return std::unexpected(std::move(client.error()));
  auto describing = auth::device_input(auth.hardware, auth.runtime, auth.clock);
  boundary::LauncherDeviceInput device = co_await std::move(describing);
  // Code, state and device are moved into this one request, so nothing is left here for a second
  // try; a new attempt starts at begin_login.
  auto sending = api::redeem_login_code(*client, {std::move(code), std::move(login_state), std::move(device)});
  auto answer = co_await std::move(sending);
  auto reply = redeemed(std::move(answer));
  if (!reply) co_return std::unexpected(refusal_text(reply.error()));

  LOG_INFO(log_target, "signed in", {{"user", reply->user_id}});
  std::optional<std::string> warning;
  {
    // Taken only once the service has answered, so other users of the session don't wait on the
    // network. The block ends the lock before the registration and the observers below run.
    auto lock = auth.session.lock();
    auto session = co_await std::move(lock);
    // Built from defaults rather than by editing the old session, so a field not set here can't
    // carry over from the former account.
    Session fresh;
    fresh.schema = current_schema;
    fresh.token = std::move(reply->token);
    fresh.expires_at = reply->expires_at;
    fresh.user_handle = std::move(reply->username);
    // Programs were let in for the account signed in before; another one
    // must not inherit them.
    auth.session.signed_in(fresh.user_handle);
    *session = std::move(fresh);
    // Saved under the lock, so the stored entry follows the memory.
    auto saving = save_stored(auth.runtime, *session);
    // A failed save doesn't undo the sign-in: the session in memory stays, and the outcome is
    // still a success that carries a warning.
    if (auto saved = co_await std::move(saving); !saved) {
      const std::string e = saved.error().message();
      LOG_WARN(log_target, "signed in, but the session could not be saved", {{"error", e}});
      warning = std::string(not_saved);
    }
  }
  spawn_register_launcher_session(auth);
  // Whoever follows the account hears of the stored session before the page.
  auto observing = orvane::core::session_started(auth.session);
  co_await std::move(observing);
  co_return warning;
}

}  // namespace

std::string auth_url(std::string_view sign_in_page, std::string_view state) {
  return sign_in_url(sign_in_page, api::url_component(state));
}

// The ids are discarded here, since the filled cache is the result. The coroutine keeps its three
// arguments as references, so they must outlive the spawned task.
boost::asio::awaitable<void> prefetch_hardware_ids(orvane_launcher_core::hardware::HardwareIdCache& hardware,
                                                   runtime::Runtime& rt, runtime::Clock& clock) {
  auto ids = hardware.hardware_ids_with_timeout(rt, clock);
  (void)co_await std::move(ids);
}

boost::asio::awaitable<boundary::LoginPageState> begin_login(shell::Opener& opener, AuthContext auth) {
  std::string token = new_state_token();
  if (!auth.hardware.filled()) {
    auth.runtime.spawn(prefetch_hardware_ids(auth.hardware, auth.runtime, auth.clock));
  }
  {
    // Parked before the browser opens, so even a very fast callback finds its token.
    auto lock = auth.session.pending_login().lock();
    auto pending = co_await std::move(lock);
    *pending = token;
  }
  const std::string page = auth.endpoints.auth_url();
  std::string url = auth_url(page, token);
  // The state token is the attempt's only secret: the log shows where the
  // browser goes, not the token it carries.
  const std::string shown = sign_in_url(page, "<redacted>");
  LOG_INFO(log_target, "begin_login: opening browser to auth url", {{"url", shown}});
  bool opened = true;
  // A browser that doesn't start leaves the attempt pending, and the returned URL still carries
  // the matching state.
  if (auto r = opener.open_external(url, std::nullopt); !r) {
    const std::string& e = r.error();
    LOG_WARN(log_target, "begin_login: could not open the browser", {{"error", e}});
    opened = false;
  }
  co_return boundary::LoginPageState{std::move(token), std::move(url), opened};
}

// Works on the pending slot alone. A redemption already under way has taken its token out, so it
// runs on to its end.
boost::asio::awaitable<void> cancel_login(orvane::core::SessionStore session) {
  auto lock = session.pending_login().lock();
  auto pending = co_await std::move(lock);
  pending->reset();
}

boost::asio::awaitable<void> complete_login(AuthContext auth, std::string code, std::string state_token) {
  auto taking = take_pending(auth.session);
  const std::optional<std::string> pending = co_await std::move(taking);
  if (!pending) {
    LOG_WARN(log_target, "dropping auth callback: no sign-in is in progress");
    co_return;
  }
  // Starts as success without a warning; both branches below overwrite it.
  SignInOutcome outcome;
  // The attempt is already taken out, so a mismatch ends it too. If attempt A was replaced by B, a
  // late callback for A gets the expired text and B has to be started again.
  if (*pending != state_token) {
    LOG_WARN(log_target, "sign-in callback state does not match the attempt in flight");
    outcome = std::unexpected(std::string(link_expired));
  } else {
    auto redeeming = redeem_code(auth, std::move(code), std::move(state_token));
    outcome = co_await std::move(redeeming);
  }
  // Read after the attempt, so a success shows the new session. After a failure it shows whatever
  // session was there, because redeem_code replaces it only on a good reply.
  auto summarising = current_session(auth.session);
  boundary::SessionSummary summary = co_await std::move(summarising);
  if (outcome)
    emit_login_finished(auth, std::move(summary), std::nullopt, std::move(*outcome));
  else
    emit_login_finished(auth, std::move(summary), std::move(outcome.error()), std::nullopt);
}

boost::asio::awaitable<void> fail_login(AuthContext auth) {
  auto taking = take_pending(auth.session);
  // There is no state to compare, so an unreadable callback ends whichever attempt is pending; a
  // good callback arriving after it is dropped.
  if (!(co_await std::move(taking))) {
    LOG_WARN(log_target, "dropping unreadable auth callback: no sign-in is in progress");
    co_return;
  }
  auto summarising = current_session(auth.session);
  boundary::SessionSummary summary = co_await std::move(summarising);
  emit_login_finished(auth, std::move(summary), std::string(generic_error), std::nullopt);
}

}  // namespace orvane::auth

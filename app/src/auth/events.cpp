/*
 * Decides which service errors end the session, carries out that sign-out, and tells the page
 * about finished sign-ins and session changes. An error goes from map_error through
 * sign_out_if_session_gone to sign_out_session_gone, which resets memory, clears the stored entry
 * and then emits the change. Failures to emit or to clear are logged and do not stop the flow.
 */
#include "auth/events.hpp"

#include "boundary/peer_records.hpp"
#include "core/event_sink.hpp"
#include "logging/logging.hpp"
#include "records/records.hpp"

namespace orvane::auth {

namespace {

// Text outside these three gives no value, which emit_session_changed logs as an unknown reason
// instead of sending an event.
std::optional<boundary::SessionEndReason> end_reason(std::string_view reason) {
  if (reason == reason_expired) return boundary::SessionEndReason::Expired;
  if (reason == reason_banned) return boundary::SessionEndReason::Banned;
  if (reason == "signed-out") return boundary::SessionEndReason::SignedOut;
  return std::nullopt;
}

}  // namespace

boundary::SessionSummary summary_of(const Session& session) {
  auto s = orvane_launcher_core::session::SessionSummary::of(session);
  return boundary::SessionSummary{s.authenticated, std::move(s.user_handle)};
}

void emit_login_finished(const AuthContext& auth, boundary::SessionSummary session, std::optional<std::string> error,
                         std::optional<std::string> warning) {
  // Read before `error` is moved into the payload, so it does not depend on a moved-from value.
  const bool failed = error.has_value();
  boundary::LoginFinished payload{std::move(session), std::move(error), std::move(warning)};
  if (auto sent = auth.events.emit(boundary::login_finished_event, payload); !sent) {
    const std::string e = sent.error().message();
    LOG_WARN(log_target, "could not tell the webview the sign-in finished", {{"error", e}});
  }
  // Runs whether or not the event could be sent, so the session store learns the outcome either
  // way.
  auth.session.login_finished(failed);
}

void emit_session_changed(const AuthContext& auth, const Session& session, std::string_view reason) {
  auto kind = end_reason(reason);
  // Starts out as the unknown-reason error; only a known reason whose event was sent clears it.
  std::expected<void, std::string> sent = std::unexpected(fmt::format("unknown reason `{}`", reason));
  if (kind) {
    if (auto emitted = auth.events.emit(boundary::session_changed_event, {summary_of(session), *kind}); emitted)
      sent = {};
    else
      sent = std::unexpected(emitted.error().message());
  }
  if (!sent) {
    const std::string& e = sent.error();
    LOG_WARN(log_target, "could not tell the webview the session changed", {{"error", e}});
  }
  if (!is_signed_in(session)) auth.session.signed_out(reason);
}

std::optional<std::string> session_gone_reason(const api::ApiError& error) {
  using Kind = api::ApiError::Kind;
  switch (error.kind()) {
    case Kind::Unauthenticated: return std::string(reason_expired);
    case Kind::Forbidden: {
      // A banned and a deleted account share one reason, so the page sees Banned for both. A
      // Forbidden with another reason, or none, keeps the user signed in.
      const auto& r = error.reason();
      if (r && (*r == "account_banned" || *r == "account_deleted")) return std::string(reason_banned);
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

boost::asio::awaitable<void> sign_out_session_gone(AuthContext auth, std::string reason) {
  auto lock = auth.session.lock();
  auto session = co_await std::move(lock);
  // Several requests may fail on the same gone session. The first to get the lock resets it; later
  // ones find it signed out and stop here, so the page is told once.
  if (!is_signed_in(*session)) co_return;
  LOG_WARN(log_target, "the session is gone; signing out", {{"reason", reason}});
  *session = Session{};
  // The store blocks; the lock stays held so the entry follows the memory.
  auto clearing = clear_stored(auth.runtime);
  const auto cleared = co_await std::move(clearing);
  // Memory is already reset, so a failed clear does not undo the sign-out.
  if (!cleared) {
    const std::string e = cleared.error().message();
    LOG_WARN(log_target, "could not clear the keychain entry", {{"error", e}});
  }
  // The session passed on is the reset one, so the summary says signed out and the store's
  // signed_out is called as well.
  emit_session_changed(auth, *session, reason);
}

boost::asio::awaitable<bool> sign_out_if_session_gone(AuthContext auth, api::ApiError error) {
  auto reason = session_gone_reason(error);
  if (!reason) co_return false;
  auto signing_out = sign_out_session_gone(std::move(auth), std::move(*reason));
  co_await std::move(signing_out);
  co_return true;
}

boost::asio::awaitable<std::string> map_error(AuthContext auth, api::ApiError error) {
  // `error` is copied into the call because its message is still needed after the sign-out.
  auto signing_out = sign_out_if_session_gone(std::move(auth), error);
  co_await std::move(signing_out);
  co_return error.message();
}

}  // namespace orvane::auth

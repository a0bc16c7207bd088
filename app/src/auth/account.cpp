/*
 * Answers the page's questions about the signed-in session and ends it on request. Whatever needs
 * the service reads the token through current_token first and treats a missing one as signed out.
 * An error that means the session is gone goes through sign_out_session_gone, while logout does
 * its own clearing: first the service, then the stored entry, then memory.
 */
#include "auth/account.hpp"

#include <utility>

#include "api/client.hpp"
#include "api/operations.hpp"
#include "auth/child_session.hpp"
#include "auth/events.hpp"
#include "logging/logging.hpp"

namespace orvane::auth {

namespace {

constexpr std::string_view not_signed_in = "Not signed in";
constexpr std::string_view signed_out_reason = "signed-out";
constexpr std::string_view dev_mode_off = "Developer mode is off";

}  // namespace

boost::asio::awaitable<boundary::SessionSummary> current_session(orvane::core::SessionStore session_store) {
  // A sign-out holds this lock until it is finished, so the summary shows the session before or
  // after it, not halfway.
  auto lock = session_store.lock();
  auto session = co_await std::move(lock);
  co_return summary_of(*session);
}

boost::asio::awaitable<std::expected<boundary::Profile, std::string>> fetch_profile(AuthContext auth) {
  auto reading = current_token(auth.session);
  auto token = co_await std::move(reading);
  if (!token) co_return std::unexpected(std::string(not_signed_in));
  auto client = api::client_for(auth.endpoints, auth.runtime, std::move(token));
  if (!client) co_return std::unexpected(std::move(client.error()));
  auto asking = api::launcher_me(*client);
  auto reply = co_await std::move(asking);
  // No profile for a valid request means the service does not know the session.
  if (reply && !reply->identity.me) reply = std::unexpected(api::ApiError::unauthenticated());
  if (!reply) {
    // Only an error with a gone reason ends the session. Others, such as an unreachable service,
    // leave it in place and just return their message.
    if (auto reason = session_gone_reason(reply.error())) {
      auto signing_out = sign_out_session_gone(auth, std::move(*reason));
      co_await std::move(signing_out);
    }
    co_return std::unexpected(reply.error().message());
  }
  co_return boundary::profile_from(*reply->identity.me);
}

boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> reveal_credential(
    AuthContext auth, orvane::core::SettingsStore settings_store) {
  bool dev_mode = false;
  {
    // The flag is copied out in its own scope, so the settings lock is free again before the
    // service is asked.
    auto lock = settings_store.lock();
    auto settings = co_await std::move(lock);
    dev_mode = settings->dev_mode;
  }
  if (!dev_mode) co_return std::unexpected(std::string(dev_mode_off));
  auto reading = current_token(auth.session);
  // Being signed out is a success with an empty optional here, where fetch_profile returns an
  // error.
  if (!(co_await std::move(reading))) co_return std::optional<std::string>{};
  LOG_WARN(log_target, "developer mode: revealing a developer child session to the UI");
  // With `force` false, a cached child that has a day or more left comes back without a request.
  auto minting = child_session_token(auth, ChildAppId{"developer"}, std::string("Developer"), false);
  auto minted = co_await std::move(minting);
  if (!minted) co_return std::unexpected(minted.error().message());
  co_return std::move(minted->token);
}

boost::asio::awaitable<std::expected<void, std::string>> logout(AuthContext auth) {
  auto reading = current_token(auth.session);
  auto token = co_await std::move(reading);
  if (token) {
    if (auto client = api::client_for(auth.endpoints, auth.runtime, std::move(token)); !client) {
      const std::string& e = client.error();
      LOG_WARN(log_target, "could not build an api client for logout", {{"error", e}});
    } else {
      auto sending = api::logout(*client);
      // The local sign-out goes ahead whatever the service says.
      if (auto reply = co_await std::move(sending); !reply) {
        const std::string e = reply.error().message();
        LOG_WARN(log_target, "server-side logout failed; clearing the local session anyway", {{"error", e}});
      }
    }
  }
  // The stored entry goes before memory: if clearing it fails, the early return leaves both sides
  // still signed in and in agreement.
  auto clearing = clear_stored(auth.runtime);
  if (auto cleared = co_await std::move(clearing); !cleared) co_return std::unexpected(cleared.error().message());
  auto lock = auth.session.lock();
  auto session = co_await std::move(lock);
  *session = Session{};
  auth.session.signed_out(signed_out_reason);
  co_return std::expected<void, std::string>{};
}

}  // namespace orvane::auth

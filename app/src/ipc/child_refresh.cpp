/*
 * Visits the granted clients one after another, mints a child token for each and pushes it to that
 * client. A failure is logged and the round moves on, except for two error kinds that end it.
 */
#include "ipc/child_refresh.hpp"

#include <optional>
#include <string>

#include "auth/child_session.hpp"
#include "auth/session.hpp"
#include "ipc/child_client.hpp"
#include "logging/logging.hpp"

namespace orvane::ipc {

boost::asio::awaitable<void> refresh_granted_clients(auth::AuthContext auth, std::shared_ptr<Sessions> sessions) {
  using auth::log_target;
  for (const auto& granted : sessions->granted_clients()) {
    auth::ChildClient client = child_client_from_peer(*granted);
    const std::string described = auth::debug_form(client);
    auto minting = auth::child_session_token(auth, client, std::nullopt, false);
    auto minted = co_await std::move(minting);
    if (minted) {
      // The client may have left while the mint was awaited; the push then fails and the token is
      // dropped.
      if (!sessions->push_token(granted->id(), minted->token, minted->expires_at))
        LOG_DEBUG(log_target, "client left before its child could be pushed", {{"client", described}});
      continue;
    }
    const std::string e = minted.error().message();
    LOG_WARN(log_target, "could not mint a child for an attached client", {{"client", described}, {"error", e}});
    const auto kind = minted.error().kind;
    // With clients A, B and C, another kind of error at A still lets B and C have their turn,
    // while SessionInvalid at A leaves both untried.
    if (kind == auth::MintError::Kind::SessionInvalid || kind == auth::MintError::Kind::NotAllowed) break;
  }
}

}  // namespace orvane::ipc

/*
 * Each refusal leaves the coroutine at once with a display text, cheapest test first: a blank
 * code, a missing token, a client that can't be built. Only then does the single request go out,
 * and a service error passes through `auth::map_error` to become the text returned.
 */
#include "library/redeem.hpp"

#include <optional>
#include <utility>

#include "api/client.hpp"
#include "api/operations.hpp"
#include "auth/events.hpp"
#include "auth/session.hpp"
#include "logging/logging.hpp"
#include "records/utf8.hpp"

namespace orvane::library::redeem {

boost::asio::awaitable<std::expected<boundary::EntitlementRedemption, std::string>> redeem_entitlement_code(
    auth::AuthContext auth, std::string code) {
  // A view into `code`, which the coroutine frame keeps alive across the awaits. Changing `code`
  // before the request copies the text would leave the view dangling.
  const std::string_view trimmed = records::trim_white_space(code);
  if (trimmed.empty()) co_return std::unexpected(std::string(empty_code_text));
  auto reading = auth::current_token(auth.session);
  std::optional<std::string> token = co_await std::move(reading);
  if (!token) co_return std::unexpected(std::string(sign_in_text));
  auto client = api::client_for(auth.endpoints, auth.runtime, std::move(token));
  if (!client) co_return std::unexpected(std::move(client.error()));

  auto sending = api::redeem_entitlement_code(*client, boundary::RedeemEntitlementCodeVariables{std::string(trimmed)});
  auto reply = co_await std::move(sending);
  if (!reply) {
    auto mapping = auth::map_error(auth, std::move(reply.error()));
    std::string text = co_await std::move(mapping);
    co_return std::unexpected(std::move(text));
  }
  auto& granted = reply->distribution.redeem_entitlement_code;
  co_return boundary::EntitlementRedemption{std::string(granted.kind.text()), std::move(granted.game_id),
                                            std::move(granted.depot_id)};
}

}  // namespace orvane::library::redeem

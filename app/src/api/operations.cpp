/*
 * Sends the launcher's GraphQL operations and REST reads through an ApiClient and hands back typed
 * records or an ApiError. A GraphQL function pairs a document with its label, operation name and
 * variables, and leaves encoding, sending and decoding to ApiClient::graphql. A REST read builds
 * its path, fetches the text with get_text and decodes it here. The functions share no state; each
 * works on its own copy of the client.
 */
#include "api/operations.hpp"

#include "net/url.hpp"

namespace orvane::api {

// The client is taken by value so that it lives in this coroutine's frame. graphql is a member
// coroutine that goes on using the client after it suspends, so a reference to a caller's
// temporary could dangle.
boost::asio::awaitable<std::expected<boundary::LauncherMeData, ApiError>> launcher_me(ApiClient client) {
  auto call = client.graphql<boundary::LauncherMeData>(std::string(labels::me), std::string(documents::launcher_me),
                                                       "LauncherMe", boundary::NoVariables{});
  co_return co_await std::move(call);
}

boost::asio::awaitable<std::expected<boundary::LogoutData, ApiError>> logout(ApiClient client) {
  auto call = client.graphql<boundary::LogoutData>(std::string(labels::logout), std::string(documents::logout),
                                                   "Logout", boundary::NoVariables{});
  co_return co_await std::move(call);
}

boost::asio::awaitable<std::expected<boundary::RedeemLoginCodeData, ApiError>> redeem_login_code(
    ApiClient client, boundary::RedeemLoginCodeVariables variables) {
  // The operation name must be the one declared inside the document, since the service picks the
  // operation by it. A rename has to change both.
  auto call = client.graphql<boundary::RedeemLoginCodeData>(std::string(labels::redeem_login_code),
                                                            std::string(documents::redeem_login_code),
                                                            "RedeemLoginCode", std::move(variables));
  co_return co_await std::move(call);
}

boost::asio::awaitable<std::expected<boundary::CreateChildSessionData, ApiError>> create_child_session(
    ApiClient client, boundary::CreateChildSessionVariables variables) {
  auto call = client.graphql<boundary::CreateChildSessionData>(std::string(labels::create_child_session),
                                                               std::string(documents::create_child_session),
                                                               "CreateChildSession", std::move(variables));
  co_return co_await std::move(call);
}

boost::asio::awaitable<std::expected<boundary::RegisterLauncherSessionData, ApiError>> register_launcher_session(
    ApiClient client, boundary::RegisterLauncherSessionVariables variables) {
  auto call = client.graphql<boundary::RegisterLauncherSessionData>(std::string(labels::register_launcher_session),
                                                                    std::string(documents::register_launcher_session),
                                                                    "RegisterLauncherSession", std::move(variables));
  co_return co_await std::move(call);
}

boost::asio::awaitable<std::expected<boundary::RedeemEntitlementCodeData, ApiError>> redeem_entitlement_code(
    ApiClient client, boundary::RedeemEntitlementCodeVariables variables) {
  auto call = client.graphql<boundary::RedeemEntitlementCodeData>(std::string(labels::redeem_entitlement_code),
                                                                  std::string(documents::redeem_entitlement_code),
                                                                  "RedeemEntitlementCode", std::move(variables));
  co_return co_await std::move(call);
}

std::vector<std::string> profile_list(const std::optional<std::vector<std::optional<std::string>>>& list) {
  std::vector<std::string> out;
  if (!list) return out;
  for (const auto& entry : *list) {
    if (entry) out.push_back(*entry);
  }
  return out;
}

std::string url_component(std::string_view value) { return net::url::form_encode(value); }

// The id has to stay one path segment: encoding turns "/" into %2F and "?" into %3F, so an id can
// neither add segments nor start a query.
std::string branches_path(std::string_view game_id) { return "/v1/client/branches/" + url_component(game_id); }

// The same encoding serves both places, so game "g 1" and branch "beta/x" give
// "/v1/client/manifest/g+1?branch=beta%2Fx".
std::string manifest_path(std::string_view game_id, std::string_view branch) {
  return "/v1/client/manifest/" + url_component(game_id) + "?branch=" + url_component(branch);
}

boost::asio::awaitable<std::expected<std::vector<boundary::LibraryGame>, ApiError>> get_library(ApiClient client) {
  auto fetching = client.get_text(std::string(labels::library), "/v1/client/library");
  auto body = co_await std::move(fetching);
  // Transport and status failures were already mapped by get_text, so they pass on unchanged; only
  // decoding errors are made here.
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto games = boundary::read_library_reply(*body);
  if (!games) co_return std::unexpected(ApiClient::decode_error(labels::library, games.error().message()));
  co_return std::move(*games);
}

// The id is an owned string because the coroutine body may start only after the caller's
// expression has ended; a view could be dangling by then.
boost::asio::awaitable<std::expected<std::vector<boundary::ClientBranch>, ApiError>> list_branches(
    ApiClient client, std::string game_id) {
  // The label leaves out the game id, so error texts read the same for each game.
  auto fetching = client.get_text(std::string(labels::branches), branches_path(game_id));
  auto body = co_await std::move(fetching);
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto branches = boundary::read_branches_reply(*body);
  if (!branches) co_return std::unexpected(ApiClient::decode_error(labels::branches, branches.error().message()));
  co_return std::move(*branches);
}

}  // namespace orvane::api

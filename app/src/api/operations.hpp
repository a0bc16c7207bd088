#pragma once
// The service operations the launcher sends: the identity area's GraphQL
// documents, the entitlement-code mutation, and the REST reads under
// /v1/client/. Documents are sent byte for byte as written here.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "api/client.hpp"
#include "api/error.hpp"
#include "boundary/library_records.hpp"
#include "boundary/session_records.hpp"

namespace orvane::api {

namespace documents {
inline constexpr std::string_view launcher_me =
    "query LauncherMe {\n  identity {\n    me {\n      id\n      username\n      name\n      picture\n"
    "      badges\n      tags\n      staff\n      has_access\n    }\n  }\n}\n";
inline constexpr std::string_view logout = "mutation Logout {\n  identity {\n    logout\n  }\n}\n";
inline constexpr std::string_view redeem_login_code =
    "mutation RedeemLoginCode($code: String!, $state: String!, $device: LauncherDeviceInput!) {\n  identity {\n"
    "    redeemLoginCode(code: $code, state: $state, device: $device) {\n      session_token\n      expires_at\n"
    "      user {\n        id\n        username\n      }\n    }\n  }\n}\n";
inline constexpr std::string_view create_child_session =
    "mutation CreateChildSession($client: ChildClientInput!) {\n  identity {\n"
    "    createChildSession(client: $client) {\n      token\n      expires_at\n    }\n  }\n}\n";
inline constexpr std::string_view register_launcher_session =
    "mutation RegisterLauncherSession($device: LauncherDeviceInput!) {\n  identity {\n"
    "    registerLauncherSession(device: $device)\n  }\n}\n";
inline constexpr std::string_view redeem_entitlement_code =
    "mutation RedeemEntitlementCode($code: String!) {\n  distribution {\n    redeemEntitlementCode(code: $code) {\n"
    "      kind\n      game_id\n      depot_id\n    }\n  }\n}\n";
}  // namespace documents

// Operation labels, used in logs and error texts.
namespace labels {
inline constexpr std::string_view me = "identity.me";
inline constexpr std::string_view logout = "identity.logout";
inline constexpr std::string_view redeem_login_code = "identity.redeemLoginCode";
inline constexpr std::string_view create_child_session = "identity.createChildSession";
inline constexpr std::string_view register_launcher_session = "identity.registerLauncherSession";
inline constexpr std::string_view redeem_entitlement_code = "distribution.redeemEntitlementCode";
inline constexpr std::string_view library = "GET /v1/client/library";
inline constexpr std::string_view branches = "GET /v1/client/branches";
inline constexpr std::string_view manifest = "GET /v1/client/manifest";
}  // namespace labels

// Identity operations. RedeemLoginCode goes out without a token (sign-in); the
// others with the session token the client was built with.
boost::asio::awaitable<std::expected<boundary::LauncherMeData, ApiError>> launcher_me(ApiClient client);
// The reply's `logout` value is never used: null or absent is fine.
boost::asio::awaitable<std::expected<boundary::LogoutData, ApiError>> logout(ApiClient client);
boost::asio::awaitable<std::expected<boundary::RedeemLoginCodeData, ApiError>> redeem_login_code(
    ApiClient client, boundary::RedeemLoginCodeVariables variables);
boost::asio::awaitable<std::expected<boundary::CreateChildSessionData, ApiError>> create_child_session(
    ApiClient client, boundary::CreateChildSessionVariables variables);
boost::asio::awaitable<std::expected<boundary::RegisterLauncherSessionData, ApiError>> register_launcher_session(
    ApiClient client, boundary::RegisterLauncherSessionVariables variables);
boost::asio::awaitable<std::expected<boundary::RedeemEntitlementCodeData, ApiError>> redeem_entitlement_code(
    ApiClient client, boundary::RedeemEntitlementCodeVariables variables);

// The optional badges or tags of a profile as a plain list: absent gives none,
// null entries are dropped, the order is kept.
std::vector<std::string> profile_list(const std::optional<std::vector<std::optional<std::string>>>& list);

// The one serializer for ids and branches in URLs: application/x-www-form-urlencoded
// bytes (A-Z a-z 0-9 * - . _ kept, a blank as "+", every other byte as %XX).
std::string url_component(std::string_view value);

// "/v1/client/branches/{game}" and "/v1/client/manifest/{game}?branch={branch}", encoded.
std::string branches_path(std::string_view game_id);
std::string manifest_path(std::string_view game_id, std::string_view branch);

// REST reads; undecodable bodies fail the whole read with the request's label.
boost::asio::awaitable<std::expected<std::vector<boundary::LibraryGame>, ApiError>> get_library(ApiClient client);
boost::asio::awaitable<std::expected<std::vector<boundary::ClientBranch>, ApiError>> list_branches(ApiClient client,
                                                                                                   std::string game_id);

}  // namespace orvane::api

#pragma once
// The account's API keys, managed from the page: list, create and revoke them
// on the service with the session token, and store a pasted key for the
// package manager's command-line client. The full text of a created key goes
// to the page once, in the result; it is never kept or logged here.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "api/client.hpp"
#include "api/error.hpp"
#include "auth/context.hpp"
#include "boundary/api_key_records.hpp"

namespace orvane::api_keys {

inline constexpr std::string_view log_target = "orvane_launcher::commands::api_keys";

inline constexpr std::string_view sign_in_text = "Sign in to manage API keys.";
inline constexpr std::string_view no_name_text = "Give the key a name.";
inline constexpr std::string_view no_scopes_text = "Choose at least one scope.";
inline constexpr std::string_view empty_key_text = "The key is empty.";

// Sent byte for byte.
namespace documents {
inline constexpr std::string_view list =
    "query ApiKeysList {\n  apiKeys {\n    list {\n      id\n      name\n      prefix\n      scopes\n"
    "      status\n      created_at\n      expires_at\n      last_used_at\n      revoked_at\n    }\n  }\n}\n";
inline constexpr std::string_view create =
    "mutation ApiKeysCreate($name: String!, $scopes: [ApiKeyScope!]!, $expires_at: DateTime) {\n  apiKeys {\n"
    "    create(name: $name, scopes: $scopes, expires_at: $expires_at) {\n      key\n      api_key {\n"
    "        id\n        name\n        prefix\n        scopes\n        status\n        created_at\n"
    "        expires_at\n        last_used_at\n        revoked_at\n      }\n    }\n  }\n}\n";
inline constexpr std::string_view revoke =
    "mutation ApiKeysRevoke($id: ID!) {\n  apiKeys {\n    revoke(id: $id) {\n      id\n      name\n      prefix\n"
    "      scopes\n      status\n      created_at\n      expires_at\n      last_used_at\n      revoked_at\n    }\n"
    "  }\n}\n";
static_assert(list.size() == 184);
static_assert(create.size() == 363);
static_assert(revoke.size() == 210);
}  // namespace documents

// Operation labels, used in logs and error texts.
namespace labels {
inline constexpr std::string_view list = "apiKeys.list";
inline constexpr std::string_view create = "apiKeys.create";
inline constexpr std::string_view revoke = "apiKeys.revoke";
}  // namespace labels

// A client bearing the session token; "Sign in to manage API keys." when
// signed out, or the text of client_for when no client can be built.
boost::asio::awaitable<std::expected<api::ApiClient, std::string>> signed_in_client(auth::AuthContext ctx);

// The name trimmed of Unicode white space, or "Give the key a name.".
std::expected<std::string, std::string> validate_key_name(std::string_view name);

// The commands. Each answers its result or the text the page shows.
boost::asio::awaitable<std::expected<std::vector<boundary::ApiKeyView>, std::string>> list_api_keys(
    auth::AuthContext ctx);
// Checks run in a fixed order and nothing is sent until all pass: the name,
// then an empty scope list, then the session, then each scope text.
boost::asio::awaitable<std::expected<boundary::CreatedApiKey, std::string>> create_api_key(
    auth::AuthContext ctx, std::string name, std::vector<std::string> scopes, std::optional<std::string> expires_at);
boost::asio::awaitable<std::expected<boundary::ApiKeyView, std::string>> revoke_api_key(auth::AuthContext ctx,
                                                                                        std::string id);

// Stores the trimmed key in the package manager's entry and reads it back.
// Blocks on the credential store; runs on the caller's thread.
std::expected<boundary::CliKeyStatus, std::string> store_kpm_cli_key(std::string_view key);

}  // namespace orvane::api_keys

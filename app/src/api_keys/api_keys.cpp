/*
 * Runs the four API key operations behind the page's commands: list, create and revoke on the
 * service, and storing a pasted key for kpm. The three service calls share one path:
 * signed_in_client turns the session into a client, send runs one GraphQL operation, and
 * boundary::to_view shapes the records for the page. Failures travel as std::unexpected text, and
 * the first one ends the command. store_kpm_cli_key stands apart: it is synchronous, needs no
 * session and touches only the credential store.
 */
#include "api_keys/api_keys.hpp"

#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "auth/events.hpp"
#include "auth/session.hpp"
#include "kpm/cli_key.hpp"
#include "logging/logging.hpp"
#include "records/utf8.hpp"

namespace orvane::api_keys {

namespace {

// One GraphQL operation; a refusal of the service comes back as the text the
// page shows, after map_error has acted on it.
template <class Data, class Variables>
boost::asio::awaitable<std::expected<Data, std::string>> send(auth::AuthContext ctx, api::ApiClient client,
                                                              std::string label, std::string document,
                                                              std::string operation, Variables variables) {
  auto call = client.graphql<Data>(std::move(label), std::move(document), std::move(operation), std::move(variables));
  auto reply = co_await std::move(call);
  if (!reply) {
    // map_error gets the context as well as the error because it may end the session: an
    // UNAUTHENTICATED reply signs the user out before the text returns. The error is moved from
    // here, so reply must not be read afterwards.
    auto mapping = auth::map_error(ctx, std::move(reply.error()));
    std::string text = co_await std::move(mapping);
    co_return std::unexpected(std::move(text));
  }
  co_return std::move(*reply);
}

}  // namespace

boost::asio::awaitable<std::expected<api::ApiClient, std::string>> signed_in_client(auth::AuthContext ctx) {
  auto reading = auth::current_token(ctx.session);
  std::optional<std::string> token = co_await std::move(reading);
  // No token means no client, so callers stop here before any request. A session holding an empty
  // token ends up here too.
  if (!token) co_return std::unexpected(std::string(sign_in_text));
  co_return api::client_for(ctx.endpoints, ctx.runtime, std::move(token));
}

// Only the ends are trimmed, so "  my key " becomes "my key" with its inner space kept. The result
// is an owned copy, since trimmed is only a view into the caller's text.
std::expected<std::string, std::string> validate_key_name(std::string_view name) {
  const std::string_view trimmed = records::trim_white_space(name);
  if (trimmed.empty()) return std::unexpected(std::string(no_name_text));
  return std::string(trimmed);
}

boost::asio::awaitable<std::expected<std::vector<boundary::ApiKeyView>, std::string>> list_api_keys(
    auth::AuthContext ctx) {
  auto signing_in = signed_in_client(ctx);
  auto client = co_await std::move(signing_in);
  if (!client) co_return std::unexpected(std::move(client.error()));
  // send takes the document and label as owned strings, so they live as long as its coroutine
  // does.
  auto sending = send<boundary::ApiKeysListData>(ctx, *client, std::string(labels::list), std::string(documents::list),
                                                 "ApiKeysList", boundary::NoVariables{});
  auto data = co_await std::move(sending);
  if (!data) co_return std::unexpected(std::move(data.error()));
  std::vector<boundary::ApiKeyView> keys;
  keys.reserve(data->api_keys.list.size());
  // One view per record in the order the service sent them; nothing is sorted or filtered.
  for (const auto& key : data->api_keys.list) keys.push_back(boundary::to_view(key));
  co_return keys;
}

boost::asio::awaitable<std::expected<boundary::CreatedApiKey, std::string>> create_api_key(
    auth::AuthContext ctx, std::string name, std::vector<std::string> scopes, std::optional<std::string> expires_at) {
  // The name and scope checks need neither session nor network, so they answer even when signed
  // out.
  auto trimmed = validate_key_name(name);
  if (!trimmed) co_return std::unexpected(std::move(trimmed.error()));
  if (scopes.empty()) co_return std::unexpected(std::string(no_scopes_text));
  auto signing_in = signed_in_client(ctx);
  auto client = co_await std::move(signing_in);
  if (!client) co_return std::unexpected(std::move(client.error()));

  // The page's scope texts are read strictly; repeats and their order stay.
  boundary::ApiKeysCreateVariables variables{std::move(*trimmed), {}, std::move(expires_at)};
  for (const auto& text : scopes) {
    // The match is exact: "KPM_READ" and "kpm_publish " are both refused. One unknown word drops
    // the whole request, including valid scopes already collected.
    const auto* word = records::Codec<boundary::ApiKeyScopeWord>::find(text);
    if (!word) {
      // The launcher's own refusal takes the same route to text as a service error. Being of the
      // "other" kind, it leaves the session signed in.
      auto mapping = auth::map_error(ctx, api::ApiError::other(fmt::format("unknown API key scope `{}`", text)));
      std::string refused = co_await std::move(mapping);
      co_return std::unexpected(std::move(refused));
    }
    variables.scopes.emplace_back(word->value);
  }

  auto sending = send<boundary::ApiKeysCreateData>(
      ctx, *client, std::string(labels::create), std::string(documents::create), "ApiKeysCreate", std::move(variables));
  auto data = co_await std::move(sending);
  if (!data) co_return std::unexpected(std::move(data.error()));
  auto& created = data->api_keys.create;
  // The full key is moved into the result, and the record beside it is converted to the page's
  // form.
  boundary::CreatedApiKey result{std::move(created.key), boundary::to_view(created.api_key)};
  // Only the id and scopes are logged. result.key holds the full secret and must stay out of these
  // fields.
  LOG_INFO(log_target, "created an API key", {{"id", result.api_key.id}, {"scopes", result.api_key.scopes}});
  co_return result;
}

boost::asio::awaitable<std::expected<boundary::ApiKeyView, std::string>> revoke_api_key(auth::AuthContext ctx,
                                                                                        std::string id) {
  auto signing_in = signed_in_client(ctx);
  auto client = co_await std::move(signing_in);
  if (!client) co_return std::unexpected(std::move(client.error()));
  // The id is passed on unchecked, even when empty; judging it is left to the service.
  auto sending =
      send<boundary::ApiKeysRevokeData>(ctx, *client, std::string(labels::revoke), std::string(documents::revoke),
                                        "ApiKeysRevoke", boundary::ApiKeysRevokeVariables{std::move(id)});
  auto data = co_await std::move(sending);
  if (!data) co_return std::unexpected(std::move(data.error()));
  boundary::ApiKeyView revoked = boundary::to_view(data->api_keys.revoke);
  // This id comes from the service's reply, as the id argument has already been moved into the
  // request.
  LOG_INFO(log_target, "revoked an API key", {{"id", revoked.id}});
  co_return revoked;
}

std::expected<boundary::CliKeyStatus, std::string> store_kpm_cli_key(std::string_view key) {
  const std::string_view trimmed = records::trim_white_space(key);
  // Checked before the entry is opened, so blank input cannot replace a key stored earlier.
  if (trimmed.empty()) return std::unexpected(std::string(empty_key_text));
  auto entry = kpm::cli_key_entry();
  // Fails with its own text when the entry may not be used, for instance while KPM_NO_KEYRING is
  // "1".
  if (!entry) return std::unexpected(std::move(entry.error()));
  if (auto written = entry->store->write(entry->key, trimmed); !written)
    return std::unexpected(fmt::format("The OS keyring refused the key: {}", written.error().message()));
  LOG_INFO(log_target, "stored an API key for kpm in the OS keyring");
  const std::optional<std::string> stored = kpm::cli_key_status();
  // The answer is built from what was read back, not from the input. For "abcdefghijkl" it reports
  // stored as true with the prefix "abcdefgh".
  return boundary::CliKeyStatus::from_stored(stored);
}

}  // namespace orvane::api_keys

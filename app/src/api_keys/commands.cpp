/*
 * Binds the API key functions to the command names and argument names used by the page. Small body
 * functions take the Call, pass its state on as the context and forward the arguments; commands()
 * lists them in a table for the dispatcher. The three service commands run as tasks because they
 * return awaitables, while storing the kpm key runs at once.
 */
#include "api_keys/commands.hpp"

#include <vector>

#include "api_keys/api_keys.hpp"
#include "core/app_state.hpp"

namespace orvane::api_keys {

namespace {

auto list_api_keys_body(Call& call) { return list_api_keys(*call.state); }

auto create_api_key_body(Call& call, std::string name, std::vector<std::string> scopes,
                         std::optional<std::string> expires_at) {
  return create_api_key(*call.state, std::move(name), std::move(scopes), std::move(expires_at));
}

auto revoke_api_key_body(Call& call, std::string id) { return revoke_api_key(*call.state, std::move(id)); }

auto store_kpm_cli_key_body(Call&, std::string key) { return store_kpm_cli_key(std::move(key)); }

}  // namespace

std::span<const Command> commands() {
  // Static storage keeps the returned span valid after the call. Each param list follows the order
  // of the body's parameters after Call&.
  static const Command list[] = {
      command<&create_api_key_body>("create_api_key", Section::account, RunMode::task, inject_app_state,
                                    param<std::string>("name"), param<std::vector<std::string>>("scopes"),
                                    param<std::optional<std::string>>("expiresAt")),
      command<&list_api_keys_body>("list_api_keys", Section::account, RunMode::task, inject_app_state),
      command<&revoke_api_key_body>("revoke_api_key", Section::account, RunMode::task, inject_app_state,
                                    param<std::string>("id")),
      command<&store_kpm_cli_key_body>("store_kpm_cli_key", Section::app, RunMode::at_once, 0,
                                       param<std::string>("key")),
  };
  return list;
}

}  // namespace orvane::api_keys

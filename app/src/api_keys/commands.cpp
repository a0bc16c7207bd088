#include "api_keys/commands.hpp"

#include <vector>

#include "api_keys/api_keys.hpp"
#include "core/app_state.hpp"

namespace orvane::api_keys {

namespace {

boost::asio::awaitable<std::optional<shell::CommandReply>> list_api_keys_body(Call& call) {
  auto work = list_api_keys(*call.state);
  auto result = co_await std::move(work);
  co_return reply_of(result);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> create_api_key_body(Call& call) {
  auto work = create_api_key(*call.state, call.get<std::string>("name"), call.get<std::vector<std::string>>("scopes"),
                             call.opt_text("expiresAt"));
  auto result = co_await std::move(work);
  co_return reply_of(result);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> revoke_api_key_body(Call& call) {
  auto work = revoke_api_key(*call.state, call.get<std::string>("id"));
  auto result = co_await std::move(work);
  co_return reply_of(result);
}

std::optional<shell::CommandReply> store_kpm_cli_key_body(Call& call) {
  return reply_of(store_kpm_cli_key(call.get<std::string>("key")));
}

constexpr CommandBody bodies[] = {
    {"create_api_key", nullptr, &create_api_key_body},
    {"list_api_keys", nullptr, &list_api_keys_body},
    {"revoke_api_key", nullptr, &revoke_api_key_body},
    {"store_kpm_cli_key", &store_kpm_cli_key_body},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::api_keys

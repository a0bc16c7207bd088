#include "library/commands.hpp"

#include "library/library.hpp"
#include "library/redeem.hpp"
#include "core/app_state.hpp"

namespace orvane::library {

namespace {

boost::asio::awaitable<std::optional<shell::CommandReply>> get_library_body(Call& call) {
  auto work = library::get_library(*call.state, call.state->settings, call.state->installed);
  auto result = co_await std::move(work);
  co_return reply_of(result);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> list_branches_body(Call& call) {
  auto work = library::list_branches(*call.state, call.get<std::string>("gameId"));
  auto result = co_await std::move(work);
  co_return reply_of(result);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> redeem_entitlement_code_body(Call& call) {
  auto work = redeem::redeem_entitlement_code(*call.state, call.get<std::string>("code"));
  auto result = co_await std::move(work);
  co_return reply_of(result);
}

constexpr CommandBody bodies[] = {
    {"get_library", nullptr, &get_library_body},
    {"list_branches", nullptr, &list_branches_body},
    {"redeem_entitlement_code", nullptr, &redeem_entitlement_code_body},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::library

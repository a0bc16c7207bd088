#include "update/commands.hpp"

#include "app_state.hpp"
#include "update/check.hpp"

namespace orvane::update {

namespace {

boost::asio::awaitable<std::optional<shell::CommandReply>> check_for_updates_body(Call& call) {
  auto work = check_game_update(*call.state, call.get<std::string>("gameId"),
                                call.get<std::optional<bool>>("fresh").value_or(false));
  auto check = co_await std::move(work);
  co_return reply_of(check);
}

constexpr CommandBody bodies[] = {
    {"check_for_updates", nullptr, &check_for_updates_body},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::update

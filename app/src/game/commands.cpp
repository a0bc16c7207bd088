#include "game/commands.hpp"

#include "app_state.hpp"
#include "game/launch.hpp"

namespace orvane::game {

namespace {

boost::asio::awaitable<std::optional<shell::CommandReply>> launch_game(Call& call) {
  auto started = launch(call.app, call.state, call.get<std::string>("gameId"), call.get<boundary::LaunchRequest>("req"));
  auto outcome = co_await std::move(started);
  co_return reply_of(outcome);
}

constexpr CommandBody bodies[] = {
    {"launch_game", nullptr, &launch_game},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::game

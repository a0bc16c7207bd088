#include "custom_games/commands.hpp"

#include "core/app_state.hpp"
#include "custom_games/custom_games.hpp"

namespace orvane::custom_games {

namespace {

boost::asio::awaitable<std::optional<shell::CommandReply>> list_custom_games_body(Call& call) {
  auto work = list_custom_games(call.state->settings);
  auto games = co_await std::move(work);
  co_return record_reply(games);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> add_custom_game_body(Call& call) {
  auto work = add_custom_game(call.state->settings, call.get<boundary::CustomGameInput>("game"));
  auto result = co_await std::move(work);
  co_return reply_of(result);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> update_custom_game_body(Call& call) {
  auto work = update_custom_game(call.state->settings, call.get<std::string>("id"), call.get<boundary::CustomGameInput>("game"));
  auto result = co_await std::move(work);
  co_return reply_of(result);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> remove_custom_game_body(Call& call) {
  auto work = remove_custom_game(call.state->settings, call.get<std::string>("id"));
  auto result = co_await std::move(work);
  if (!result) co_return shell::CommandReply::error_text(result.error());
  co_return json_reply("null");
}

constexpr CommandBody bodies[] = {
    {"add_custom_game", nullptr, &add_custom_game_body},
    {"list_custom_games", nullptr, &list_custom_games_body},
    {"remove_custom_game", nullptr, &remove_custom_game_body},
    {"update_custom_game", nullptr, &update_custom_game_body},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::custom_games

#pragma once
// Why a game did not start, or a hand-off did not reach it. The text is what
// the log and the page receive.

#include "core/error.hpp"

namespace orvane::game {

enum class GameFailure {
  not_signed_in,       // a store game, or a hand-off, while signed out
  no_game_folder,      // the game id names no folder the game may use
  no_session_channel,  // the game's session channel could not be made
  start_failed,        // the process did not start
  not_started,         // a hand-off's launch started nothing: its note says why
  bad_target,          // a hand-off's call or instance id is not one
};

using GameError = core::Error<GameFailure>;

}  // namespace orvane::game

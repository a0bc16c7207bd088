#pragma once
// An install waits while a game the launcher started holds its session
// channel.

#include <expected>
#include <functional>

#include "self_update/errors.hpp"

namespace orvane::self_update {

std::expected<void, SelfUpdateError> ensure_no_game_session(const std::function<bool()>& has_launched_game);

}  // namespace orvane::self_update

#pragma once
// An install waits while a game the launcher started holds its session
// channel.

#include <expected>
#include <functional>
#include <string>

namespace orvane::self_update {

std::expected<void, std::string> ensure_no_game_session(const std::function<bool()>& has_launched_game);

}  // namespace orvane::self_update

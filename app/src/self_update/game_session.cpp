/*
 * Refuses a self-update step while the caller's probe reports a launched game; the answer holds
 * only for the moment of the call.
 */
#include "self_update/game_session.hpp"

#include "logging/logging.hpp"
#include "self_update/texts.hpp"

namespace orvane::self_update {

std::expected<void, SelfUpdateError> ensure_no_game_session(const std::function<bool()>& has_launched_game) {
  // An empty function counts as no game, since calling it would throw.
  if (has_launched_game && has_launched_game()) {
    LOG_INFO(commands_target, "self-update: deferred - a launched game still holds a session channel");
    return core::fail(SelfUpdateFailure::game_running, std::string(game_session_refusal));
  }
  return {};
}

}  // namespace orvane::self_update

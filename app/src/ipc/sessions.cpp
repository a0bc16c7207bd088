/*
 * Reads of the hand-off list and of the channel's address lock their holder's own mutex and return
 * a copy, so the caller keeps no lock and the answer may be outdated by the time it is used.
 */
#include "ipc/sessions.hpp"

#include "logging/logging.hpp"
#include "orvane-ipc/session/frames.hpp"

namespace orvane::ipc {

std::size_t Handoffs::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void Handoffs::push(std::uint32_t pid, std::string executable, std::string game_id) {
  LOG_DEBUG(orvane_ipc::session::log_target, "anti-cheat hand-offs are not kept in this build",
            {{"pid", pid}, {"executable", executable}, {"game_id", game_id}});
}

std::optional<std::string> SessionChannelSlot::address() const {
  std::lock_guard lock(mutex_);
  return address_;
}

std::expected<void, std::string> start_session_channel(shell::Shell&) {
  return std::unexpected(std::string("the session channel is not available in this build"));
}

}  // namespace orvane::ipc

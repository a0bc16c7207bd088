#include "ipc/sessions.hpp"

#include "logging/logging.hpp"

namespace orvane::ipc {

bool Sessions::has_launched_game() const {
  std::lock_guard lock(mutex_);
  return false;
}

bool Sessions::show_chat(const boundary::ChatTarget&) {
  std::lock_guard lock(mutex_);
  return false;
}

void Sessions::end_all(std::string_view reason) {
  {
    std::lock_guard lock(mutex_);  // only to collect the clients: none yet
  }
  LOG_DEBUG("orvane_launcher::ipc", "local sessions ended", {{"reason", reason}});
}

std::size_t Handoffs::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::optional<std::string> SessionChannelSlot::address() const {
  std::lock_guard lock(mutex_);
  return address_;
}

std::expected<void, std::string> start_session_channel(shell::Shell&) {
  return std::unexpected(std::string("the session channel is not available in this build"));
}

}  // namespace orvane::ipc

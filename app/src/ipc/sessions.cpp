#include "ipc/sessions.hpp"

namespace orvane::ipc {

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

#include "chat/hub.hpp"

#include <utility>

#include "logging/logging.hpp"

namespace orvane::chat {

std::string ChatHub::connection_status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::optional<std::string> ChatHub::watched() const {
  std::lock_guard lock(mutex_);
  return watched_;
}

void ChatHub::wake() {
  std::lock_guard lock(mutex_);
  wake_pending_ = true;
}

bool ChatHub::take_wake() {
  std::lock_guard lock(mutex_);
  return std::exchange(wake_pending_, false);
}

boost::asio::awaitable<void> run_hub(shell::Shell&) { co_return; }

void set_unread(shell::Shell&, std::uint32_t count) { LOG_DEBUG(log_target, "unread count shown", {{"count", count}}); }

}  // namespace orvane::chat

#pragma once
// The chat link's shared state. The realtime link itself is a seam: run_hub
// returns at once until the chat work lands.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string_view>
#include <mutex>
#include <optional>
#include <string>

namespace shell {
class Shell;
}

namespace orvane::chat {

class ChatHub {
 public:
  ChatHub() = default;

  // "disabled" until a link runs.
  std::string connection_status() const;
  std::optional<std::string> watched() const;
  // Releases one waiting chat link task; with none waiting, one wake-up is kept.
  void wake();
  // Takes the kept wake-up, if any.
  bool take_wake();

 private:
  mutable std::mutex mutex_;
  std::string status_ = "disabled";
  std::optional<std::string> watched_;
  bool wake_pending_ = false;
};

boost::asio::awaitable<void> run_hub(shell::Shell& app);

inline constexpr std::string_view log_target = "orvane_launcher::chat";

// Shows the unread count in the main window title and the taskbar overlay; 0
// clears both. A seam until the chat work lands: it only notes the count.
void set_unread(shell::Shell& app, std::uint32_t count);

}  // namespace orvane::chat

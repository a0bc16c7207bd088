#pragma once
// The chat link's shared state: the conversation the page has open, the
// link's status, and the wake-up that steers the hub task (chat_reconnect,
// session changes, chat_request). Only the hub task reads `watched` and
// writes the status; everyone else watches, asks or wakes.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "boundary/chat_records.hpp"
#include "chat/api_base.hpp"
#include "runtime/semaphore.hpp"

namespace orvane::core {
class EventSink;
}

namespace orvane::chat {

inline constexpr std::string_view log_target = "orvane_launcher::chat";

class ChatHub {
 public:
  ChatHub() = default;
  ChatHub(const ChatHub&) = delete;
  ChatHub& operator=(const ChatHub&) = delete;

  // A copy of the status; `disabled` until the hub task says otherwise.
  boundary::ChatConnectionStatus connection_status() const;
  // Stores a changed status, logs it and emits "chat-connection"; the same
  // status again (for `disconnected`, the same detail) does nothing.
  void set_status(core::EventSink& events, boundary::ChatConnectionStatus status);

  // Replaces the watched conversation when it differs from the stored one
  // (ids compare byte for byte); returns whether it did. Only a change
  // reaches the hub task.
  bool watch(std::optional<std::string> conversation_id);
  std::optional<std::string> watched() const;
  // The watched id and its version, which every change raises: a reader that
  // keeps the version it has seen can tell whether there is news.
  struct Watched {
    std::optional<std::string> id;
    std::uint64_t version = 0;
  };
  Watched watched_now() const;

  // Gives the wake permit: one is kept while nobody takes it, further wakes
  // add nothing.
  void wake();
  // Takes the kept permit, if any.
  bool take_wake();

  // Completes after a wake or a change of `watched` since the last call
  // (or at once when one came meanwhile); it may also complete without
  // news, so a caller checks what changed. Cancellable, and a cancelled wait
  // loses nothing.
  boost::asio::awaitable<void> attention();

  // The chat address override last warned about.
  RefusedOverride& refused_override() { return refused_override_; }

 private:
  void ring();
  RefusedOverride refused_override_;

  mutable std::mutex status_mutex_;
  boundary::ChatConnectionStatus status_ = boundary::ChatDisabled{};
  mutable std::mutex watched_mutex_;
  Watched watched_;
  std::atomic<bool> wake_permit_{false};
  runtime::Semaphore doorbell_{0};
};

}  // namespace orvane::chat

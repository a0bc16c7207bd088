#include "chat/hub.hpp"

#include <utility>

#include "core/connectivity.hpp"
#include "core/event_sink.hpp"
#include "logging/logging.hpp"
#include "records/records.hpp"

namespace orvane::chat {

namespace {

std::string_view status_word(const boundary::ChatConnectionStatus& s) {
  return records::Codec<boundary::ChatConnectionStatus>::words[s.index()];
}

}  // namespace

boundary::ChatConnectionStatus ChatHub::connection_status() const {
  std::lock_guard lock(status_mutex_);
  return status_;
}

void ChatHub::set_status(core::EventSink& events, boundary::ChatConnectionStatus status) {
  {
    std::lock_guard lock(status_mutex_);
    if (status_ == status) return;
    status_ = status;
  }
  if (const auto* lost = std::get_if<boundary::ChatDisconnected>(&status)) {
    LOG_INFO(log_target, "chat socket lost", {{"detail", lost->detail}});
    core::report_unreached("The chat connection was lost. Check your connection");
  } else {
    if (std::holds_alternative<boundary::ChatConnected>(status)) core::report_reached();
    LOG_INFO(log_target, "chat socket", {{"status", status_word(status)}});
  }
  if (auto sent = events.emit(boundary::chat_connection_event, status); !sent)
    LOG_DEBUG(log_target, "could not tell the webview the chat socket changed", {{"error", sent.error().message()}});
}

bool ChatHub::watch(std::optional<std::string> conversation_id) {
  {
    std::lock_guard lock(watched_mutex_);
    if (watched_.id == conversation_id) return false;
    watched_.id = std::move(conversation_id);
    ++watched_.version;
  }
  ring();
  return true;
}

std::optional<std::string> ChatHub::watched() const { return watched_now().id; }

ChatHub::Watched ChatHub::watched_now() const {
  std::lock_guard lock(watched_mutex_);
  return watched_;
}

void ChatHub::wake() {
  wake_permit_.store(true);
  ring();
}

bool ChatHub::take_wake() { return wake_permit_.exchange(false); }

void ChatHub::ring() {
  // A spare permit only costs the hub task one look that finds nothing.
  if (doorbell_.available() == 0) doorbell_.add_permits(1);
}

boost::asio::awaitable<void> ChatHub::attention() {
  auto acquiring = doorbell_.acquire(1);
  runtime::Permit permit = co_await std::move(acquiring);
  permit.forget();
}

}  // namespace orvane::chat

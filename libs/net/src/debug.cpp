/*
 * Keeps the one frame-trace sink of the process and names the error kinds. set_debug_sink swaps
 * the sink under a mutex, an atomic flag answers cheaply whether one is set, and debug_emit hands
 * it each frame.
 */
#include "net/debug.hpp"

#include <atomic>
#include <memory>
#include <mutex>

#include "net/error.hpp"

namespace net {
namespace {
std::mutex sink_mutex;
std::shared_ptr<const DebugSink> sink;
std::atomic<bool> enabled{false};
}  // namespace

void set_debug_sink(DebugSink s) {
  std::lock_guard lock(sink_mutex);
  // Read before the next line moves s away; an empty sink clears the flag and the pointer.
  enabled = static_cast<bool>(s);
  sink = s ? std::make_shared<const DebugSink>(std::move(s)) : nullptr;
}

namespace detail {
bool debug_enabled() noexcept { return enabled.load(std::memory_order_relaxed); }

void debug_emit(std::string_view target, std::string_view frame) {
  // This copy keeps the sink alive through a call that runs outside the lock, so a sink may itself
  // call set_debug_sink without deadlock; a replaced sink can still finish a call.
  std::shared_ptr<const DebugSink> s;
  {
    std::lock_guard lock(sink_mutex);
    s = sink;
  }
  if (s) (*s)(target, frame);
}
}  // namespace detail

std::string_view kind_name(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::invalid_url: return "invalid url";
    case ErrorKind::invalid_request: return "invalid request";
    case ErrorKind::connect: return "connect";
    case ErrorKind::connect_timeout: return "connect timeout";
    case ErrorKind::timeout: return "timeout";
    case ErrorKind::stall: return "stall";
    case ErrorKind::tls: return "tls";
    case ErrorKind::cancelled: return "cancelled";
    case ErrorKind::http_protocol: return "http protocol";
    case ErrorKind::too_many_redirects: return "too many redirects";
    case ErrorKind::handshake_refused: return "handshake refused";
    case ErrorKind::closed: return "closed";
    case ErrorKind::io: return "io";
  }
  return "unknown";
}

}  // namespace net

// The clocks on a transfer: the stall (no data at all), the speed floor of
// the body, and the limit on the whole request.

#include <chrono>
#include <memory>
#include <string_view>

#include <curl/curl.h>
#include <fmt/format.h>

#include "http_engine.hpp"
#include "net/request_observer.hpp"
#include "net/status.hpp"
#include <logging/logging.hpp>

namespace net::http::detail {

// The head has ended: the body's clocks start.
void Transfer::body_begins() {
  head_done = true;
  tell_request_end({pool->opts.server_noun, nullptr});
  restart_floor();
  arm_watch();
}

// The next moment one of the clocks may run out: the stall (no data at all),
// and in the body the speed floor's window. A silence shorter than the stall
// is no evidence: the connection's own keepalive probes tell a dead peer.
// Data arriving moves none of them: the timer looks again when it wakes.
void Transfer::arm_watch() {
  if (finished || paused) return;
  const auto& o = pool->opts;
  auto due = std::chrono::steady_clock::time_point::max();
  if (o.stall_timeout) due = std::min(due, last_activity + *o.stall_timeout);
  if (head_done && o.speed_floor) due = std::min(due, floor_start + o.speed_floor->window);
  if (due == std::chrono::steady_clock::time_point::max()) return;
  watch_timer.expires_at(due);
  std::weak_ptr<Transfer> weak = weak_from_this();
  watch_timer.async_wait([weak](boost::system::error_code ec) {
    if (ec) return;
    if (auto t = weak.lock()) t->watch();
  });
}

void Transfer::watch() {
  if (finished || paused) return;
  const auto& o = pool->opts;
  const auto now = std::chrono::steady_clock::now();
  if (o.stall_timeout && now >= last_activity + *o.stall_timeout) {
    stalled();
    return;
  }
  if (head_done && o.speed_floor && now >= floor_start + o.speed_floor->window) {
    const auto window_ms = std::chrono::duration_cast<std::chrono::milliseconds>(o.speed_floor->window).count();
    if (floor_bytes * 1000 < o.speed_floor->bytes_per_second * static_cast<std::uint64_t>(window_ms)) {
      too_slow();
      return;
    }
    restart_floor();
  }
  arm_watch();
}

// The limit on the whole request is kept here rather than by curl: curl would
// end a paused transfer by itself, and keep what it held back for it (see
// leave_multi).
void Transfer::arm_deadline() {
  if (!pool->opts.total_timeout) return;
  deadline_timer.expires_after(*pool->opts.total_timeout);
  std::weak_ptr<Transfer> weak = weak_from_this();
  deadline_timer.async_wait([weak](boost::system::error_code ec) {
    if (ec) return;
    auto t = weak.lock();
    if (!t || t->finished) return;
    curl_off_t connect_time = 0;
    curl_easy_getinfo(t->easy, CURLINFO_CONNECT_TIME_T, &connect_time);
    const auto detail = fmt::format("Operation timed out after {} milliseconds", t->pool->opts.total_timeout->count());
    // A stream on a connection that was up already has no connect time of its own.
    t->fail(map_curl_error(CURLE_OPERATION_TIMEDOUT, detail.c_str(), t->head_done || connect_time > 0));
  });
}

void Transfer::stalled() {
  const auto waited = pool->opts.stall_timeout->count();
  const std::string_view url = std::string_view(head.url).substr(0, head.url.find('?'));
  LOG_WARN("net::http", "no data from the server for a while: its connection is dropped",
           {{"url", url}, {"waited_ms", waited}});
  drop_connection();
  fail(Error(ErrorKind::stall, fmt::format(words::stalled, waited)));
}

// A trickle is ended like silence, and its connection with it: a retry
// multiplexed onto it would trickle too.
void Transfer::too_slow() {
  const auto& floor = *pool->opts.speed_floor;
  const auto window = std::chrono::duration_cast<std::chrono::milliseconds>(floor.window).count();
  const std::string_view url = std::string_view(head.url).substr(0, head.url.find('?'));
  LOG_WARN("net::http", "the server sends too slowly: its connection is dropped",
           {{"url", url},
            {"received", floor_bytes},
            {"window_ms", window},
            {"floor_bytes_per_second", floor.bytes_per_second}});
  drop_connection();
  fail(Error(ErrorKind::stall, fmt::format("{} bytes received in {} ms, less than {} bytes a second", floor_bytes,
                                           window, floor.bytes_per_second)));
}

// A body that went silent for a while and goes on: how long the link (or
// the peer's retransmission) held it.
void Transfer::note_resumed() const {
  if (!head_done || !logging::enabled(logging::Level::debug, "net::http")) return;
  const auto silent = std::chrono::steady_clock::now() - last_activity;
  if (silent < std::chrono::seconds(1)) return;
  long port = 0;
  curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &port);
  LOG_DEBUG("net::http", "the body goes on after a silence",
            {{"url", std::string_view(head.url).substr(0, head.url.find('?'))},
             {"silent_ms", std::chrono::duration_cast<std::chrono::milliseconds>(silent).count()},
             {"local_port", port}});
}

}  // namespace net::http::detail

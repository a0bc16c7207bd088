#pragma once
// A tiny hook for the clients' debug traces until the logging facade exists.
//
// HTTP/2 frame traces go to two fixed targets, one event per frame with the frame's text
// (its kind first, e.g. "Headers { stream_id: 1, ... }", "Data { stream_id: 1, len: 16384 }"):
//   frame_read_target  for frames received,
//   frame_write_target for frames sent.

#include <functional>
#include <string_view>

namespace net {

inline constexpr std::string_view frame_read_target = "net::http2::frame_read";
inline constexpr std::string_view frame_write_target = "net::http2::frame_write";

using DebugSink = std::function<void(std::string_view target, std::string_view frame)>;

// Installs (or, with an empty function, removes) the process-wide sink. Requests started
// while a sink is installed trace their HTTP/2 frames; sensitive header values are masked.
void set_debug_sink(DebugSink sink);

namespace detail {
bool debug_enabled() noexcept;
void debug_emit(std::string_view target, std::string_view frame);
}  // namespace detail

}  // namespace net

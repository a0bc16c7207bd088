#pragma once
// The noise filter: drops the HTTP/2 client's per-frame debug events for data, ping and
// window-update frames, which would otherwise flood a debug log during every download.

#include <optional>
#include <string>
#include <string_view>

#include "logging/logging.hpp"
#include "logging/stack.hpp"

namespace orvane_launcher_core {

// The targets under which the network layer logs one debug event per HTTP/2 frame received
// and sent, with the frame's text (its kind first) in the field `frame`.
inline constexpr std::string_view frame_read_target = "net::http2::frame_read";
inline constexpr std::string_view frame_write_target = "net::http2::frame_write";
// How much of the frame's text the rule looks at.
inline constexpr std::size_t frame_capture_bytes = 16;

struct NoiseFilter {
  // True exactly when the log-filter variable is unset; fixed for the run.
  bool active = true;
  std::string_view read_target = frame_read_target;
  std::string_view write_target = frame_write_target;

  // From the log-filter variable's text as read at start-up (nothing: unset).
  static NoiseFilter from_filter_env(const std::optional<std::string>& filter_env);

  // Whether an event that passed the level filter is dropped.
  bool drops(const logging::EventView& event) const;
  // The stack's per-event hook: true lets the event go on.
  logging::EventFilter event_filter() const;
};

// Whether the captured start of a frame's text names a data, ping or window-update frame:
// valid UTF-8 beginning with a non-empty run of ASCII letters and digits that is exactly
// "Data", "Ping" or "WindowUpdate".
bool is_noise(std::string_view captured);

}  // namespace orvane_launcher_core

/*
 * Recognises log events that carry a frame whose text starts with one of three frame names, and
 * builds an event filter that rejects them. Only debug events from the read and write targets are
 * looked at.
 */
#include "orvane-launcher-core/log_noise.hpp"

#include "records/utf8.hpp"

namespace orvane_launcher_core {

namespace {

bool alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

bool is_noise(std::string_view captured) {
  if (!records::valid_utf8(captured)) return false;
  std::size_t n = 0;
  while (n < captured.size() && alnum(captured[n])) ++n;
  // The whole leading run must match: "Data { id: 1 }" gives "Data" and is noise, "DataX" is not.
  std::string_view run = captured.substr(0, n);
  return run == "Data" || run == "Ping" || run == "WindowUpdate";
}

NoiseFilter NoiseFilter::from_filter_env(const std::optional<std::string>& filter_env) {
  NoiseFilter f;
  // A filter variable that is set, even to an empty string, turns dropping off.
  f.active = !filter_env.has_value();
  return f;
}

bool NoiseFilter::drops(const logging::EventView& event) const {
  if (!active || event.level != logging::Level::debug) return false;
  if (event.target != read_target && event.target != write_target) return false;
  const logging::Field* frame = event.field("frame");
  if (!frame) return false;
  std::string captured;
  frame->value.format_prefix(captured, frame_capture_bytes);
  return is_noise(captured);
}

logging::EventFilter NoiseFilter::event_filter() const {
  return [f = *this](const logging::EventView& e) { return !f.drops(e); };
}

}  // namespace orvane_launcher_core

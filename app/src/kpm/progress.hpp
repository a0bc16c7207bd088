#pragma once
// Download progress of one command as "kpm-progress" events, thinned out to
// about one per hundredth of an item's size (one per MiB when the size is
// unknown), plus the first and the last report.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "boundary/events.hpp"
#include "kpm-core/context.hpp"
#include "records/records.hpp"

namespace orvane::core {
class EventSink;
}

namespace orvane::kpm {

inline constexpr std::uint64_t progress_step_unknown_total = 1'048'576;

// The event's payload.
struct ProgressPayload {
  std::string name;
  std::uint64_t done = 0;
  std::optional<std::uint64_t> total;
};
inline constexpr boundary::Event<ProgressPayload> progress_event{"kpm-progress"};

// The `done` of the last event sent per item name, for one command.
struct ProgressThrottle {
  std::mutex mutex;
  std::map<std::string, std::uint64_t, std::less<>> last;
};

// Sends the event when the report has gone far enough since the last one for
// that name, is the first (0) or reaches the known total.
void emit_progress(core::EventSink& events, ProgressThrottle& throttle, std::string_view name, std::uint64_t done,
                   std::optional<std::uint64_t> total);

// The core's callback for one command: its own, empty throttle table.
kpm_core::ProgressFn progress_callback(core::EventSink& events);

}  // namespace orvane::kpm

template <>
struct records::Codec<orvane::kpm::ProgressPayload> : records::Record<orvane::kpm::ProgressPayload> {
  using T = orvane::kpm::ProgressPayload;
  static constexpr std::string_view name = "ProgressPayload";
  static constexpr auto fields =
      std::tuple(field<&T::name>("name"), field<&T::done>("done"), field<&T::total>("total"));
};

#pragma once
// Whether the launcher reaches its servers, as its requests find: the
// payload of the connectivity event. Written only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "boundary/events.hpp"
#include "records/records.hpp"

namespace boundary {

// A wait the CDN asked for: it answered, and said when to come back.
struct ConnectivityThrottle {
  // "The CDN asked the launcher to wait 120 s (too many requests); resuming at 23:14"
  std::string words;
  std::int64_t resume_at_ms = 0;  // milliseconds since the epoch
  friend bool operator==(const ConnectivityThrottle&, const ConnectivityThrottle&) = default;
};

struct ConnectivityStatus {
  bool online = true;
  // Offline: what the last request that failed to reach its server met, in
  // words ("Can't reach the CDN: it did not answer. Check your connection"),
  // with the wait when it is being tried again ("; retrying in 4 s.").
  std::optional<std::string> reason;
  // While the CDN's wait holds (online, no reason): that wait, in words.
  std::optional<ConnectivityThrottle> throttle;
  friend bool operator==(const ConnectivityStatus&, const ConnectivityStatus&) = default;
};

inline constexpr Event<ConnectivityStatus> connectivity_event{"connectivity"};

}  // namespace boundary

namespace records {

template <>
struct Codec<boundary::ConnectivityThrottle> : Record<boundary::ConnectivityThrottle> {
  using T = boundary::ConnectivityThrottle;
  static constexpr std::string_view name = "ConnectivityThrottle";
  static constexpr auto fields = std::tuple(field<&T::words>("words"), field<&T::resume_at_ms>("resume_at_ms"));
};

template <>
struct Codec<boundary::ConnectivityStatus> : Record<boundary::ConnectivityStatus> {
  using T = boundary::ConnectivityStatus;
  static constexpr std::string_view name = "ConnectivityStatus";
  static constexpr auto fields =
      std::tuple(field<&T::online>("online"), field<&T::reason>("reason"), field<&T::throttle>("throttle"));
};

}  // namespace records

#pragma once
// Whether the launcher reaches its servers, as its requests find: the
// payload of the connectivity event. Written only.

#include <optional>
#include <string>
#include <string_view>

#include "boundary/events.hpp"
#include "records/records.hpp"

namespace boundary {

struct ConnectivityStatus {
  bool online = true;
  // Offline: what the last request that failed to reach its server met, in
  // words ("Can't reach the CDN: it did not answer. Check your connection"),
  // with the wait when it is being tried again ("; retrying in 4 s.").
  std::optional<std::string> reason;
  friend bool operator==(const ConnectivityStatus&, const ConnectivityStatus&) = default;
};

inline constexpr Event<ConnectivityStatus> connectivity_event{"connectivity"};

}  // namespace boundary

namespace records {

template <>
struct Codec<boundary::ConnectivityStatus> : Record<boundary::ConnectivityStatus> {
  using T = boundary::ConnectivityStatus;
  static constexpr std::string_view name = "ConnectivityStatus";
  static constexpr auto fields = std::tuple(field<&T::online>("online"), field<&T::reason>("reason"));
};

}  // namespace records

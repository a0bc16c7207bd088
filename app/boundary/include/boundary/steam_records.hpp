#pragma once
// The answer of the Steam library commands (restart_steam, steam_shortcut_status).

#include <optional>
#include <string>

#include "records/records.hpp"

namespace boundary::steam {

struct RestartStatus {
  // The library change that waits for Steam: true adds, false removes, none: nothing waits.
  std::optional<bool> pending;
  // Why a restart of Steam is not allowed now; only while something waits.
  std::optional<std::string> restart_blocked;
  friend bool operator==(const RestartStatus&, const RestartStatus&) = default;
};

}  // namespace boundary::steam

namespace records {

template <>
struct Codec<boundary::steam::RestartStatus> : Record<boundary::steam::RestartStatus> {
  using T = boundary::steam::RestartStatus;
  static constexpr std::string_view name = "RestartStatus";
  static constexpr auto fields =
      std::tuple(field<&T::pending>("pending").optional(), field<&T::restart_blocked>("restart_blocked").optional());
};

}  // namespace records

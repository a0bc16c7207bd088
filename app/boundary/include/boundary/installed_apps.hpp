#pragma once
// The installed-apps registry as state.json keeps it: one LauncherState with
// its InstalledApp entries, keyed by game id in ascending byte order.
//
//   auto state = boundary::read_state_file(text);        // "... at line L column C"
//   auto text = boundary::state_file_text(*state);        // indented, no final line feed

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "records/records.hpp"

namespace boundary {

// One installed game. Its instants are written in UTC with "Z".
struct InstalledApp {
  std::string display_name;
  std::filesystem::path install_dir;
  std::optional<std::string> installed_version;  // written as null when absent
  records::Instant installed_at{};
  records::Instant last_updated_at{};

  friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

inline constexpr std::uint32_t state_schema_version = 1;

// The root of state.json. A file without `schema_version` is version 1; a
// value read is kept and written back unchanged.
struct LauncherState {
  std::uint32_t schema_version = state_schema_version;
  std::map<std::string, InstalledApp> installed_apps;  // a repeated id keeps the later entry

  friend bool operator==(const LauncherState&, const LauncherState&) = default;
};

namespace detail {
inline std::uint32_t absent_schema_version() { return state_schema_version; }
}  // namespace detail

// The file's bytes: two-space indent, `schema_version` first, `{}` for no
// apps, no line feed at the end. Fails only on an install folder that is not
// UTF-8 ("path contains invalid UTF-8 characters").
std::expected<std::string, records::Error> state_file_text(const LauncherState& state);
// Reads the file's text; unknown keys are dropped, a repeated key of a record
// makes the whole file unreadable.
std::expected<LauncherState, records::Error> read_state_file(std::string_view text);

}  // namespace boundary

namespace records {

// All five places of the array form are required (`installed_version`'s may hold null).
template <>
struct Codec<boundary::InstalledApp> : Record<boundary::InstalledApp> {
  using T = boundary::InstalledApp;
  static constexpr std::string_view name = "InstalledApp";
  static constexpr auto fields =
      std::tuple(field<&T::display_name>("display_name"), field<&T::install_dir>("install_dir"),
                 field<&T::installed_version>("installed_version").optional().array_required_place(),
                 field<&T::installed_at>("installed_at"), field<&T::last_updated_at>("last_updated_at"));
};

template <>
struct Codec<boundary::LauncherState> : Record<boundary::LauncherState> {
  using T = boundary::LauncherState;
  static constexpr std::string_view name = "LauncherState";
  static constexpr auto fields =
      std::tuple(field<&T::schema_version>("schema_version").or_else(&boundary::detail::absent_schema_version),
                 field<&T::installed_apps>("installed_apps").optional());
};

}  // namespace records

/*
 * Reads, converts and writes the launcher's settings.json and answers lookups on the loaded
 * Settings. load sorts the file into three outcomes: a missing file is created from defaults, an
 * unreadable one yields defaults but stays on disk, and a good one is brought up to the current
 * bandwidth field. An unreadable path is remembered, and save moves that file aside before
 * writing, so the user's old content is not overwritten. Per-app launch overrides are accepted in
 * two JSON forms and written back in one.
 */
#include "orvane-launcher-core/settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>
#include <mutex>
#include <system_error>

#include <fmt/core.h>

#include "logging/logging.hpp"
#include "orvane-launcher-core/atomic_file.hpp"
#include "orvane-launcher-core/unreadable_file.hpp"
#include "platform/read_file.hpp"

namespace records {

namespace {
using orvane_launcher_core::settings::LaunchOverrides;
using orvane_launcher_core::settings::ProfileOverrides;
// The two forms of a per-app entry, tried in this order.
using Entry = std::variant<ProfileOverrides, LaunchOverrides>;
}  // namespace

// Untagged means the JSON carries no marker for its form, so the order of the variant's
// alternatives decides which one is tried first.
template <>
struct Codec<Entry> : Untagged<Entry> {
  static constexpr std::string_view name = "Entry";
};

namespace {
// Reads either form of an entry as the per-profile one.
struct EntryAsProfiles {
  static bool read(Reader& r, ProfileOverrides& out) {
    Entry entry;
    if (!Codec<Entry>::read(r, entry)) return false;
    if (auto* single = std::get_if<LaunchOverrides>(&entry)) {
      // A single set of overrides becomes a map with one entry under the empty profile id, an id
      // that prune_launch_settings leaves alone.
      out = ProfileOverrides{{std::string(), std::move(*single)}};
    } else {
      out = std::move(std::get<ProfileOverrides>(entry));
    }
    return true;
  }
};
}  // namespace

// Reads the map with EntryAsProfiles for its values, so one file may mix both entry forms.
bool LaunchOverridesByApp::read(Reader& r, Map& out) { return detail::read_map<Map, EntryAsProfiles>(r, out); }

// Writes the per-profile form alone; an entry read in the single form is therefore converted by
// the next save.
void LaunchOverridesByApp::write(Writer& w, const Map& v) { Codec<Map>::write(w, v); }
void LaunchOverridesByApp::debug(std::string& out, const Map& v) { Codec<Map>::debug(out, v); }

}  // namespace records

namespace orvane_launcher_core::settings {
namespace fs = std::filesystem;

namespace detail {
std::uint32_t default_schema_version() { return 2; }
fs::path default_ugc_cache_dir_value() { return paths::default_ugc_cache_dir(); }
std::string default_log_level_value() { return paths::default_log_level(); }
}  // namespace detail

// An explicit expires_at wins over the default lifetime. The end is exclusive: with expires_at
// 100, 99 is valid and 100 is not.
bool AllowedProject::is_valid_at(std::int64_t now) const {
  if (expires_at) return now < *expires_at;
  // Saturate rather than wrap for an absurd addedAt.
  if (added_at > std::numeric_limits<std::int64_t>::max() - default_lifetime_secs) return true;
  // The check above guarantees that this sum does not exceed the largest int64.
  return now < added_at + default_lifetime_secs;
}

Settings Settings::defaults() {
  Settings s;
  s.default_install_dir = paths::default_library_dir();
  s.ugc_cache_dir = paths::default_ugc_cache_dir();
  s.log_level = paths::default_log_level();
  return s;
}

std::string Settings::selected_branch(std::string_view app_id, std::string_view fallback) const {
  auto it = selected_branches.find(std::string(app_id));
  return it != selected_branches.end() ? it->second : std::string(fallback);
}

std::optional<std::string> Settings::selected_profile(std::string_view app_id) const {
  auto it = selected_profiles.find(std::string(app_id));
  if (it == selected_profiles.end()) return std::nullopt;
  return it->second;
}

// Returns a copy, empty when the app has no entry, so editing it does not change the settings.
ProfileOverrides Settings::launch_overrides_for(std::string_view app_id) const {
  auto it = launch_overrides.find(std::string(app_id));
  return it != launch_overrides.end() ? it->second : ProfileOverrides{};
}

// The pointer goes into custom_games and is invalid once that vector reallocates or the element is
// removed. With duplicate ids the first one wins.
const CustomGame* Settings::custom_game(std::string_view id) const {
  for (const auto& g : custom_games)
    if (g.id == id) return &g;
  return nullptr;
}

// Removes overrides and a selection that refer to profiles the app no longer has. With profile_ids
// {"a"}, override entries "a" and "custom" stay and "old" goes. The result tells the caller
// whether something was removed.
bool Settings::prune_launch_settings(std::string_view app_id, const std::set<std::string, std::less<>>& profile_ids) {
  bool changed = false;
  if (auto it = launch_overrides.find(std::string(app_id)); it != launch_overrides.end()) {
    auto& per_profile = it->second;
    for (auto p = per_profile.begin(); p != per_profile.end();) {
      const std::string& id = p->first;
      // The empty id and "custom" are not ids of published profiles, so their absence from
      // profile_ids does not make them stale.
      if (!id.empty() && id != "custom" && !profile_ids.contains(id)) {
        // erase returns the next entry; advancing p after erasing it would use an invalid
        // iterator.
        p = per_profile.erase(p);
        changed = true;
      } else {
        ++p;
      }
    }
    if (per_profile.empty()) launch_overrides.erase(it);
  }
  if (auto it = selected_profiles.find(std::string(app_id));
      it != selected_profiles.end() && !profile_ids.contains(it->second)) {
    selected_profiles.erase(it);
    changed = true;
  }
  return changed;
}

std::string SettingsError::chain() const { return cause.empty() ? context : context + ": " + cause; }

namespace {

// Paths in messages as the system shows them.
std::string shown(const fs::path& p) { return p.string(); }

std::string cause_text(const std::error_code& ec) { return io_error_text(ec); }

SettingsError from_write_error(const atomic_file::WriteError& e) {
  auto chain = atomic_file::describe(e);
  return {chain.message(), chain.cause()};
}

// Success also covers the usual case in which nothing was remembered for this path; a warning is
// logged just when a file was really moved.
std::expected<void, SettingsError> move_unreadable_aside(const fs::path& path) {
  auto moved = unreadable_file::move_aside(path);
  if (!moved) return std::unexpected(SettingsError{moved.error().message(), moved.error().cause()});
  if (*moved) {
    LOG_WARN(log_target, "unreadable settings.json moved aside before saving",
             {{"path", shown(path)}, {"moved_to", shown(**moved)}});
  }
  return {};
}

}  // namespace

fs::path unreadable_path(const fs::path& path, std::int64_t unix_seconds) {
  return unreadable_file::aside_path(path, unix_seconds);
}

std::expected<std::string, SettingsError> to_file_text(const Settings& settings) {
  auto text = records::to_text(settings, records::Layout::Pretty);
  if (!text) return std::unexpected(SettingsError{"serialize json", text.error().message()});
  return std::move(*text);
}

std::expected<Settings, records::Error> from_file_text(std::string_view text) {
  return records::from_text<Settings>(text);
}

// Separates a file that does not exist from one that exists but cannot be used, because load may
// write defaults over the first but must leave the second in place.
ReadOutcome read_file(const fs::path& path) {
  auto bytes = platform::read_file(path);
  // A path component that is a plain file also means that no settings file can exist there.
  if (!bytes && (bytes.error() == std::errc::no_such_file_or_directory || bytes.error() == std::errc::not_a_directory))
    return Missing{};
  if (!bytes) return SettingsError{"read " + shown(path), cause_text(bytes.error())};
  auto parsed = from_file_text(*bytes);
  if (!parsed) return SettingsError{"parse " + shown(path), parsed.error().message()};
  return std::move(*parsed);
}

std::expected<void, SettingsError> write_atomic(const fs::path& path, const Settings& settings) {
  // A bare file name such as "settings.json" is refused before anything is serialized.
  if (path.parent_path().empty()) return std::unexpected(SettingsError{"path has no parent: " + shown(path), ""});
  auto text = to_file_text(settings);
  if (!text) return std::unexpected(std::move(text.error()));
  auto written = atomic_file::write(path, *text);
  if (!written) return std::unexpected(from_write_error(written.error()));
  return {};
}

// Always returns usable settings; problems reach the log and not the caller.
Settings load() {
  const fs::path path = paths::settings_path();
  ReadOutcome outcome = read_file(path);
  if (std::holds_alternative<Missing>(outcome)) {
    Settings s = Settings::defaults();
    // A failed first write is not fatal, since the defaults in memory are enough to go on.
    if (auto w = write_atomic(path, s); !w) {
      LOG_WARN(log_target, "could not write initial settings.json - using in-memory defaults only",
               {{"e", w.error().chain()}});
    }
    return s;
  }
  if (auto* err = std::get_if<SettingsError>(&outcome)) {
    LOG_WARN(log_target, "settings.json could not be parsed - falling back to defaults (existing file left in place)",
             {{"e", err->chain()}});
    // Marks the file for save, which moves it aside before the first write over it.
    unreadable_file::remember(path);
    return Settings::defaults();
  }
  Settings s = std::move(std::get<Settings>(outcome));
  // The older megabyte cap is used just when no byte cap is set; if both are present, the byte
  // value wins.
  if (!s.bandwidth_cap_bytes_per_sec && s.bandwidth_cap_mb_per_sec) {
    const std::uint64_t v = *s.bandwidth_cap_mb_per_sec;
    constexpr std::uint64_t mega = 1'000'000;
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    // Comparing with top / mega before multiplying avoids wrap-around: 5 becomes 5000000, while
    // values above 18446744073709 saturate at the uint64 maximum.
    s.bandwidth_cap_bytes_per_sec = v > top / mega ? top : v * mega;
  }
  // Cleared even when the byte value won, so the next save carries one cap.
  s.bandwidth_cap_mb_per_sec.reset();
  return s;
}

std::expected<void, SettingsError> save(const Settings& settings) {
  const fs::path path = paths::settings_path();
  // A failed move ends the save here, because going on would replace the content that could not be
  // read.
  if (auto aside = move_unreadable_aside(path); !aside) return aside;
  return write_atomic(path, settings);
}

}  // namespace orvane_launcher_core::settings

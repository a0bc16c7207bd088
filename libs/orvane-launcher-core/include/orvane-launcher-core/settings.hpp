#pragma once
// The user's launcher settings (settings.json in the install root) and the
// records they hold. The members' codecs are public so that command results
// and IPC records can carry the same records compact.
//
//   Settings s = settings::load();          // never fails
//   s.dev_mode = true;
//   if (auto r = settings::save(s); !r) report(r.error().message());

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvane-launcher-core/paths.hpp"
#include "records/records.hpp"

namespace orvane_launcher_core::settings {

namespace detail {
// Defaults of keys that a file may leave out.
inline bool yes() { return true; }
std::uint32_t default_schema_version();
std::filesystem::path default_ugc_cache_dir_value();
std::string default_log_level_value();
}  // namespace detail

// The folders belong to this module as well.
using paths::app_install_dir;
using paths::default_library_dir;
using paths::default_log_level;
using paths::default_ugc_cache_dir;
using paths::folder_name;
using paths::install_root;
using paths::library_dir_under;
using paths::log_dir;
using paths::settings_path;
using paths::user_data_dir;

inline constexpr std::string_view log_target = "orvane_launcher_core::settings";

// What the user changed in one launch profile of one app.
struct LaunchOverrides {
  std::vector<std::string> args;  // also read as "extra_args"
  std::map<std::string, std::string> env;
  std::optional<std::string> working_dir;  // left out when absent
  std::optional<std::string> executable;   // left out when absent

  friend bool operator==(const LaunchOverrides&, const LaunchOverrides&) = default;
};

// Profile id -> overrides, ascending byte order.
using ProfileOverrides = std::map<std::string, LaunchOverrides>;

// A game the user added by hand.
struct CustomGame {
  std::string id;
  std::string name;
  std::filesystem::path executable;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> working_dir;  // left out when absent
  std::map<std::string, std::string> env;

  friend bool operator==(const CustomGame&, const CustomGame&) = default;
};

struct NotificationSettings {
  bool update_available = true;
  bool download_complete = true;

  friend bool operator==(const NotificationSettings&, const NotificationSettings&) = default;
};

// The recorded state of one shortcut.
struct ShortcutUnplaced {
  friend bool operator==(const ShortcutUnplaced&, const ShortcutUnplaced&) = default;
};
struct ShortcutPlaced {
  std::filesystem::path path;
  friend bool operator==(const ShortcutPlaced&, const ShortcutPlaced&) = default;
};
struct ShortcutDeleted {
  friend bool operator==(const ShortcutDeleted&, const ShortcutDeleted&) = default;
};
using ShortcutChoice = std::variant<ShortcutUnplaced, ShortcutPlaced, ShortcutDeleted>;

struct GameShortcuts {
  ShortcutChoice desktop;
  ShortcutChoice start_menu;

  friend bool operator==(const GameShortcuts&, const GameShortcuts&) = default;
};

// A Unity project whose creator tool may use the session without a prompt.
// camelCase keys; instants in Unix seconds.
struct AllowedProject {
  static constexpr std::int64_t default_lifetime_secs = 2'592'000;  // 30 days

  std::string project_path;
  std::optional<std::string> project_name;
  std::string signer;
  std::optional<std::string> image_name;
  std::int64_t added_at = 0;
  std::optional<std::int64_t> expires_at;
  std::optional<std::int64_t> last_used_at;

  // Valid until `now` reaches expiresAt, or 30 days after addedAt without one.
  bool is_valid_at(std::int64_t now) const;

  friend bool operator==(const AllowedProject&, const AllowedProject&) = default;
};

struct Settings {
  std::uint32_t schema_version = 2;
  std::filesystem::path default_install_dir;
  std::filesystem::path ugc_cache_dir;
  std::optional<std::uint64_t> bandwidth_cap_bytes_per_sec;
  // Legacy cap in millions of bytes per second: read (also as
  // "bandwidth_cap_mbps"), never written; load() folds it into the field above.
  std::optional<std::uint64_t> bandwidth_cap_mb_per_sec;
  bool pause_during_gameplay = false;
  std::map<std::string, std::string> selected_branches;
  std::map<std::string, std::string> selected_profiles;
  std::map<std::string, ProfileOverrides> launch_overrides;
  std::vector<CustomGame> custom_games;
  NotificationSettings notifications;
  std::string log_level = "info";
  bool dev_mode = false;
  std::optional<std::string> dev_api_base_url;  // left out when absent
  bool session_channel_enabled = false;         // a file without the key reads true
  std::vector<AllowedProject> allowed_projects;
  bool steamvr_library = true;
  bool desktop_shortcuts = true;
  bool start_menu_shortcuts = true;
  std::map<std::string, GameShortcuts> game_shortcuts;  // left out when empty

  // The record of a new file; looks the folders up on every call.
  static Settings defaults();

  // The app's selected branch, or the fallback.
  std::string selected_branch(std::string_view app_id, std::string_view fallback) const;
  std::optional<std::string> selected_profile(std::string_view app_id) const;
  // A copy of the app's per-profile overrides (empty when it has none).
  ProfileOverrides launch_overrides_for(std::string_view app_id) const;
  // The first custom game with exactly this id.
  const CustomGame* custom_game(std::string_view id) const;
  // Drops the app's overrides (except the "" and "custom" profiles) and its
  // selected profile when they name profiles outside `profile_ids`; true when
  // anything changed. The caller saves then.
  bool prune_launch_settings(std::string_view app_id, const std::set<std::string, std::less<>>& profile_ids);

  friend bool operator==(const Settings&, const Settings&) = default;
};

// A failed save or read: a context line ("write tmp file /x/settings.json.tmp")
// and the system or JSON error beneath it.
struct SettingsError {
  std::string context;
  std::string cause;

  // The context line alone, what commands show the page.
  const std::string& message() const { return context; }
  // "context: cause", what the log shows.
  std::string chain() const;
};

struct Missing {};
using ReadOutcome = std::variant<Missing, Settings, SettingsError>;

// The record in the file's form: indented, declaration order, no final line feed.
std::expected<std::string, SettingsError> to_file_text(const Settings& settings);
// Parses the file's bytes (keys in any order, unknown keys dropped).
std::expected<Settings, records::Error> from_file_text(std::string_view text);

// Reads the file: Missing only when nothing exists at the path.
ReadOutcome read_file(const std::filesystem::path& path);
// Writes the record whole through the atomic-write helper.
std::expected<void, SettingsError> write_atomic(const std::filesystem::path& path, const Settings& settings);

// Reads settings.json; never fails. No file: writes the defaults at once. An
// unreadable file: logs, runs on defaults and leaves the file in place until
// the next save, which first moves it aside (settings.json.unreadable-<UTC stamp>).
Settings load();
// Writes the record to settings_path().
std::expected<void, SettingsError> save(const Settings& settings);

// The name an unreadable settings file is moved to before a save replaces it.
std::filesystem::path unreadable_path(const std::filesystem::path& path, std::int64_t unix_seconds);

}  // namespace orvane_launcher_core::settings

// ---------------------------------------------------------------------------
// Codecs

namespace records {

template <>
struct Codec<orvane_launcher_core::settings::LaunchOverrides>
    : Record<orvane_launcher_core::settings::LaunchOverrides> {
  using T = orvane_launcher_core::settings::LaunchOverrides;
  static constexpr std::string_view name = "LaunchOverrides";
  static constexpr auto fields =
      std::tuple(field<&T::args>("args").alias("extra_args").optional(), field<&T::env>("env").optional(),
                 field<&T::working_dir>("working_dir").optional().omit_if_absent(),
                 field<&T::executable>("executable").optional().omit_if_absent());
};

template <>
struct Codec<orvane_launcher_core::settings::CustomGame> : Record<orvane_launcher_core::settings::CustomGame> {
  using T = orvane_launcher_core::settings::CustomGame;
  static constexpr std::string_view name = "CustomGame";
  static constexpr auto fields =
      std::tuple(field<&T::id>("id"), field<&T::name>("name"), field<&T::executable>("executable"),
                 field<&T::args>("args").optional(), field<&T::working_dir>("working_dir").optional().omit_if_absent(),
                 field<&T::env>("env").optional());
};

template <>
struct Codec<orvane_launcher_core::settings::NotificationSettings>
    : Record<orvane_launcher_core::settings::NotificationSettings> {
  using T = orvane_launcher_core::settings::NotificationSettings;
  static constexpr std::string_view name = "NotificationSettings";
  static constexpr auto fields = std::tuple(
      field<&T::update_available>("update_available").or_else(&orvane_launcher_core::settings::detail::yes),
      field<&T::download_complete>("download_complete").or_else(&orvane_launcher_core::settings::detail::yes));
};

template <>
struct Codec<orvane_launcher_core::settings::ShortcutUnplaced>
    : Unit<orvane_launcher_core::settings::ShortcutUnplaced> {
  static constexpr std::string_view name = "Unplaced";
};
template <>
struct Codec<orvane_launcher_core::settings::ShortcutDeleted> : Unit<orvane_launcher_core::settings::ShortcutDeleted> {
  static constexpr std::string_view name = "Deleted";
};
template <>
struct Codec<orvane_launcher_core::settings::ShortcutPlaced> : Record<orvane_launcher_core::settings::ShortcutPlaced> {
  using T = orvane_launcher_core::settings::ShortcutPlaced;
  static constexpr std::string_view name = "Placed";
  static constexpr std::string_view expecting = "struct variant ShortcutChoice::Placed";
  static constexpr auto fields = std::tuple(field<&T::path>("path"));
};
template <>
struct Codec<orvane_launcher_core::settings::ShortcutChoice>
    : External<orvane_launcher_core::settings::ShortcutChoice> {
  static constexpr std::string_view name = "ShortcutChoice";
  static constexpr std::array<std::string_view, 3> words = {"unplaced", "placed", "deleted"};
};

template <>
struct Codec<orvane_launcher_core::settings::GameShortcuts> : Record<orvane_launcher_core::settings::GameShortcuts> {
  using T = orvane_launcher_core::settings::GameShortcuts;
  static constexpr std::string_view name = "GameShortcuts";
  static constexpr auto fields =
      std::tuple(field<&T::desktop>("desktop").optional(), field<&T::start_menu>("start_menu").optional());
};

template <>
struct Codec<orvane_launcher_core::settings::AllowedProject> : Record<orvane_launcher_core::settings::AllowedProject> {
  using T = orvane_launcher_core::settings::AllowedProject;
  static constexpr std::string_view name = "AllowedProject";
  static constexpr auto fields = std::tuple(
      field<&T::project_path>("projectPath"), field<&T::project_name>("projectName").optional().omit_if_absent(),
      field<&T::signer>("signer"), field<&T::image_name>("imageName").optional().omit_if_absent(),
      field<&T::added_at>("addedAt"), field<&T::expires_at>("expiresAt").optional().omit_if_absent(),
      field<&T::last_used_at>("lastUsedAt").optional().omit_if_absent());
};

// The per-app entries of Settings::launch_overrides: written per profile; read
// per profile or, from older files, as one set of overrides for the whole app
// (kept under the empty profile id).
struct LaunchOverridesByApp {
  using Map = std::map<std::string, orvane_launcher_core::settings::ProfileOverrides>;
  static bool read(Reader& r, Map& out);
  static void write(Writer& w, const Map& v);
  static void debug(std::string& out, const Map& v);
};

template <>
struct Codec<orvane_launcher_core::settings::Settings> : Record<orvane_launcher_core::settings::Settings> {
  using T = orvane_launcher_core::settings::Settings;
  static constexpr std::string_view name = "Settings";
  static constexpr auto fields = std::tuple(
      field<&T::schema_version>("schema_version")
          .or_else(&orvane_launcher_core::settings::detail::default_schema_version),
      field<&T::default_install_dir>("default_install_dir"),
      field<&T::ugc_cache_dir>("ugc_cache_dir")
          .or_else(&orvane_launcher_core::settings::detail::default_ugc_cache_dir_value),
      field<&T::bandwidth_cap_bytes_per_sec>("bandwidth_cap_bytes_per_sec").optional(),
      field<&T::bandwidth_cap_mb_per_sec>("bandwidth_cap_mb_per_sec")
          .alias("bandwidth_cap_mbps")
          .optional()
          .read_only(),
      field<&T::pause_during_gameplay>("pause_during_gameplay").optional(),
      field<&T::selected_branches>("selected_branches").optional(),
      field<&T::selected_profiles>("selected_profiles").optional(),
      field<&T::launch_overrides>("launch_overrides").optional().with<LaunchOverridesByApp>(),
      field<&T::custom_games>("custom_games").optional(), field<&T::notifications>("notifications").optional(),
      field<&T::log_level>("log_level").or_else(&orvane_launcher_core::settings::detail::default_log_level_value),
      field<&T::dev_mode>("dev_mode").optional(),
      field<&T::dev_api_base_url>("dev_api_base_url").optional().omit_if_absent(),
      field<&T::session_channel_enabled>("session_channel_enabled")
          .or_else(&orvane_launcher_core::settings::detail::yes),
      field<&T::allowed_projects>("allowed_projects").optional(),
      field<&T::steamvr_library>("steamvr_library").or_else(&orvane_launcher_core::settings::detail::yes),
      field<&T::desktop_shortcuts>("desktop_shortcuts").or_else(&orvane_launcher_core::settings::detail::yes),
      field<&T::start_menu_shortcuts>("start_menu_shortcuts").or_else(&orvane_launcher_core::settings::detail::yes),
      field<&T::game_shortcuts>("game_shortcuts").optional().omit_if_empty());
};
}  // namespace records

/*
 * Pairs a plain struct with a Codec specialization, which is how records::to_text learns the keys
 * of the JSON object. Each entry of the codec's tuple ties one member pointer to one key, so a
 * member added to the struct reaches the page only after an entry is added there too. The
 * installed apps and the notification settings are nested values and are written through codecs of
 * their own.
 */
#pragma once
// The settings view of get_settings and the settings commands.
//
//   auto json = records::to_text(settings_view);

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/library_records.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "records/records.hpp"

namespace boundary {

using orvane_launcher_core::settings::NotificationSettings;

// get_settings and the settings commands; every key always written.
struct SettingsView {
  std::string default_install_dir;
  std::vector<InstalledAppView> installed_apps;
  std::string settings_file_path;
  std::string log_dir;
  std::string ugc_cache_dir;
  std::optional<std::uint64_t> ugc_cache_size_bytes;         // null when it could not be measured
  std::optional<std::uint64_t> bandwidth_cap_bytes_per_sec;  // null for no cap
  bool pause_during_gameplay = false;
  bool steamvr_library = false;
  bool desktop_shortcuts = false;
  bool start_menu_shortcuts = false;
  NotificationSettings notifications;
  std::string log_level;
  bool dev_mode = false;
  // Empty is written as null, because its entry in the codec is not marked optional().
  std::optional<std::string> dev_api_base_url;

  // Compares member by member, so two views with the same installed apps in a different order are
  // unequal.
  friend bool operator==(const SettingsView&, const SettingsView&) = default;
};

}  // namespace boundary

namespace records {

template <>
struct Codec<boundary::SettingsView> : Record<boundary::SettingsView> {
  using T = boundary::SettingsView;
  static constexpr std::string_view name = "SettingsView";
  // The keys are written in the order of this tuple, not in the order of the struct's declaration,
  // though the two agree here.
  static constexpr auto fields = std::tuple(
      field<&T::default_install_dir>("default_install_dir"), field<&T::installed_apps>("installed_apps"),
      field<&T::settings_file_path>("settings_file_path"), field<&T::log_dir>("log_dir"),
      field<&T::ugc_cache_dir>("ugc_cache_dir"), field<&T::ugc_cache_size_bytes>("ugc_cache_size_bytes"),
      field<&T::bandwidth_cap_bytes_per_sec>("bandwidth_cap_bytes_per_sec"),
      field<&T::pause_during_gameplay>("pause_during_gameplay"), field<&T::steamvr_library>("steamvr_library"),
      field<&T::desktop_shortcuts>("desktop_shortcuts"), field<&T::start_menu_shortcuts>("start_menu_shortcuts"),
      field<&T::notifications>("notifications"), field<&T::log_level>("log_level"), field<&T::dev_mode>("dev_mode"),
      field<&T::dev_api_base_url>("dev_api_base_url"));
};

}  // namespace records

#pragma once
// The launcher's section "launcher" of the package manager's config.json:
// reading it (anything unreadable gives the defaults), writing it back in its
// place and the default projects folder. Its saves hold kpm/config_lock.hpp's
// lock.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "boundary/kpm_listing_records.hpp"
#include "kpm-core/config.hpp"
#include "kpm/config_lock.hpp"

namespace orvane::kpm {

using LauncherPrefs = boundary::kpm::LauncherPrefs;

inline constexpr std::string_view prefs_member = "launcher";
inline constexpr std::string_view projects_folder_name = "Orvane Projects";

// The section of a loaded configuration; the defaults when it is absent or
// does not read.
LauncherPrefs load_prefs_section(const kpm_core::config::Config& config);
// A "launcher" member is there but does not read as the section.
bool prefs_section_unreadable(const kpm_core::config::Config& config);

// Puts the section, rebuilt from the record, into the configuration: in the
// member's place when it exists, after the other members when not. A record
// that cannot be written leaves the member as it was.
void serialize(const LauncherPrefs& prefs, kpm_core::config::Config& config);

// Loads config.json afresh and takes its section; takes no lock.
std::expected<LauncherPrefs, std::string> read_prefs();

// Loads config.json afresh, puts the section in and saves; the caller holds
// the config lock. When the stored section did not read, the file is first
// copied to config.json.unreadable-<UTC stamp>, since the save replaces it.
std::expected<void, std::string> save_prefs(const LauncherPrefs& prefs);

// The folder for new projects: the preference as stored, else Documents,
// else the home folder, else ".", joined with "Orvane Projects". Not created.
std::filesystem::path default_projects_dir(const LauncherPrefs& prefs);

}  // namespace orvane::kpm

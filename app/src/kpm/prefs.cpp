/*
 * Moves the launcher's settings between a typed record and one member of the configuration's other
 * keys. Reading falls back to the defaults on a section it cannot parse, while a save loads the
 * file again, so members changed elsewhere since the caller's read are kept. Before a save
 * replaces an unparsable section, the file is copied aside.
 */
#include "kpm/prefs.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "kpm-core/errors.hpp"
#include "logging/logging.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "platform/known_folders.hpp"

namespace orvane::kpm {

namespace fs = std::filesystem;
using kpm_core::config::Config;

namespace {

constexpr std::string_view log_target = "orvane_launcher::kpm";

// The stored file before a save replaces its unreadable section.
std::expected<void, std::string> keep_unreadable_copy(const fs::path& home) {
  const fs::path path = kpm_core::config::config_path(home);
  const auto now = std::chrono::system_clock::now();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const fs::path aside = orvane_launcher_core::settings::unreadable_path(path, seconds);
  std::error_code ec;
  // Overwriting lets a second copy under the same timestamp succeed, where an existing target
  // would otherwise make the copy fail and so stop the save.
  fs::copy_file(path, aside, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    // The save must not go on without the copy, as it would destroy the user's stored section.
    return std::unexpected(fmt::format("could not keep a copy of {} before replacing its launcher section: {}",
                                       kpm_core::errors::display_path(path), ec.message()));
  }
  LOG_WARN(log_target, "the launcher section of config.json did not read; kept a copy before saving",
           {{"path", kpm_core::errors::display_path(aside)}});
  return {};
}

}  // namespace

LauncherPrefs load_prefs_section(const Config& config) {
  const records::Value* member = config.other_keys.find(prefs_member);
  if (!member) return {};
  auto prefs = records::from_value<LauncherPrefs>(*member);
  return prefs ? std::move(*prefs) : LauncherPrefs{};
}

bool prefs_section_unreadable(const Config& config) {
  const records::Value* member = config.other_keys.find(prefs_member);
  // An absent member does not count as unreadable, so the first save into a plain config.json
  // makes no copy.
  return member && !records::from_value<LauncherPrefs>(*member);
}

void serialize(const LauncherPrefs& prefs, Config& config) {
  auto value = records::to_value(prefs);
  if (!value) return;
  config.other_keys.insert_or_assign(std::string(prefs_member), std::move(*value));
}

std::expected<LauncherPrefs, std::string> read_prefs() {
  auto home = kpm_core::config::home_dir();
  if (!home) return std::unexpected(home.error().message());
  auto config = Config::load(*home);
  if (!config) return std::unexpected(config.error().message());
  return load_prefs_section(*config);
}

std::expected<void, std::string> save_prefs(const LauncherPrefs& prefs) {
  auto home = kpm_core::config::home_dir();
  if (!home) return std::unexpected(home.error().message());
  auto config = Config::load(*home);
  if (!config) return std::unexpected(config.error().message());
  // Has to come before serialize, which puts a readable record in the member's place and so hides
  // the bad one.
  if (prefs_section_unreadable(*config)) {
    if (auto kept = keep_unreadable_copy(*home); !kept) return kept;
  }
  serialize(prefs, *config);
  if (auto saved = config->save(*home); !saved) return std::unexpected(saved.error().message());
  return {};
}

fs::path default_projects_dir(const LauncherPrefs& prefs) {
  // A stored folder is the whole path; the fallbacks below append the folder name to theirs.
  if (prefs.projects_dir) return fs::path(*prefs.projects_dir);
  if (auto documents = platform::known_folder(platform::KnownFolder::Documents))
    return *documents / projects_folder_name;
  if (auto home = platform::known_folder(platform::KnownFolder::Home)) return *home / projects_folder_name;
  return fs::path(".") / projects_folder_name;
}

}  // namespace orvane::kpm

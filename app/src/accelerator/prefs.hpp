#pragma once
// The Accelerator's preferences inside the launcher's section of config.json:
// loading them, the checks of a change, and every load-change-save of them,
// each under the config lock.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "boundary/accelerator_records.hpp"
#include "kpm-core/errors.hpp"
#include "kpm/prefs.hpp"

namespace orvane::accelerator {

inline constexpr std::string_view log_target = "orvane_launcher::kpm::accelerator";
inline constexpr std::string_view terms_first_text = "Accept Unity's terms for the Accelerator first.";
inline constexpr std::string_view invalid_endpoint_text = "the endpoint is host:port, such as 192.168.1.20:10080";

// The display text of a package-manager error.
std::string error_text(const kpm_core::errors::Error& error);

// A folder text of a change: none leaves the folder, a blank text clears it,
// anything else must be an absolute path once trimmed.
struct FolderChange {
  bool given = false;
  std::optional<std::filesystem::path> folder;  // none with `given`: cleared
};
std::expected<FolderChange, std::string> check_storage_dir(const std::optional<std::string>& text);

// The checks of a change, then the change saved under the config lock. A
// change that fails a check saves nothing.
std::expected<void, std::string> apply_prefs(kpm::ConfigLock config_lock,
                                             const boundary::accelerator::PrefsUpdate& update);

// Under the config lock: a new terms record, or none.
std::expected<void, std::string> set_terms_accepted(kpm::ConfigLock config_lock, bool accepted);

// Under the config lock: the folders and the dashboard user the launcher chose
// for an unattended install (an interactive one saves the section as it is).
std::expected<void, std::string> record_install(kpm::ConfigLock config_lock,
                                                const boundary::accelerator::InstallRequest& request);
// Under the config lock: "enabled" on, and the folders found filled in where
// none are stored.
std::expected<void, std::string> record_detected_install(kpm::ConfigLock config_lock,
                                                         const std::optional<std::filesystem::path>& install_dir,
                                                         const std::optional<std::filesystem::path>& storage_dir);

}  // namespace orvane::accelerator

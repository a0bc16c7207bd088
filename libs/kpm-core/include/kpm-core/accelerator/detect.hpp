#pragma once

// Where the Accelerator is installed, read from the user's hints, the
// service definition and the default folders. Nothing here changes anything.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kpm-core/accelerator/service.hpp"

namespace kpm_core::accelerator {

inline constexpr std::string_view executable_name = "unity-accelerator";

// ProgramData/Unity/accelerator when ProgramData is set, else /var/lib/Unity/accelerator.
std::filesystem::path data_root();
// /opt/Unity/accelerator, then ProgramFiles/Unity/accelerator when that is set.
std::vector<std::filesystem::path> install_roots();

struct InstallHints {
  std::optional<std::filesystem::path> install_dir;
  std::optional<std::filesystem::path> storage_dir;

  // From the launcher's Accelerator preferences (`install_dir`, `storage_dir`).
  template <class Prefs>
  static InstallHints from_prefs(const Prefs& prefs) {
    return InstallHints{prefs.install_dir, prefs.storage_dir};
  }
};

struct DetectedService {
  std::string name;
  ServiceState state = ServiceState::Unknown;
};

struct DetectedInstall {
  std::optional<std::filesystem::path> executable;  // installed exactly when present
  std::optional<std::filesystem::path> install_dir;
  std::optional<std::filesystem::path> data_dir;
  std::optional<DetectedService> service;
};

DetectedInstall detect(const InstallHints& hints);
DetectedInstall detect(const InstallHints& hints, platform::ServiceControl& control);

// The version the executable prints when run without arguments (10 s at most).
std::optional<std::string> installed_version(const std::filesystem::path& executable);
// The word after "Unity Accelerator v" on the first line that has one.
std::optional<std::string> parse_version_banner(std::string_view output);

}  // namespace kpm_core::accelerator

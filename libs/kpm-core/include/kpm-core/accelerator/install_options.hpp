#pragma once

// What the launcher hands Unity's installer for an unattended install: the
// checked dashboard account and folders, the options file and the arguments.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kpm-core/errors.hpp"

namespace kpm_core::accelerator {

inline constexpr std::string_view options_file_name = "unity-accelerator-install.options";

struct InstallOptions {
  std::filesystem::path storage_dir;
  std::string admin_username;
  std::string admin_password;  // never logged
  std::optional<std::filesystem::path> install_dir;
  bool usage_statistics = true;
};

// The dashboard user name, the password, then the storage and install
// folders; the first failure is an Accelerator error with its text.
std::expected<void, errors::Error> check_dashboard_credentials(const InstallOptions& options);

// The options file's text: one "key=value" line each, ended by a line feed.
std::string installer_options(const InstallOptions& options);

// Creates the folder (with its parents) and writes the options file into it,
// created anew with mode 0600 (it holds the password): an existing file or
// link of that name is refused. Failures are I/O errors with the path.
std::expected<std::filesystem::path, errors::Error> write_installer_options(const std::filesystem::path& folder,
                                                                            const InstallOptions& options);

// "--mode unattended --unattendedmodeui minimal --optionfile <file>", as words.
std::vector<std::string> installer_args(const std::filesystem::path& options_file);

}  // namespace kpm_core::accelerator

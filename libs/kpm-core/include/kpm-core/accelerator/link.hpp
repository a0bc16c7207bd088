#pragma once

// Pointing one Unity project at a cache server and back, and the namespace
// prefix a project gets.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kpm-core/accelerator/editor_settings.hpp"
#include "kpm-core/accelerator/prefs.hpp"
#include "kpm-core/errors.hpp"
#include "kpm-core/semver.hpp"

namespace kpm_core::accelerator {

using editor_settings::CacheServerSettings;

struct LinkOutcome {
  bool changed = false;  // the file was rewritten
  // The settings before, when a link changed a project that was not already
  // on the same endpoint in mode 1.
  std::optional<PreviousSettings> previous;
  static LinkOutcome unchanged() { return {}; }
};

// The settings text of a project that can be linked. Error::Message
// "<project> has no ProjectSettings/EditorSettings.asset" or "<project> uses a
// Unity version without Accelerator settings"; Io errors pass through.
std::expected<std::string, errors::Error> load_editor_settings(const std::filesystem::path& project);

std::expected<LinkOutcome, errors::Error> link_project(const std::filesystem::path& project, std::string_view endpoint,
                                                       std::string_view namespace_prefix, bool import_result_caching);
// Puts back the saved settings, or mode 0, no endpoint and "default".
std::expected<LinkOutcome, errors::Error> unlink_project(const std::filesystem::path& project,
                                                         const std::optional<PreviousSettings>& previous);
inline constexpr auto& restore_project_settings = unlink_project;

// None for a project without the file or without cache-server settings.
std::expected<std::optional<CacheServerSettings>, errors::Error> read_project_settings(
    const std::filesystem::path& project);

// "orvane", or the project's folder name made safe when each project has its
// own namespace; then "_<major>.<minor>" of the project's Unity version.
std::string namespace_prefix(bool per_project, std::string_view folder_name,
                             const std::optional<semver::UnityVersion>& unity);
// ASCII letters, digits, "-", "." and "_" kept; each run of anything else one
// "_" (none at the start or the end); at most 64 characters; "project" when
// nothing is left.
std::string namespace_for(std::string_view name);

}  // namespace kpm_core::accelerator

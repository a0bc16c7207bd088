#pragma once
// Deleting a listed Unity project from disk: what the deletion engine is told
// to protect (the launcher's folders, the user's folders, the projects list),
// the preview of the delete dialog, and the deletion itself, which takes the
// project off the list afterwards.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "boundary/kpm_project_records.hpp"
#include "core/command.hpp"
#include "kpm/launcher_parts.hpp"
#include "kpm/prefs.hpp"
#include "orvane-launcher-core/project_delete.hpp"

namespace orvane::kpm {

inline constexpr std::string_view delete_log_target = "orvane_launcher::kpm::delete";

struct DeletionContext {
  orvane_launcher_core::project_delete::DeleteScope scope;
  LauncherPrefs prefs;
  // Held while the deleted project leaves the known projects.
  ConfigLock config_lock;
};

// The window shell's folders of this application (shell::app_folders).
using ShellFolders = std::vector<std::filesystem::path>;

// The launcher's folders (the shell's among them), the user's folders with
// the projects folder last, and the listed projects. Fails only when the home
// or config.json cannot be read.
boost::asio::awaitable<std::expected<DeletionContext, std::string>> deletion_context(ShellFolders shell_folders,
                                                                                     LauncherParts launcher);

// Blocking: the engine's checks and counts, or the refusal's text.
std::expected<boundary::kpm::DeletePreview, std::string> delete_preview_blocking(
    const std::string& path, const DeletionContext& context, const orvane_launcher_core::project_delete::Bin& bin);
// Blocking: the engine's deletion, its log line, and both spellings of the
// project taken off the list; the engine's text when nothing or only part
// was deleted.
std::expected<boundary::kpm::DeleteProjectResult, std::string> delete_project_blocking(
    const std::string& path, const std::string& confirm_name, bool permanent, const DeletionContext& context,
    const orvane_launcher_core::project_delete::Bin& bin);

// The commands with the given bin; the project lock is held by the deletion
// from before the context is gathered to its end, never by the preview.
boost::asio::awaitable<std::expected<boundary::kpm::DeletePreview, std::string>> project_delete_preview(
    ShellFolders shell_folders, LauncherParts launcher, std::string path,
    const orvane_launcher_core::project_delete::Bin& bin);
boost::asio::awaitable<std::expected<boundary::kpm::DeleteProjectResult, std::string>> project_delete(
    ShellFolders shell_folders, LauncherParts launcher, std::string path, std::string confirm_name, bool permanent,
    const orvane_launcher_core::project_delete::Bin& bin);

boost::asio::awaitable<Reply> kpm_project_delete_preview(Call& call, std::string path);
boost::asio::awaitable<Reply> kpm_project_delete(Call& call, std::string path, std::string confirm_name,
                                                 bool permanent);

}  // namespace orvane::kpm

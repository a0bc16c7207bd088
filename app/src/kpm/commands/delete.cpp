/*
 * Gathers what a deletion must not touch, runs the deletion engine against it and turns the
 * engine's answer into the records the window receives. The preview and the deletion both build a
 * fresh DeletionContext on the coroutine, then lend it to a blocking job that does the disk work.
 * The deletion also forgets the project once the engine reports it gone, and holds the project
 * lock throughout. The two command entry points supply the system bin; the functions under them
 * take it as a parameter, so another bin can stand in.
 */
#include "kpm/commands/delete.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/installed_store.hpp"
#include "core/settings_store.hpp"
#include "kpm-core/config.hpp"
#include "kpm-core/errors.hpp"
#include "kpm/commands/projects.hpp"
#include "kpm/parts.hpp"
#include "logging/logging.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "platform/known_folders.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/runtime.hpp"
#include "shell/app_folders.hpp"
#include "shell/shell.hpp"

namespace orvane::kpm {

namespace {

namespace asio = boost::asio;
namespace stdfs = std::filesystem;
namespace pd = orvane_launcher_core::project_delete;
using Folders = std::vector<stdfs::path>;

// Skips an absent or empty folder, so a setting that was never filled in puts no empty path into a
// protection list.
void add(Folders& folders, const std::optional<stdfs::path>& folder) {
  if (folder && !folder->empty()) folders.push_back(*folder);
}

// An unset variable and one set to nothing both count as no folder.
std::optional<stdfs::path> env_folder(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return stdfs::path(value);
}

// Follows the /proc link to the running binary. When the link can't be read there is no folder to
// add, and the context is still built without it.
std::optional<stdfs::path> executable_folder() {
  std::error_code ec;
  const stdfs::path exe = stdfs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

const pd::SystemHost& system_host() {
  static const pd::SystemHost host;
  return host;
}

// The commands keep this reference across their suspensions; a function-local static outlives
// them.
const pd::Bin& system_bin() {
  static const pd::SystemRecycleBin bin;
  return bin;
}

}  // namespace

asio::awaitable<std::expected<DeletionContext, std::string>> deletion_context(ShellFolders shell_folders,
                                                                              LauncherParts parts) {
  auto home = kpm_core::config::home_dir();
  if (!home) co_return std::unexpected(home.error().message());
  auto config = kpm_core::config::Config::load(*home);
  if (!config) co_return std::unexpected(config.error().message());
  DeletionContext out;
  out.prefs = load_prefs_section(*config);
  out.config_lock = parts.kpm.config_lock;

  namespace paths = orvane_launcher_core::paths;
  Folders& launcher = out.scope.launcher_folders;
  // The assignment replaces the whole list, so it has to stay ahead of the add calls that append
  // to it.
  launcher = {paths::install_root(), paths::default_library_dir(), paths::user_data_dir(), *home};
  {
    // The guard lives only in this block, so the settings are unlocked again before the installed
    // store is locked and the two locks are not held together here.
    auto locking = parts.settings.lock();
    auto settings = co_await std::move(locking);
    add(launcher, settings->default_install_dir);
    add(launcher, settings->ugc_cache_dir);
  }
  {
    auto locking = parts.installed.lock();
    auto installed = co_await std::move(locking);
    for (const auto& [id, installed_app] : installed->installed_apps) add(launcher, installed_app.install_dir);
  }
  for (const auto& folder : shell_folders) add(launcher, folder);
  add(launcher, executable_folder());

  using K = platform::KnownFolder;
  Folders& user = out.scope.never_deleted;
  for (const K folder : {K::Home, K::Documents, K::Desktop, K::Downloads, K::Pictures, K::Videos, K::Music, K::Public,
                         K::ConfigHome, K::DataHome}) {
    add(user, platform::known_folder(folder));
  }
  // Usually unset outside Windows, in which case neither call adds an entry.
  add(user, env_folder("APPDATA"));
  add(user, env_folder("LOCALAPPDATA"));
  // The projects folder is promised as the last entry, so a further user folder belongs above this
  // line.
  user.push_back(default_projects_dir(out.prefs));

  for (const auto& project : out.prefs.projects) out.scope.listed_projects.emplace_back(project);
  co_return out;
}

std::expected<boundary::kpm::DeletePreview, std::string> delete_preview_blocking(const std::string& path,
                                                                                 const DeletionContext& context,
                                                                                 const pd::Bin& bin) {
  auto preview = pd::preview(path, context.scope, system_host(), bin);
  if (!preview) return std::unexpected(preview.error().message());
  boundary::kpm::DeletePreview out;
  // Path and name come from the engine's target rather than from the request, so the dialog names
  // what the engine would delete.
  out.path = kpm_core::errors::display_path(preview->target.path);
  out.name = std::move(preview->target.name);
  out.files = preview->tally.files;
  out.bytes = preview->tally.bytes;
  out.unreadable = preview->tally.unreadable;
  // A problem with the bin doesn't fail the preview; it travels beside the counts, and the dialog
  // can still show both.
  out.trash_problem = std::move(preview->bin_problem);
  return out;
}

std::expected<boundary::kpm::DeleteProjectResult, std::string> delete_project_blocking(const std::string& path,
                                                                                       const std::string& confirm_name,
                                                                                       bool permanent,
                                                                                       const DeletionContext& context,
                                                                                       const pd::Bin& bin) {
  const pd::DeleteOutcome outcome =
      pd::delete_project(path, confirm_name, permanent, context.scope, system_host(), bin);
  boundary::kpm::DeleteProjectResult out;
  // A bin that cannot take the project is an answer, not an error: nothing is logged or taken off
  // the list, and the reason in needs_permanent lets the caller ask again with permanent set. If
  // permanent was already true, the same kind falls through to the error below.
  if (outcome.kind == pd::DeleteOutcome::Kind::BinCannotTake && !permanent) {
    out.path = path;
    out.needs_permanent = outcome.why;
    return out;
  }
  if (outcome.kind != pd::DeleteOutcome::Kind::Deleted) return std::unexpected(pd::outcome_message(outcome));

  const std::string deleted = kpm_core::errors::display_path(outcome.path);
  // Log level and text follow what the engine reports it did, not the flag that was sent.
  if (outcome.permanent) {
    LOG_WARN(delete_log_target, "project deleted permanently, as confirmed", {{"path", deleted}});
  } else {
    LOG_INFO(delete_log_target, "project moved to the Recycle Bin", {{"path", deleted}});
  }
  // The list may hold the project as it was sent or as the engine spells it, so both are
  // forgotten, the second only if the first call succeeded. The deletion can't be taken back at
  // this point, so a failure here goes into list_error and the result still counts as a success.
  auto forgotten = forget_project(context.config_lock, path);
  if (forgotten) forgotten = forget_project(context.config_lock, outcome.path);
  if (!forgotten) out.list_error = boundary::kpm::list_error_text(outcome.permanent, forgotten.error());
  out.path = deleted;
  out.permanent = outcome.permanent;
  return out;
}

asio::awaitable<std::expected<boundary::kpm::DeletePreview, std::string>> project_delete_preview(
    ShellFolders shell_folders, LauncherParts launcher, std::string path, const pd::Bin& bin) {
  auto gathering = deletion_context(std::move(shell_folders), launcher);
  auto context = co_await std::move(gathering);
  if (!context) co_return std::unexpected(std::move(context.error()));
  // The job borrows path and context from this coroutine's frame, so it has to be awaited before
  // the function returns.
  auto previewing = launcher.runtime.blocking([&] { return delete_preview_blocking(path, *context, bin); });
  co_return co_await std::move(previewing);
}

asio::awaitable<std::expected<boundary::kpm::DeleteProjectResult, std::string>> project_delete(
    ShellFolders shell_folders, LauncherParts launcher, std::string path, std::string confirm_name, bool permanent,
    const pd::Bin& bin) {
  // Taken before the context is gathered, so the projects list is read after an earlier holder of
  // the lock has finished its changes. The guard stays in the frame until the deletion job has
  // ended.
  auto locking = launcher.kpm.project_lock->lock();
  auto held = co_await std::move(locking);
  auto gathering = deletion_context(std::move(shell_folders), launcher);
  auto context = co_await std::move(gathering);
  if (!context) co_return std::unexpected(std::move(context.error()));
  auto deleting =
      launcher.runtime.blocking([&] { return delete_project_blocking(path, confirm_name, permanent, *context, bin); });
  co_return co_await std::move(deleting);
}

asio::awaitable<Reply> kpm_project_delete_preview(Call& call, std::string path) {
  auto previewing =
      project_delete_preview(shell::app_folders(call.app), launcher_parts(*call.state), std::move(path), system_bin());
  auto preview = co_await std::move(previewing);
  co_return reply_of(preview);
}

// confirm_name reaches pd::delete_project unchanged; no step in between compares it with the
// project's name.
asio::awaitable<Reply> kpm_project_delete(Call& call, std::string path, std::string confirm_name, bool permanent) {
  auto deleting = project_delete(shell::app_folders(call.app), launcher_parts(*call.state), std::move(path),
                                 std::move(confirm_name), permanent, system_bin());
  auto result = co_await std::move(deleting);
  co_return reply_of(result);
}

}  // namespace orvane::kpm

/*
 * Chooses, proposes and empties the folders for installed games and for the UGC cache. A chosen
 * path is trimmed, must be absolute, and is checked against game folders before anything is made
 * on disk; only then is it stored. Clearing the cache repeats that check and keeps a hold on the
 * folder while it is deleted and made again. Refusals and failures come back as error replies.
 */
#include "settings/folders.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "install_dir/install_dir.hpp"
#include "orvane-launcher-core/protected_folders.hpp"
#include "platform/path_key.hpp"
#include "records/utf8.hpp"
#include "settings/cache_folder.hpp"
#include "settings/settings_view.hpp"

namespace orvane::settings {

namespace {

namespace fs = std::filesystem;
namespace settings = orvane_launcher_core::settings;
namespace protected_folders = orvane_launcher_core::protected_folders;

// Only a leading slash counts, so "~/games" is refused: nothing here expands a tilde.
bool absolute(std::string_view path) { return path.starts_with('/'); }

std::string not_absolute_text(std::string_view path) { return fmt::format("{} is not an absolute path", path); }

std::string could_not(std::string_view what, const fs::path& folder, const std::error_code& ec) {
  return fmt::format("Could not {} {}: {}", what, path_text(folder), ec.message());
}

std::expected<void, std::string> create_folder(const fs::path& folder) {
  // An existing folder is no error to create_directories, so choosing one that is already there
  // succeeds.
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(could_not("create", folder, ec));
  return {};
}

}  // namespace

boost::asio::awaitable<std::optional<shell::CommandReply>> set_default_install_dir(SettingsParts parts,
                                                                                   std::string path) {
  const std::string chosen(records::trim_white_space(path));
  if (chosen.empty()) co_return shell::CommandReply::error_text(std::string(empty_install_dir_text));
  if (!absolute(chosen)) co_return shell::CommandReply::error_text(not_absolute_text(chosen));

  // Held to the end, so the comparison with the current default, the refusal check and the stored
  // value all belong to the same settings.
  auto locking = parts.settings.lock();
  auto s = co_await std::move(locking);
  // Choosing the current default again adds no further level.
  const bool current = platform::path_key(chosen) == platform::path_key(s->default_install_dir);
  // A new choice gets the library folder beneath it. Choosing that resulting folder again matches
  // the stored default and is taken as it is; otherwise each repeat would nest one level deeper.
  const fs::path target = current ? fs::path(chosen) : settings::library_dir_under(chosen);
  {
    // Games would be installed inside another game's folder.
    auto listing = parts.installed.lock();
    auto installed = co_await std::move(listing);
    auto others = install_dir::registered_others(*installed, {}, s->default_install_dir);
    // Folders reserved in this process count like registered ones, since an install under way may
    // not be in the installed list yet.
    auto held = install_dir::ReservationTable::process().held_by_others({});
    others.insert(others.end(), held.begin(), held.end());
    if (auto refused = install_dir::library_refusal(target, others))
      co_return shell::CommandReply::error_text(std::move(*refused));
  }
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) {
    // Stored all the same when the chosen folder exists; the target can be made later.
    std::error_code unseen;
    // The chosen folder is looked at here, not the target, whose creation has just failed. Without
    // it, as with a mistyped path, nothing is stored.
    const auto seen = fs::status(chosen, unseen);
    if (unseen || !fs::exists(seen)) co_return shell::CommandReply::error_text(could_not("create", target, ec));
  }
  s->default_install_dir = target;
  if (auto saved = save_settings(*s); !saved) co_return shell::CommandReply::error_text(saved.error());
  auto viewing = view_reply(parts, *s);
  co_return co_await std::move(viewing);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> proposed_install_dir(core::SettingsStore settings_store,
                                                                                core::InstalledStore installed_store,
                                                                                std::string app_id) {
  // The folder an install started now would use.
  auto locating = install_dir::install_dir_for(installed_store, settings_store, std::move(app_id));
  // The same lookup decides where an install goes, so the proposal is not worked out separately
  // here.
  auto located = co_await std::move(locating);
  if (!located) co_return shell::CommandReply::error_text(located.error().text);
  co_return record_reply(path_text(*located));
}

boost::asio::awaitable<std::optional<shell::CommandReply>> set_ugc_cache_dir(SettingsParts parts, std::string path) {
  const std::string chosen(records::trim_white_space(path));
  if (chosen.empty()) co_return shell::CommandReply::error_text(std::string(empty_ugc_dir_text));
  // A relative cache folder would follow the working folder, and clearing it could hit anything.
  if (!absolute(chosen)) co_return shell::CommandReply::error_text(not_absolute_text(chosen));
  // Refused before anything is made: clearing it would remove a game.
  fs::path library;
  {
    // Only the library path is needed, so it is copied out and the settings lock is dropped before
    // the check looks at the installed games.
    auto locking = parts.settings.lock();
    auto s = co_await std::move(locking);
    library = s->default_install_dir;
  }
  auto checking = cache_folder_refusal(parts.installed, chosen, library);
  if (auto refused = co_await std::move(checking))
    co_return shell::CommandReply::error_text(
        fmt::format("{} cannot be the UGC cache folder: {}", path_text(chosen), *refused));
  if (auto made = create_folder(chosen); !made) co_return shell::CommandReply::error_text(made.error());
  // The lambda refers to the local path, which stays alive because this coroutine waits for the
  // change before it returns.
  auto changing = change_and_view(parts, [&](Settings& s) { s.ugc_cache_dir = chosen; });
  co_return co_await std::move(changing);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> clear_ugc_cache(SettingsParts parts) {
  fs::path folder;
  fs::path library;
  {
    // Both paths are copied under one lock, so they belong together, and the lock is not held
    // during the slow deletion.
    auto locking = parts.settings.lock();
    auto s = co_await std::move(locking);
    folder = s->ugc_cache_dir;
    library = s->default_install_dir;
  }
  // Tested first, before any hold is taken or file touched, because the deletion below is
  // recursive.
  if (protected_folders::holds_protected_folder(folder))
    co_return shell::CommandReply::error_text(
        fmt::format("Could not clear {}: {}", path_text(folder), protected_folders::refusal_text));
  // Asked again: a game may have come into the folder since it was chosen,
  // and none may choose a folder in it until it is made again.
  auto holding = hold_cache_folder(parts.installed, folder, library);
  auto held = co_await std::move(holding);
  if (!held)
    co_return shell::CommandReply::error_text(fmt::format("Could not clear {}: {}", path_text(folder), held.error()));
  std::error_code ec;
  // The folder itself is not followed if it is a link: the link is removed, its target keeps its
  // contents, and a real folder takes its place. A dangling link is also found this way.
  const auto seen = fs::symlink_status(folder, ec);
  if (!ec && fs::exists(seen)) {
    // Links inside are removed, never followed.
    fs::remove_all(folder, ec);
    if (ec) co_return shell::CommandReply::error_text(could_not("clear", folder, ec));
  }
  // A missing folder or a failed look does not end the command; whether the folder can be made
  // decides the outcome.
  ec.clear();
  fs::create_directories(folder, ec);
  if (ec) co_return shell::CommandReply::error_text(could_not("recreate", folder, ec));
  // The hold covers both removal and recreation, so it ends only once the folder exists again.
  held->release();
  auto viewing = current_view(parts);
  co_return co_await std::move(viewing);
}

}  // namespace orvane::settings

/*
 * Turns a game id into a folder and, for jobs, a reservation on it. The default library path is
 * copied out of the settings first, then the installed-apps lock is taken and the registered games
 * are listed as occupants. The claim functions keep that lock while ReservationTable::reserve runs
 * their choice under its own mutex, with the folders reserved by other games added to the list.
 * The plain queries use the same rules but reserve nothing, so their answer can be outdated once
 * it is returned.
 */
#include "install_dir/install_dir.hpp"

#include <system_error>

#include <fmt/format.h>

#include "install_dir/folder_forms.hpp"
#include "install_dir/removal.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "orvane-launcher-core/protected_folders.hpp"
#include "records/utf8.hpp"

namespace orvane::install_dir {

namespace fs = std::filesystem;
namespace protected_folders = orvane_launcher_core::protected_folders;

namespace {

// Takes both lists by value and empties them: a caller that needs its list again, as the loop in
// install_dirs_for does, passes a copy.
std::vector<Occupant> joined(std::vector<Occupant> a, std::vector<Occupant> b) {
  a.insert(a.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
  return a;
}

// Whatever is not a removal counts as an install, and the table's rules follow from that: an
// install is refused beside the same game's install, move or launch, while a removal may stand
// beside an install.
Job job_of(Use use) { return use == Use::remove ? Job::removal : Job::install; }

// The default library folder as the settings hold it now.
boost::asio::awaitable<fs::path> default_library(core::SettingsStore settings_store) {
  // The path is returned by value, so it outlives the settings lock, which goes when this
  // coroutine's body ends. Callers can then wait for the registry without holding both.
  auto locking = settings_store.lock();
  auto settings = co_await std::move(locking);
  co_return settings->default_install_dir;
}

InstallDirError taken(std::string text) { return {InstallDirFailure::taken, std::move(text)}; }

// An id that names no folder of its own.
std::optional<InstallDirError> id_refusal(std::string_view game_id) {
  // Trimming serves the test alone: " .. " is refused like "..", and the message quotes the id as
  // it was given.
  const std::string_view trimmed = records::trim_white_space(game_id);
  if (trimmed.empty()) return InstallDirError{InstallDirFailure::bad_game_id, std::string(empty_game_id_text)};
  if (trimmed == "." || trimmed == "..")
    return InstallDirError{InstallDirFailure::bad_game_id, fmt::format("\"{}\" is not a valid game id", game_id)};
  return std::nullopt;
}

// install_dir_refusal with the folders' forms known.
std::optional<InstallDirError> refusal_with(std::string_view game_id, const fs::path& dir, const Forms& dir_forms,
                                            const Forms& library) {
  // The id comes first, so a blank id is reported as bad_game_id whatever its folder is. For the
  // folder, within(a, b) also holds when both are the same: with the library at /games, the
  // folders /games and / are refused, and /games/a passes.
  if (auto refused = id_refusal(game_id)) return refused;
  // Removing such a folder would take the library (or more) with it.
  if (!dir.is_absolute() || within(library, dir_forms))
    return InstallDirError{InstallDirFailure::not_own_folder,
                           fmt::format("{} is not a game's own folder", display_path(dir))};
  return std::nullopt;
}

// The registered folder of `app_id`, or the free one under `library`;
// then the id and library checks.
std::expected<fs::path, InstallDirError> folder_for(const std::optional<fs::path>& registered, const fs::path& library,
                                                    std::string_view app_id, const std::vector<Occupant>& others) {
  // Answered before any folder is looked at, as it names none.
  if (auto refused = id_refusal(app_id)) return std::unexpected(std::move(*refused));
  // A registered folder is taken as it stands, without a look at the others; a job that writes
  // must test it for clashes itself, as claim_install_dir does.
  std::expected<fs::path, InstallDirError> dir =
      registered ? std::expected<fs::path, InstallDirError>(*registered) : free_install_dir(library, app_id, others);
  if (!dir) return dir;
  // This also covers the registered folder: a relative entry, or one that holds the library, is an
  // error for its own game, while registered_others merely skips it.
  if (auto refused = install_dir_refusal(app_id, *dir, library)) return std::unexpected(std::move(*refused));
  return dir;
}

// What an earlier removal left aside (and marked) is removed first: refused
// when it is, or holds, another game's folder, the default folder or a
// protected one. A folder of that name without our mark is left alone.
std::optional<InstallDirError> aside_refusal(const fs::path& folder, const std::vector<Occupant>& others,
                                             const fs::path& library) {
  // remove_game_folder makes the same test before it deletes an aside, so without our mark nothing
  // there is at risk.
  if (!aside_is_ours(folder)) return std::nullopt;
  const fs::path aside = removal_aside(folder);
  const Forms mine = forms_now(aside);
  const auto refuse = [&](const std::string& why) {
    return taken(fmt::format("Could not remove {}: {}", display_path(folder), why));
  };
  if (protected_folders::Kept().held_by(mine.written, mine.resolved))
    return refuse(conflict_text(aside, {Clash::protected_folder}));
  // What counts is a folder that would be deleted along with the aside. With the aside at
  // /games/a.kxremoving, a game in /games/a.kxremoving/b gives holds, and one at that very path
  // gives same, as within is then true both ways.
  for (const auto& o : others) {
    const Forms theirs = forms_of(o);
    if (within(theirs, mine))
      return refuse(conflict_text(aside, {within(mine, theirs) ? Clash::same : Clash::holds, &o}));
  }
  if (within(forms_now(library), mine))
    return refuse(fmt::format("{} holds the default install folder ({})", display_path(aside), display_path(library)));
  return std::nullopt;
}

}  // namespace

std::optional<InstallDirError> install_dir_refusal(std::string_view game_id, const fs::path& dir,
                                                   const fs::path& library) {
  // Works out the forms of both paths on each call. A loop over many games should call
  // refusal_with and work out the library's forms once, as registered_others does.
  return refusal_with(game_id, dir, forms_now(dir), forms_now(library));
}

std::vector<Occupant> registered_others(const boundary::LauncherState& installed, std::string_view app_id,
                                        const fs::path& library) {
  const Forms library_forms = forms_now(library);
  const protected_folders::Kept kept;
  std::vector<Occupant> out;
  for (const auto& [id, app] : installed.installed_apps) {
    // The game's own entry is left out, so its present folder never stands in its own way.
    if (id == app_id) continue;
    const Forms forms = registered_forms(app.install_dir);
    // This also drops entries whose id is blank, "." or "..", since refusal_with tests the id
    // before the folder.
    if (refusal_with(id, app.install_dir, forms, library_forms)) continue;
    if (kept.held_by(forms.written, forms.resolved)) continue;
    out.push_back({id, app.display_name, app.install_dir, forms});
  }
  return out;
}

std::expected<fs::path, InstallDirError> free_install_dir(const fs::path& library, std::string_view app_id,
                                                          const std::vector<Occupant>& others) {
  const fs::path named = orvane_launcher_core::paths::app_install_dir(library, app_id);
  // Each other folder stands in the way of at most one sibling (two through
  // links), so this ends well before the bound.
  const std::size_t tries = 2 * others.size() + 2;
  // Set by the loop in any case: with no other games the bound is still 2, so at least one
  // candidate is tested.
  Conflict last;
  fs::path candidate = named;
  for (std::size_t n = 1; n <= tries; ++n) {
    // Starts again from the plain name, otherwise the suffixes would pile up as "-2-3". With two
    // others, at the plain name and at "-2", the bound is 6 and the third turn returns "-3".
    candidate = named;
    if (n > 1) candidate += fmt::format("-{}", n);
    last = conflict_of(candidate, others);
    if (last.clash == Clash::none) return candidate;
    // Another suffix helps only against a folder that is the candidate or lies in it. If another
    // game holds the whole library, "-2" lies inside that game just as the plain name does, so the
    // search ends.
    if (last.clash != Clash::same && last.clash != Clash::holds) break;
  }
  // The text names the last candidate tried, which may carry a suffix.
  return std::unexpected(taken(conflict_text(candidate, last)));
}

std::optional<std::string> library_refusal(const fs::path& library, const std::vector<Occupant>& others) {
  // The library holds the games: only the other way round stands in the way,
  // and a library where a game's removal sets its folder aside.
  const Forms mine = forms_now(library);
  for (const auto& o : others) {
    const Forms theirs = forms_of(o);
    // True both ways means the library is the game's folder itself; one way means it lies deeper
    // in it.
    if (within(mine, theirs)) return conflict_text(library, {within(theirs, mine) ? Clash::same : Clash::inside, &o});
    // For a game in /games/a this refuses /games/a.kxremoving and what lies below it, the path to
    // which remove_game_folder renames the game before deleting it.
    if (within(mine, registered_forms(removal_aside(o.folder)))) return conflict_text(library, {Clash::aside, &o});
  }
  return std::nullopt;
}

boost::asio::awaitable<std::expected<fs::path, InstallDirError>> install_dir_for(core::InstalledStore installed_store,
                                                                                 core::SettingsStore settings_store,
                                                                                 std::string app_id) {
  auto reading = default_library(settings_store);
  const fs::path library = co_await std::move(reading);
  std::optional<fs::path> registered;
  std::vector<Occupant> others;
  {
    auto locking = installed_store.lock();
    auto installed = co_await std::move(locking);
    // A registered game leaves the list of others empty, because folder_for reads it only when it
    // has to search for a free folder.
    if (auto it = installed->installed_apps.find(app_id); it != installed->installed_apps.end())
      registered = it->second.install_dir;
    else
      others =
          joined(registered_others(*installed, app_id, library), ReservationTable::process().held_by_others(app_id));
  }
  co_return folder_for(registered, library, app_id, others);
}

boost::asio::awaitable<std::expected<std::vector<fs::path>, InstallDirError>> install_dirs_for(
    core::InstalledStore installed_store, core::SettingsStore settings_store, std::vector<std::string> app_ids) {
  auto reading = default_library(settings_store);
  const fs::path library = co_await std::move(reading);
  std::vector<fs::path> out;
  out.reserve(app_ids.size());
  // Held through the whole loop, so all ids are answered from one state of the registry and the
  // reference to a registered folder stays valid.
  auto locking = installed_store.lock();
  auto installed = co_await std::move(locking);
  // An id nobody registered has every registered game beside it: listed
  // once; a registered folder is checked with its kept forms.
  std::optional<std::vector<Occupant>> registered_games;
  const Forms library_forms = forms_now(library);
  for (const auto& app_id : app_ids) {
    if (auto it = installed->installed_apps.find(app_id); it != installed->installed_apps.end()) {
      const fs::path& dir = it->second.install_dir;
      if (auto refused = refusal_with(app_id, dir, registered_forms(dir), library_forms))
        co_return std::unexpected(std::move(*refused));
      out.push_back(dir);
      continue;
    }
    if (!registered_games) registered_games = registered_others(*installed, app_id, library);
    // Folders already put in the result do not count as taken, so each id gets the answer it would
    // get alone. The reservations are asked for again per id, as the id's own must be left out.
    auto dir = folder_for(std::nullopt, library, app_id,
                          joined(*registered_games, ReservationTable::process().held_by_others(app_id)));
    if (!dir) co_return std::unexpected(std::move(dir.error()));
    out.push_back(std::move(*dir));
  }
  co_return out;
}

boost::asio::awaitable<std::expected<Claim, InstallDirError>> claim_install_dir(core::InstalledStore installed_store,
                                                                                core::SettingsStore settings_store,
                                                                                std::string app_id,
                                                                                std::string display_name, Use use) {
  auto reading = default_library(settings_store);
  const fs::path library = co_await std::move(reading);
  // Chosen with the registry held: a job registers before it frees its
  // reservation, so a folder is always seen taken in one or the other.
  auto locking = installed_store.lock();
  auto installed = co_await std::move(locking);
  std::optional<fs::path> registered;
  if (auto it = installed->installed_apps.find(app_id); it != installed->installed_apps.end())
    registered = it->second.install_dir;
  // Built before the table's mutex is taken, which keeps the work under that mutex short; the
  // registry lock held here keeps the list true until the folder is reserved.
  const std::vector<Occupant> listed = registered_others(*installed, app_id, library);
  auto reserved = ReservationTable::process().reserve(
      app_id, display_name, job_of(use), [&](std::vector<Occupant> held) -> std::expected<fs::path, InstallDirError> {
        // The reserved folders must come from this argument. Calling held_by_others here would
        // lock the table's mutex a second time on the same thread, and it is not recursive.
        const std::vector<Occupant> others = joined(listed, std::move(held));
        auto dir = folder_for(registered, library, app_id, others);
        if (!dir) return dir;
        // A new folder was already found free among these same others; a registered one has not
        // been compared with them yet.
        if (registered) {
          if (Conflict c = conflict_of(*dir, others); c.clash != Clash::none)
            return std::unexpected(taken(conflict_text(*dir, c, use)));
        }
        // A removal first finishes off a marked aside, so that path is checked as well as the
        // folder itself.
        if (use == Use::remove) {
          if (auto refused = aside_refusal(*dir, others, library)) return std::unexpected(std::move(*refused));
        }
        return dir;
      });
  if (!reserved) co_return std::unexpected(std::move(reserved.error()));
  co_return Claim{std::move(reserved->first), std::move(reserved->second)};
}

boost::asio::awaitable<std::expected<Claim, InstallDirError>> claim_launch(core::InstalledStore installed_store,
                                                                           core::SettingsStore settings_store,
                                                                           std::string app_id) {
  auto reading = default_library(settings_store);
  const fs::path library = co_await std::move(reading);
  auto locking = installed_store.lock();
  auto installed = co_await std::move(locking);
  std::optional<fs::path> registered;
  // Stays in use for an unregistered game, also in the text that refuses its other jobs, as in
  // "Wait for the launch of The game to finish, then try again."
  std::string name = "The game";
  if (auto it = installed->installed_apps.find(app_id); it != installed->installed_apps.end()) {
    registered = it->second.install_dir;
    name = it->second.display_name;
  }
  // A registered game starts from its own folder even if that clashes with another game's, so no
  // list is needed.
  const std::vector<Occupant> listed =
      registered ? std::vector<Occupant>{} : registered_others(*installed, app_id, library);
  // Refused while the game has an install, move or removal in the table; a second launch is let
  // through and gets its own entry.
  auto reserved = ReservationTable::process().reserve(
      app_id, name, Job::launch, [&](std::vector<Occupant> held) -> std::expected<fs::path, InstallDirError> {
        return folder_for(registered, library, app_id, registered ? listed : joined(listed, std::move(held)));
      });
  if (!reserved) co_return std::unexpected(std::move(reserved.error()));
  co_return Claim{std::move(reserved->first), std::move(reserved->second)};
}

boost::asio::awaitable<std::expected<Claim, InstallDirError>> claim_move_target(core::InstalledStore installed_store,
                                                                                fs::path default_library,
                                                                                fs::path library, std::string app_id,
                                                                                std::string display_name) {
  auto locking = installed_store.lock();
  auto installed = co_await std::move(locking);
  // The default library decides which damaged entries are skipped, while the search below runs in
  // the target library.
  const std::vector<Occupant> listed = registered_others(*installed, app_id, default_library);
  // Two moves of one game do not exclude each other in the table, so this entry can stand beside a
  // move entry for the same game's old folder.
  auto reserved = ReservationTable::process().reserve(
      app_id, display_name, Job::move, [&](std::vector<Occupant> held) -> std::expected<fs::path, InstallDirError> {
        auto dir = free_install_dir(library, app_id, joined(listed, std::move(held)));
        if (!dir) return dir;
        // free_install_dir looks at clashes alone, so the id, the absolute path and the library
        // are tested here, before anything is reserved.
        if (auto refused = install_dir_refusal(app_id, *dir, library)) return std::unexpected(std::move(*refused));
        return dir;
      });
  if (!reserved) co_return std::unexpected(std::move(reserved.error()));
  co_return Claim{std::move(reserved->first), std::move(reserved->second)};
}

boost::asio::awaitable<std::optional<InstallDirError>> registered_folder_refusal(core::InstalledStore installed_store,
                                                                                 fs::path library, std::string app_id,
                                                                                 fs::path folder, Use use) {
  std::vector<Occupant> others;
  {
    auto locking = installed_store.lock();
    auto installed = co_await std::move(locking);
    others = registered_others(*installed, app_id, library);
  }
  // Reservations of this same game are left out, so a job that already holds the folder is not
  // refused because of its own entry.
  others = joined(std::move(others), ReservationTable::process().held_by_others(app_id));
  if (Conflict c = conflict_of(folder, others); c.clash != Clash::none) co_return taken(conflict_text(folder, c, use));
  // Reached when the folder itself is free of clashes; a write ends with no refusal, as it does
  // not touch the aside.
  if (use == Use::remove) co_return aside_refusal(folder, others, library);
  co_return std::nullopt;
}

}  // namespace orvane::install_dir

#include "settings/cache_folder.hpp"

#include <utility>

#include <fmt/format.h>

#include "install_dir/folder_forms.hpp"
#include "install_dir/folder_rule.hpp"
#include "install_dir/install_dir.hpp"
#include "install_dir/removal.hpp"
#include "state/launcher_state.hpp"

namespace orvane::settings {

namespace {

namespace fs = std::filesystem;
using install_dir::Clash;
using install_dir::Occupant;

// The cache's own entry in the table of folders held: no game has this id.
const std::string cache_holder(1, '\0');
constexpr std::string_view cache_holder_name = "the UGC cache";

// "it holds the default install folder (/games)": the clash with one folder,
// named by `what`.
std::optional<std::string> reason(Clash clash, std::string_view what, const fs::path& folder) {
  const std::string shown = install_dir::display_path(folder);
  switch (clash) {
    case Clash::same: return fmt::format("it is {}", what);
    case Clash::inside: return fmt::format("it lies inside {} ({})", what, shown);
    case Clash::holds: return fmt::format("it holds {} ({})", what, shown);
    case Clash::aside:
      return fmt::format("it lies in {}, where {} goes while it is removed",
                         install_dir::display_path(install_dir::removal_aside(folder)), what);
    case Clash::none:
    case Clash::protected_folder: break;
  }
  return std::nullopt;
}

// Compared form by form rather than through `conflict_of`: that answers
// "protected" first, and the launcher's own folders are protected too.
std::optional<Clash> clash_between(const install_dir::Forms& cache, const install_dir::Forms& folder) {
  const bool in = install_dir::within(cache, folder);
  const bool holds = install_dir::within(folder, cache);
  if (in && holds) return Clash::same;
  if (in) return Clash::inside;
  if (holds) return Clash::holds;
  return std::nullopt;
}

std::optional<std::string> clash_with(const install_dir::Forms& cache, const fs::path& folder, std::string_view what) {
  if (auto clash = clash_between(cache, install_dir::forms_now(folder))) return reason(*clash, what, folder);
  return std::nullopt;
}

std::vector<Occupant> joined(std::vector<Occupant> a, std::vector<Occupant> b) {
  a.insert(a.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
  return a;
}

}  // namespace

std::optional<std::string> cache_folder_clash(const fs::path& cache, const std::vector<Occupant>& games,
                                              const fs::path& library) {
  if (!cache.is_absolute()) return std::nullopt;
  const install_dir::Forms mine = install_dir::forms_now(cache);
  for (const Occupant& o : games) {
    const std::string what = fmt::format("the folder of {}", o.name.empty() ? o.id : o.name);
    if (auto clash = clash_between(mine, install_dir::forms_of(o))) return reason(*clash, what, o.folder);
    // Whatever lies where the game's removal sets its folder aside goes then.
    if (install_dir::within(mine, install_dir::registered_forms(install_dir::removal_aside(o.folder))))
      return reason(Clash::aside, what, o.folder);
  }
  if (auto r = clash_with(mine, library, "the default install folder")) return r;
  return clash_with(mine, state::state_path().parent_path(), "the launcher's library folder");
}

boost::asio::awaitable<std::optional<std::string>> cache_folder_refusal(core::InstalledStore installed_store,
                                                                        fs::path cache, fs::path library) {
  std::vector<Occupant> games;
  {
    auto locking = installed_store.lock();
    auto installed = co_await std::move(locking);
    games = install_dir::registered_others(*installed, {}, library);
  }
  games = joined(std::move(games), install_dir::ReservationTable::process().held_by_others(cache_holder));
  co_return cache_folder_clash(cache, games, library);
}

boost::asio::awaitable<std::expected<install_dir::Reservation, std::string>> hold_cache_folder(
    core::InstalledStore installed_store, fs::path cache, fs::path library) {
  // Checked with the registry held, as a job claims its folder: a game is
  // registered before its job lets its folder go, so it is seen in one or
  // the other.
  auto locking = installed_store.lock();
  auto installed = co_await std::move(locking);
  const std::vector<Occupant> listed = install_dir::registered_others(*installed, {}, library);
  auto held = install_dir::ReservationTable::process().reserve(
      cache_holder, std::string(cache_holder_name), install_dir::Job::removal,
      [&](std::vector<Occupant> others) -> std::expected<fs::path, install_dir::InstallDirError> {
        if (auto clash = cache_folder_clash(cache, joined(listed, std::move(others)), library))
          return core::fail(install_dir::InstallDirFailure::taken, std::move(*clash));
        return cache;
      });
  if (!held) co_return std::unexpected(std::move(held.error().text));
  co_return std::move(held->second);
}

}  // namespace orvane::settings

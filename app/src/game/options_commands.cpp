/*
 * Serves the page's game options from two sources: the defaults of a profile recorded in the
 * game's folder, and the user's overrides in the settings, kept by game id and then profile id.
 * Reading and saving options both fetch the defaults first, since a view carries them beside the
 * values in force. The settings lock is held only in short inner scopes and never across the read
 * of the folder. The dry run resolves a store game through check_launch_paths and only turns its
 * answer into an outcome.
 */
#include "game/options_commands.hpp"

#include <algorithm>

#include "game/launch.hpp"
#include "records/utf8.hpp"

namespace orvane::game {

namespace game_core = orvane_launcher_core::game;
namespace settings = orvane_launcher_core::settings;
using kdist_core::LaunchProfile;

namespace {

// What the dry run shows in place of the session channel's descriptors.
constexpr std::string_view dry_run_channel_argument = "--orvane-launcher-ipc=<read>,<write>";

// For an unknown `profile_id` these are the defaults of the first profile on the platform, while
// the callers go on looking up and saving overrides under the id they were given.
boost::asio::awaitable<boundary::LaunchOverrides> profile_defaults(LaunchStores stores, std::string game_id,
                                                                   std::string profile_id) {
  auto reading = cached_launch_config(stores, std::move(game_id));
  const auto [config, platform] = co_await std::move(reading);
  co_return launch_options_view(config.launch, platform, profile_id);
}

}  // namespace

boundary::LaunchOverrides launch_options_view(const std::vector<LaunchProfile>& profiles, kdist_core::Platform platform,
                                              std::string_view profile_id) {
  auto on_platform = [platform](const LaunchProfile& p) { return p.platform == platform; };
  // The exact id is tried first, then any profile of the platform. With `a` on another platform
  // and `b` and `c` on this one, the id "c" finds `c`; the id "a" fails the first pass on its
  // platform and gets `b`.
  auto it = std::find_if(profiles.begin(), profiles.end(),
                         [&](const LaunchProfile& p) { return on_platform(p) && p.id == profile_id; });
  if (it == profiles.end()) it = std::find_if(profiles.begin(), profiles.end(), on_platform);
  if (it == profiles.end()) return {};
  return boundary::LaunchOverrides{it->args, it->env, it->working_dir, it->executable};
}

// Hands out a copy, so the caller can use the game after it has let go of the settings lock.
std::optional<boundary::CustomGame> clone_custom_game(const settings::Settings& s, std::string_view game_id) {
  if (const auto* game = s.custom_game(game_id)) return *game;
  return std::nullopt;
}

// Uses find at both levels, so a lookup leaves no empty entries in the settings. An id without
// overrides of its own gives none; another profile's are not tried.
std::optional<boundary::LaunchOverrides> clone_launch_overrides(const settings::Settings& s, std::string_view game_id,
                                                                std::string_view profile_id) {
  auto game = s.launch_overrides.find(std::string(game_id));
  if (game == s.launch_overrides.end()) return std::nullopt;
  auto profile = game->second.find(std::string(profile_id));
  if (profile == game->second.end()) return std::nullopt;
  return profile->second;
}

boost::asio::awaitable<std::vector<boundary::ProfileChoice>> launch_profiles(LaunchStores stores, std::string game_id) {
  {
    auto locking = stores.settings.lock();
    auto s = co_await std::move(locking);
    if (s->custom_game(game_id)) co_return std::vector<boundary::ProfileChoice>{};
  }
  auto reading = cached_launch_config(stores, game_id);
  const auto [config, platform] = co_await std::move(reading);
  std::vector<boundary::ProfileChoice> choices;
  for (const auto& p : config.launch)
    if (p.platform == platform) choices.push_back({p.id, p.name});
  // A store game without a profile for this platform still offers one choice, so an empty list
  // comes back only for a custom game.
  if (choices.empty()) choices.push_back(boundary::custom_profile_choice());
  co_return choices;
}

boost::asio::awaitable<boundary::LaunchOptionsView> get_launch_options(LaunchStores stores, std::string game_id,
                                                                       std::string profile_id) {
  auto reading = profile_defaults(stores, game_id, profile_id);
  boundary::LaunchOptionsView view;
  view.defaults = co_await std::move(reading);
  // Declared outside the locked block so that the copy outlives the lock.
  std::optional<boundary::LaunchOverrides> stored;
  {
    auto locking = stores.settings.lock();
    auto s = co_await std::move(locking);
    stored = clone_launch_overrides(*s, game_id, profile_id);
  }
  // Goes by the presence of an entry, not by its content: overrides that a later change of the
  // profile happens to match still count as customized until they are next saved.
  view.customized = stored.has_value();
  view.values = stored ? std::move(*stored) : view.defaults;
  co_return view;
}

// Saving options equal to the defaults is how a customization is taken back: nothing is stored,
// and an earlier entry for the profile is removed.
boost::asio::awaitable<std::expected<boundary::LaunchOptionsView, std::string>> set_launch_options(
    LaunchStores stores, std::string game_id, std::string profile_id, boundary::LaunchOverrides options) {
  auto reading = profile_defaults(stores, game_id, profile_id);
  boundary::LaunchOptionsView view;
  view.defaults = co_await std::move(reading);
  // Exact: an empty text differs from an absent one.
  view.customized = options != view.defaults;
  // The comparison has to come before this line, which moves `options` away. The defaults are
  // copied because the view returns them as well.
  view.values = view.customized ? std::move(options) : view.defaults;
  {
    auto locking = stores.settings.lock();
    auto s = co_await std::move(locking);
    if (view.customized) {
      s->launch_overrides[game_id][profile_id] = view.values;
    } else if (auto game = s->launch_overrides.find(game_id); game != s->launch_overrides.end()) {
      game->second.erase(profile_id);
      // A game's entry goes with its last profile, so an id present in the map has at least one
      // customized profile after this.
      if (game->second.empty()) s->launch_overrides.erase(game);
    }
    // Saved while the lock is still held, so the file is written from the settings just changed
    // and no other holder of the lock can alter them halfway.
    if (auto saved = settings::save(*s); !saved) co_return std::unexpected(saved.error().message());
  }
  co_return view;
}

boost::asio::awaitable<std::expected<boundary::LaunchOutcome, std::string>> dry_run_launch(
    LaunchStores stores, std::string game_id, boundary::LaunchRequest request) {
  std::optional<boundary::CustomGame> custom;
  {
    auto locking = stores.settings.lock();
    auto s = co_await std::move(locking);
    custom = clone_custom_game(*s, game_id);
  }
  if (custom) co_return dry_run_custom_game(*custom, std::move(request.extra_args));
  auto checking = check_launch_paths(stores, std::move(game_id), std::move(request));
  auto checked = co_await std::move(checking);
  if (!checked) co_return std::unexpected(std::move(checked.error().text));
  const LaunchCheck& check = checked->check;
  boundary::LaunchOutcome out;
  const bool ready = check.status == LaunchStatus::Ready;
  // The executable is filled in only when the launch is ready. Arguments, environment, working
  // folder and profile are shown for a failed check too, and the note then says what stands in the
  // way.
  if (ready) out.executable = records::utf8_lossy(check.executable.string());
  out.args = check.args;
  out.args.emplace_back(dry_run_channel_argument);
  out.env = check.env;
  out.working_dir = records::utf8_lossy(check.working_dir.string());
  out.profile_id = check.profile_id;
  out.note = ready ? std::string(boundary::dry_run_note) : std::string(game_core::status_text(check.status));
  co_return out;
}

}  // namespace orvane::game

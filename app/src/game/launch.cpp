/*
 * Turns a game id and a launch request into a running process, or into an outcome whose note says
 * why nothing ran. A custom game from the settings takes a short path of its own; other games pass
 * the sign-in, the claim on their folder, the path check, the session channel, the spawn and the
 * exit watcher, in that order. The claim is handed to the running record after the spawn, so the
 * folder is not free in between. Blocked launches come back as a LaunchOutcome that is not
 * spawned, while a GameError reports a missing sign-in, folder or channel and a failed spawn.
 */
#include "game/launch.hpp"

#include <stop_token>
#include <system_error>

#include <fmt/format.h>

#include "auth/session.hpp"
#include "core/config.hpp"
#include "core/log_target.hpp"
#include "game/exit_watcher.hpp"
#include "game/running_record.hpp"
#include "game/spawn.hpp"
#include "game/vr/vr_launch.hpp"
#include "install_dir/install_dir.hpp"
#include "ipc/attach.hpp"
#include "ipc/handoff.hpp"
#include "ipc/parts.hpp"
#include "kdist-core/update/state.hpp"
#include "logging/logging.hpp"
#include "orvane-ipc/channel.hpp"
#include "platform/read_file.hpp"
#include "records/records.hpp"
#include "records/utf8.hpp"
#include "runtime/runtime.hpp"

namespace orvane::game {

namespace fs = std::filesystem;
namespace game_core = orvane_launcher_core::game;

namespace {

// Meant for logs and outcomes; the spawn and the disk checks use the path itself.
std::string text_of(const fs::path& p) { return records::utf8_lossy(p.string()); }

// Blocking work goes to the runtime's pool; without one (never in the
// launcher) it runs in place.
template <class F>
boost::asio::awaitable<void> on_blocking_pool(runtime::Runtime& runtime, F fn) {
  // The job refers to fn in this coroutine's frame, which lasts because the job is awaited right
  // here. Callers pass lambdas that capture their locals by reference, so they too must await the
  // returned coroutine before those locals go.
  auto job = runtime.blocking([&fn] { fn(); });
  co_await std::move(job);
}

// Shows what would have run, but leaves the executable out; for a missing file its expected path
// goes to the log instead.
boundary::LaunchOutcome not_started(const LaunchCheck& check, std::string note) {
  boundary::LaunchOutcome out;
  out.args = check.args;
  out.env = check.env;
  out.working_dir = text_of(check.working_dir);
  out.profile_id = check.profile_id;
  out.note = std::move(note);
  return out;
}

// The note of a check that did not come out Ready, with its log line.
std::string blocked_note(const std::string& game_id, const CheckedLaunch& checked) {
  const LaunchCheck& check = checked.check;
  // Tested before the status, because check_launch_paths also sets ProfileExecutableMissing for an
  // unfinished update and the switch would then log a missing file as the cause.
  if (checked.update_unfinished) {
    LOG_WARN(log_target, "launch blocked: the last update of the game's files did not finish",
             {{"game_id", game_id}, {"install_dir", text_of(checked.install_dir)}});
    return std::string(game_core::status_text(check.status));
  }
  switch (check.status) {
    case LaunchStatus::ProfileExecutableMissing:
      LOG_WARN(log_target, "launch blocked: profile executable not found on disk (incomplete install)",
               {{"game_id", game_id}, {"expected", text_of(check.executable)}});
      break;
    case LaunchStatus::CustomExecutableMissing:
      LOG_WARN(log_target, "launch blocked: custom executable from launch options not found on disk",
               {{"game_id", game_id}, {"expected", text_of(check.executable)}});
      break;
    case LaunchStatus::Unavailable: {
      LOG_WARN(log_target,
               "launch blocked: no launch profile for this platform in cached config and no custom "
               "executable set",
               {{"game_id", game_id}});
      // Without install state in the folder, the lack of a profile is put down to an incomplete
      // install and gets that note; otherwise the status's own text is used.
      if (!kdist_core::update::has_install_state(checked.install_dir)) return std::string(not_fully_installed);
      break;
    }
    case LaunchStatus::Ready: break;
  }
  return std::string(game_core::status_text(check.status));
}

}  // namespace

// Returns a copy of the flag, so the settings lock is gone before the caller starts a process.
boost::asio::awaitable<bool> read_pause_during_gameplay(orvane::core::SettingsStore settings_store) {
  auto lock = settings_store.lock();
  auto settings = co_await std::move(lock);
  co_return settings->pause_during_gameplay;
}

// Starts the process with the VR steps around it; when vr_library_for finds no library, those
// steps are skipped. The args are separate from check.args because they may carry the session
// channel's argument. The channel is borrowed and may be null, and the caller must keep it until
// this coroutine has finished.
boost::asio::awaitable<std::expected<platform::Child, platform::SpawnError>> start_checked_game(
    runtime::Runtime& runtime, std::string game_id, fs::path install_dir, LaunchCheck check,
    std::vector<std::string> args, const orvane_ipc::channel::ChildChannel* channel) {
  // SteamVR: only the maker's game, with a named VR profile, while SteamVR runs.
  std::optional<fs::path> vr_library;
  auto looking =
      on_blocking_pool(runtime, [&] { vr_library = vr::vr_library_for(install_dir, game_id, check.profile_id); });
  co_await std::move(looking);
  if (vr_library) {
    // Awaited before the spawn, so the clearing cannot overlap the identifying that follows it.
    auto clearing = on_blocking_pool(runtime, [&] { vr::clear_scene(*vr_library); });
    co_await std::move(clearing);
  }

  auto child = spawn_game_process(check.executable, args, check.env, check.working_dir, channel);
  // A failed spawn and a launch without VR both end here, with the spawn's result handed on
  // unchanged.
  if (!child || !vr_library) co_return child;
  if (is_eac_launcher(check.executable.string())) {
    // The process just started is the bootstrapper and not the game, so the client has to be
    // looked for while the launch goes on. The thread outlives this frame and therefore captures
    // copies of the library and the folder.
    auto started = runtime.start_thread("eac-identify", [library = *vr_library, install_dir](std::stop_token stop) {
      vr::identify_anticheat_client(library, install_dir, stop);
    });
    // The game is already running at this point, so a thread that did not start is logged and the
    // launch still counts as successful.
    if (!started) {
      const std::string& e = started.error();
      LOG_WARN(log_target, "steamvr launch: could not look for the Easy Anti-Cheat client", {{"e", e}});
    }
  } else {
    auto identifying =
        on_blocking_pool(runtime, [&] { vr::identify_client(*vr_library, install_dir, check.executable); });
    co_await std::move(identifying);
  }
  co_return child;
}

boost::asio::awaitable<std::pair<kdist_core::GameConfig, kdist_core::Platform>> cached_launch_config(
    LaunchStores stores, std::string game_id) {
  auto find = install_dir::install_dir_for(stores.installed, stores.settings, game_id);
  auto dir = co_await std::move(find);
  // A folder that cannot be found is not an error for this caller: it gets an empty config with
  // the host platform.
  if (!dir) co_return std::pair{kdist_core::GameConfig{}, game_core::host_platform};
  co_return std::pair{game_core::load_launch_config(*dir, game_core::host_platform, game_id), game_core::host_platform};
}

boost::asio::awaitable<std::expected<CheckedLaunch, GameError>> check_launch_paths(LaunchStores stores,
                                                                                   std::string game_id,
                                                                                   boundary::LaunchRequest request) {
  auto find = install_dir::install_dir_for(stores.installed, stores.settings, game_id);
  auto located = co_await std::move(find);
  if (!located) co_return core::fail(GameFailure::no_game_folder, std::move(located.error().text));
  const fs::path install_dir = std::move(*located);
  const kdist_core::GameConfig config = game_core::load_launch_config(install_dir, game_core::host_platform, game_id);
  orvane_launcher_core::settings::ProfileOverrides overrides;
  std::optional<std::string> selected;
  game_core::LaunchContext context{std::move(request.extra_args), std::move(request.profile_id), {}};
  {
    // The block copies what is needed out of the settings, so the lock is released before the
    // launch is resolved and the disk is checked. The cache folder, left empty when the context
    // was built, is filled in here.
    auto lock = stores.settings.lock();
    auto settings = co_await std::move(lock);
    overrides = settings->launch_overrides_for(game_id);
    selected = settings->selected_profile(game_id);
    context.cache_dir = settings->ugc_cache_dir.string();
  }
  auto resolved = game_core::resolve_launch(config.launch, game_core::host_platform, context, overrides, selected);
  CheckedLaunch checked{game_core::check_resolution(install_dir, resolved, game_id), install_dir};
  // An update under way overrides even a Ready result, since finding the executable does not show
  // that the other files are whole. The flag keeps the real cause for blocked_note, while the
  // changed status is what stops the launch.
  if (kdist_core::update::update_under_way(install_dir)) {
    checked.update_unfinished = true;
    checked.check.status = LaunchStatus::ProfileExecutableMissing;
  }
  co_return checked;
}

namespace {

// The custom game's launch as it would run, and whether its executable is there.
struct CustomLaunch {
  // Filled in for a dry run and a real launch alike. When found is false, it already holds the
  // note and names no executable, so callers can return it as it is.
  boundary::LaunchOutcome out;
  fs::path working_dir;
  bool found = false;
};

CustomLaunch planned_custom_launch(const orvane_launcher_core::settings::CustomGame& game,
                                   std::vector<std::string> extra_args) {
  CustomLaunch plan;
  boundary::LaunchOutcome& out = plan.out;
  out.executable = text_of(game.executable);
  out.args = game.args;
  // The game's own arguments come first and the request's after them: "-a" in the settings and
  // "-b" in the request give "-a -b".
  out.args.insert(out.args.end(), extra_args.begin(), extra_args.end());
  out.env = game.env;
  // Without a folder of its own the game runs in that of its executable: "/games/x/run" gives
  // "/games/x". A bare "run" has an empty parent path, which becomes "." on the next line.
  plan.working_dir = game.working_dir ? *game.working_dir : game.executable.parent_path();
  if (plan.working_dir.empty()) plan.working_dir = ".";
  out.working_dir = text_of(plan.working_dir);

  std::error_code ec;
  // The error_code form does not throw for a path that cannot be examined; such a path counts as
  // not found.
  if (!fs::exists(game.executable, ec)) {
    LOG_WARN(log_target, "launch blocked: custom game executable not found",
             {{"id", game.id}, {"exe", text_of(game.executable)}});
    out.executable.reset();
    out.note = fmt::format("Executable not found: {}. Edit the game to fix its path.", text_of(game.executable));
    return plan;
  }
  plan.found = true;
  return plan;
}

}  // namespace

boundary::LaunchOutcome dry_run_custom_game(const orvane_launcher_core::settings::CustomGame& game,
                                            std::vector<std::string> extra_args) {
  CustomLaunch plan = planned_custom_launch(game, std::move(extra_args));
  // The note is set just for a found executable, so that the "Executable not found" note is not
  // overwritten.
  if (plan.found) plan.out.note = std::string(boundary::dry_run_note);
  return std::move(plan.out);
}

boost::asio::awaitable<std::expected<boundary::LaunchOutcome, GameError>> launch_custom_game(
    shell::Poster to_shell, LaunchParts context, orvane_launcher_core::settings::CustomGame game,
    std::vector<std::string> extra_args) {
  CustomLaunch plan = planned_custom_launch(game, std::move(extra_args));
  if (!plan.found) co_return std::move(plan.out);
  boundary::LaunchOutcome& out = plan.out;
  // Read before the spawn, so the watcher can be set up as soon as the process exists.
  auto read_pause = read_pause_during_gameplay(context.settings);
  const bool pause = co_await std::move(read_pause);
  auto child = spawn_game_process(game.executable, out.args, out.env, plan.working_dir, nullptr);
  if (!child) co_return core::fail(GameFailure::start_failed, child.error().reason());
  LOG_INFO(log_target, "custom game launched",
           {{"id", game.id}, {"name", game.name}, {"exe", text_of(game.executable)}});
  // A custom game gets no session channel and no claim on a folder, hence the empty client id and
  // the null running record. At its exit the watcher has no client to remove and no folder to
  // release.
  auto watch = watch_game_process(
      context.runtime,
      WatchRecord{*child, std::nullopt, std::move(to_shell), context.ipc->sessions, context.installs, nullptr}, pause);
  co_await std::move(watch);
  out.spawned = true;
  co_return std::move(out);
}

namespace {

// The game's end of a new session channel, its argument added to `args`.
std::expected<orvane_ipc::channel::ChildChannel, GameError> session_channel(std::vector<std::string>& args) {
  // The args change just when the channel was made. The argument is read before the channel is
  // moved out, and the caller must add it before the spawn, or the process would not receive it.
  auto made = orvane_ipc::channel::ChildChannel::create();
  if (!made)
    return core::fail(GameFailure::no_session_channel,
                      "Could not create the session channel for the game: " + made.error());
  args.push_back(made->argument());
  return std::move(*made);
}

// Easy Anti-Cheat's bootstrapper starts the game itself: the game is
// expected on the session channel under the bootstrapper's process.
void expect_handoff(const LaunchParts& context, pid_t bootstrapper, const fs::path& install_dir,
                    const std::string& game_id) {
  // Settings.json may name the game with folders in front, but the file name alone is expected:
  // "bin/game.exe" is pushed as "game.exe".
  const std::string expected = file_name_text(eac_game_executable(install_dir));
  context.ipc->handoffs->push(static_cast<std::uint32_t>(bootstrapper), expected, game_id);
  LOG_INFO(log_target, "started the game through Easy Anti-Cheat; expecting it on the session channel",
           {{"bootstrapper", bootstrapper}, {"game", expected}});
}

// Reports the arguments the process really received, including the channel's when there is one,
// rather than check.args. It moves the environment and profile id out of check, so it has to be
// the last use of them.
boundary::LaunchOutcome started(LaunchCheck& check, std::vector<std::string> args) {
  boundary::LaunchOutcome out;
  out.spawned = true;
  out.executable = text_of(check.executable);
  out.args = std::move(args);
  out.env = std::move(check.env);
  out.working_dir = text_of(check.working_dir);
  out.profile_id = std::move(check.profile_id);
  return out;
}

}  // namespace

boost::asio::awaitable<std::expected<boundary::LaunchOutcome, GameError>> launch(shell::Poster to_shell,
                                                                                 LaunchParts context,
                                                                                 std::string game_id,
                                                                                 boundary::LaunchRequest request) {
  std::optional<orvane_launcher_core::settings::CustomGame> custom;
  {
    auto lock = context.settings.lock();
    auto settings = co_await std::move(lock);
    // The pointer leads into the locked settings, so the game is copied before the lock ends with
    // this block.
    if (const auto* g = settings->custom_game(game_id)) custom = *g;
  }
  // Decided before the sign-in and the folder claim, so a custom game needs neither.
  if (custom) {
    auto run = launch_custom_game(std::move(to_shell), context, std::move(*custom), std::move(request.extra_args));
    co_return co_await std::move(run);
  }

  auto token_read = auth::current_token(context.session);
  const auto token = co_await std::move(token_read);
  if (!token) co_return core::fail(GameFailure::not_signed_in, std::string(not_signed_in));

  // Held from the check until the process exists (then by the running
  // record): a move, removal or install of the game that comes meanwhile is
  // refused, and one under way holds this launch off.
  auto holding = install_dir::claim_launch(context.installed, context.settings, game_id);
  auto held = co_await std::move(holding);
  if (!held) {
    // A busy folder is answered with a note on an outcome that is not spawned, not with an error.
    // hand_off in turn reports that as not_started, with this same text.
    if (held.error().kind == install_dir::InstallDirFailure::busy) {
      boundary::LaunchOutcome busy;
      busy.note = std::move(held.error().text);
      co_return busy;
    }
    co_return core::fail(GameFailure::no_game_folder, std::move(held.error().text));
  }
  auto checking = check_launch_paths({context.settings, context.installed}, game_id, std::move(request));
  auto checked = co_await std::move(checking);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  LaunchCheck& check = checked->check;
  const fs::path& install_dir = checked->install_dir;
  if (check.status != LaunchStatus::Ready) {
    co_return not_started(check, blocked_note(game_id, *checked));
  }

  const bool anticheat = is_eac_launcher(check.executable.string());
  // A copy, so that session_channel can add its argument while check.args stays as it was
  // resolved.
  std::vector<std::string> args = check.args;
  std::optional<orvane_ipc::channel::ChildChannel> channel;
  // The bootstrapper starts the game itself, so it is given no channel; expect_handoff announces
  // the game after the spawn instead.
  if (!anticheat) {
    auto made = session_channel(args);
    if (!made) co_return std::unexpected(std::move(made.error()));
    channel.emplace(std::move(*made));
  }

  auto read_pause = read_pause_during_gameplay(context.settings);
  const bool pause = co_await std::move(read_pause);

  // The channel stays in this frame during the await, which keeps the borrowed pointer valid. The
  // check is passed as a copy because the watcher and the outcome still need it.
  auto starting = start_checked_game(context.runtime, game_id, install_dir, check, args, channel ? &*channel : nullptr);
  auto child = co_await std::move(starting);
  if (!child) co_return core::fail(GameFailure::start_failed, child.error().reason());

  // This has to follow the spawn, as the entry is keyed to the bootstrapper's process id.
  if (anticheat) expect_handoff(context, child->pid, install_dir, game_id);

  // Stays empty for an anti-cheat launch, so the exit watcher removes no client for it.
  std::optional<std::uint64_t> client_id;
  if (channel) {
    // The child has its own copies by now. If the launcher kept these ends open, the channel would
    // not read as closed when the game exits. It must also happen before the channel is moved away
    // on the next line.
    channel->close_child_ends();
    client_id = ipc::attach_child_pipe(context.events, context.ipc, game_id, std::move(*channel));
  }
  auto watch =
      watch_game_process(context.runtime,
                         WatchRecord{*child, client_id, std::move(to_shell), context.ipc->sessions, context.installs,
                                     running_record(std::move(held->reservation), *child, check.executable)},
                         pause);
  co_await std::move(watch);

  co_return started(check, std::move(args));
}

// An unreadable file, text that is not a JSON object, and a missing or non-string "executable" all
// lead to the fallback name. A string that is present is returned as it stands, with any folders
// in it.
std::string eac_game_executable(const fs::path& install_dir) {
  auto bytes = platform::read_file(install_dir / "EasyAntiCheat" / "Settings.json");
  if (!bytes) return std::string(fallback_game_executable);
  auto parsed = records::parse(*bytes);
  if (!parsed || !parsed->is_object()) return std::string(fallback_game_executable);
  const records::Value* exe = parsed->find("executable");
  if (!exe || !exe->is_string()) return std::string(fallback_game_executable);
  return exe->as_string();
}

// Compares the file name alone, so the folder the launcher lies in plays no part.
bool is_eac_launcher(std::string_view path) {
  return platform::image_name_matches(file_name_text(path), "eaclauncher.exe");
}

// Splits at both kinds of slash on every platform, which std::filesystem does not do for
// backslashes outside Windows. Trailing separators are dropped first: "a/b//" gives "b" and
// "a\b.exe" gives "b.exe".
std::string file_name_text(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
  const auto cut = rest.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
  // Where no usable name is left, the whole text is returned: "/" stays "/" and "a/.." stays
  // "a/..", so the result is empty just for empty input.
  if (name.empty() || name == "..") return std::string(path);
  return std::string(name);
}

}  // namespace orvane::game

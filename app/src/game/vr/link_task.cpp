/*
 * Turns a launch link into a started game. Links come from the start arguments, from a second
 * start or through the link route, and all end in steamvr_launch_task, which lets one through at a
 * time. The handling then finds the game's name and folder, stops if the game already runs,
 * updates it when signed in, picks a profile for the link's mode and starts it. Signed out, only
 * the maker's game is started, on a path of its own. The task returns nothing: results show in the
 * log, the main window or a notice.
 */
#include "game/vr/link_task.hpp"

#include <atomic>

#include "auth/session.hpp"
#include "core/config.hpp"
#include "core/log_target.hpp"
#include "game/exit_watcher.hpp"
#include "game/launch.hpp"
#include "game/running_record.hpp"
#include "game/vr/vr_launch.hpp"
#include "install_dir/install_dir.hpp"
#include "ipc/parts.hpp"
#include "logging/logging.hpp"
#include "orvane-launcher-core/processes.hpp"
#include "records/utf8.hpp"
#include "runtime/runtime.hpp"
#include "shell/shell.hpp"
#include "steamvr/parts.hpp"
#include "steamvr/stub.hpp"
#include "update/install_task.hpp"
#include "update/update_check.hpp"

namespace orvane::game::vr {

namespace fs = std::filesystem;

namespace {

// The busy flag is held while one link is handled, its update and start included.
struct LinkBusyRelease {
  std::shared_ptr<steamvr::SteamVrParts> steamvr;
  // Being in a destructor, the release covers each early return and an exception as well.
  ~LinkBusyRelease() { steamvr->link_busy.store(false, std::memory_order_release); }
};

// Looking through the processes blocks, so it is done on the runtime's blocking side. The lambda
// owns the path, and any process that runs from the folder counts, not just the game's executable.
boost::asio::awaitable<bool> runs_from(runtime::Runtime& runtime, fs::path install_dir) {
  auto look = [dir = std::move(install_dir)] {
    return !orvane_launcher_core::processes::processes_in_dir(dir).empty();
  };
  auto looking = runtime.blocking(look);
  co_return co_await std::move(looking);
}

// Returns no result because the caller goes on either way: after a failed check, with no update on
// offer or after a failed install, whatever is installed gets launched.
boost::asio::awaitable<void> update_first(update::InstallContext context, std::string game_id,
                                          std::string display_name) {
  auto checking = update::check_game_update(context, game_id, true);
  auto check = co_await std::move(checking);
  if (!check) {
    const std::string& error = check.error();
    LOG_WARN(log_target, "steamvr launch: update check failed", {{"error", error}});
    co_return;
  }
  // Any other answer of the check means there is nothing to install.
  const auto* available = std::get_if<boundary::UpdateAvailable>(&*check);
  if (!available) co_return;
  LOG_INFO(log_target, "steamvr launch: updating first", {{"available_version", available->available_version}});
  auto installing = update::install_game(std::move(context), game_id, display_name);
  auto installed = co_await std::move(installing);
  if (!installed) {
    const std::string& error = installed.error();
    LOG_WARN(log_target, "steamvr launch: update failed; launching what is installed", {{"error", error}});
    co_return;
  }
  const std::string version = installed->installed_version_after.value_or("");
  LOG_INFO(log_target, "steamvr launch: update finished", {{"installed", version}, {"paused", installed->paused}});
}

// The maker's game while signed out: it signs itself in, so it starts
// without a session channel or a hand-off record.
boost::asio::awaitable<void> launch_without_session(shell::Poster to_shell, LaunchParts context, std::string game_id,
                                                    std::string display_name, boundary::LaunchRequest request) {
  // Held as a launch from the page holds it (game/running_record.hpp).
  auto holding = install_dir::claim_launch(context.installed, context.settings, game_id);
  auto held = co_await std::move(holding);
  if (!held) {
    notify_not_started(context.events, display_name, held.error().text);
    co_return;
  }
  auto checking = check_launch_paths({context.settings, context.installed}, game_id, std::move(request));
  auto checked = co_await std::move(checking);
  if (!checked) {
    notify_not_started(context.events, display_name, checked.error().text);
    co_return;
  }
  // `check` and `install_dir` refer into `checked`, which stays in the coroutine's frame across
  // the awaits below.
  const LaunchCheck& check = checked->check;
  const fs::path& install_dir = checked->install_dir;
  if (check.status != LaunchStatus::Ready) {
    notify_not_started(context.events, display_name, orvane_launcher_core::game::status_text(check.status));
    co_return;
  }
  // Read before the start, so that no wait for the settings lock comes between the new process and
  // its watcher.
  auto reading = read_pause_during_gameplay(context.settings);
  const bool pause = co_await std::move(reading);
  // The checked arguments go in unchanged: with no channel there is no channel argument to add.
  auto starting = start_checked_game(context.runtime, game_id, install_dir, check, check.args, nullptr);
  auto child = co_await std::move(starting);
  if (!child) {
    notify_not_started(context.events, display_name, child.error().reason());
    co_return;
  }
  const std::string exe = records::utf8_lossy(check.executable.string());
  LOG_INFO(log_target, "game launched without a session", {{"game_id", game_id}, {"exe", exe}});
  // The hold leaves this frame here. Marked with the new process it moves into the watch record,
  // so the folder stays held after this coroutine has ended; `held` must not be used afterwards.
  auto watching =
      watch_game_process(context.runtime,
                         WatchRecord{*child, std::nullopt, std::move(to_shell), context.ipc->sessions, context.installs,
                                     running_record(std::move(held->reservation), *child, check.executable)},
                         pause);
  co_await std::move(watching);
  const std::string profile = check.profile_id.value_or("");
  LOG_INFO(log_target, "steamvr launch: started", {{"profile", profile}});
}

boost::asio::awaitable<void> handle_link(shell::Poster to_shell, LinkContext context, steamvr::LaunchLink link) {
  // `parts` and `game_id` refer into this coroutine's own parameters. Later calls therefore get
  // copies of `context.launch`, and `parts.events` can still be used for a notice afterwards.
  const LaunchParts& parts = context.launch;
  const std::string& game_id = link.game;
  const bool maker_game = game_id == config::builtin::game_id;
  std::optional<std::string> display_name;
  {
    auto locking = parts.installed.lock();
    auto installed = co_await std::move(locking);
    if (auto it = installed->installed_apps.find(game_id); it != installed->installed_apps.end())
      display_name = it->second.display_name;
  }
  // The maker's game may go on without an installed record, under its built-in name. Any other id
  // needs one, and without it the link only brings up the main window.
  if (!display_name) {
    if (!maker_game) {
      LOG_WARN(log_target, "launch link names a game that is not installed; ignored");
      parts.events.show_main_window();
      co_return;
    }
    display_name = std::string(maker_game_display_name);
  }

  auto finding = install_dir::install_dir_for(parts.installed, parts.settings, game_id);
  auto located = co_await std::move(finding);
  if (!located) {
    LOG_WARN(log_target, "launch link names no game folder; ignored", {{"error", located.error().text}});
    parts.events.show_main_window();
    co_return;
  }
  const fs::path install_dir = std::move(*located);
  // Has to come before the update, which would otherwise change the files of a game that is being
  // played.
  auto looking = runs_from(parts.runtime, install_dir);
  const bool running = co_await std::move(looking);
  if (running) {
    LOG_INFO(log_target, "steamvr launch: the game is already running");
    co_return;
  }

  auto reading = auth::current_token(parts.session);
  const std::optional<std::string> token = co_await std::move(reading);
  // Taken once and used for both the update and the choice of path below. A session that ends in
  // between is noticed by launch itself, whose error then becomes the notice.
  const bool signed_in = token.has_value();
  if (signed_in) {
    auto updating = update_first(context.update, game_id, *display_name);
    co_await std::move(updating);
  }

  boundary::LaunchRequest request;
  // Tests whether the link names a mode, not which one: false asks for a desktop profile, while an
  // absent mode leaves the choice to the launch. Picked after the update, since that may have
  // changed the folder's recorded profiles.
  if (link.vr) request.profile_id = pick_launch_profile(install_dir, game_id, *link.vr);

  if (signed_in) {
    auto launching = launch(std::move(to_shell), context.launch, game_id, std::move(request));
    auto outcome = co_await std::move(launching);
    if (!outcome) {
      notify_not_started(parts.events, *display_name, outcome.error().text);
    } else if (outcome->spawned) {
      const std::string profile = outcome->profile_id.value_or("");
      LOG_INFO(log_target, "steamvr launch: started", {{"profile", profile}});
    } else {
      // A launch can fail without being an error. Its note is shown then, or a general text when
      // it has none.
      notify_not_started(parts.events, *display_name, outcome->note.value_or(std::string(open_launcher_text)));
    }
  } else if (maker_game) {
    LOG_INFO(log_target, "steamvr launch: no session; the client will sign itself in");
    auto launching =
        launch_without_session(std::move(to_shell), context.launch, game_id, *display_name, std::move(request));
    co_await std::move(launching);
  } else {
    notify_not_started(parts.events, *display_name, sign_in_text);
  }
}

}  // namespace

boost::asio::awaitable<void> steamvr_launch_task(LinkShell shell, LinkContext context, steamvr::LaunchLink link) {
  // Tests and sets the flag in one step, so of two links arriving together only one gets past. The
  // other returns before the release object below exists and so cannot clear the flag of the one
  // being handled.
  if (context.steamvr->link_busy.exchange(true, std::memory_order_acq_rel)) {
    LOG_INFO(log_target, "steamvr launch: one is already being handled");
    co_return;
  }
  // Takes its own reference to the shared parts before `context` is moved away below. Declared
  // before the marker, it is destroyed after it, so the flag clears last.
  const LinkBusyRelease release{context.steamvr};
  // A stub waiting for this launch sees it while the marker is held.
  const auto marker = steamvr::stub::mark_launch(shell.app_identifier);
  auto handling = handle_link(std::move(shell.to_shell), std::move(context), link);
  co_await std::move(handling);
}

void take_handled_launch_link(LinkShell shell, LinkContext context, const std::vector<std::string>& args) {
  auto link = steamvr::handled_launch_link(args);
  if (!link) return;
  // The runtime is referred to directly because `context` is moved into the task in the same
  // statement that spawns it.
  runtime::Runtime& rt = context.launch.runtime;
  rt.spawn(steamvr_launch_task(std::move(shell), std::move(context), std::move(*link)));
}

void SecondStartLinks::set(LinkContext context) {
  std::lock_guard lock(mutex_);
  context_.emplace(std::move(context));
}

// Copies the context under the lock and starts the task outside it, so the lock is held only
// briefly. A second start that comes before set() has given a context is passed over.
void SecondStartLinks::take(LinkShell shell, const std::vector<std::string>& args) {
  std::optional<LinkContext> context;
  {
    std::lock_guard lock(mutex_);
    if (context_) context.emplace(*context_);
  }
  if (context) take_handled_launch_link(std::move(shell), std::move(*context), args);
}

links::Route launch_link_route(LinkContext context) {
  // The URL is parsed while the route is being matched, so a handler exists only for a link that
  // could be read; for anything else the route answers none.
  return {"launch", [context = std::move(context)](const net::url::Url& url) -> std::optional<links::Handler> {
            auto link = steamvr::parse_launch_link(url.text);
            if (!link) return std::nullopt;
            return [context, link = std::move(*link)](shell::Shell& app, links::Arrival) {
              // The task may outlive this call, so it gets a poster and the identifier in place of
              // a reference to the shell. Context and link are copied, which leaves the handler
              // able to run again.
              context.launch.runtime.spawn(
                  steamvr_launch_task({app.poster(), app.context().identity.identifier}, context, link));
            };
          }};
}

}  // namespace orvane::game::vr

/*
 * Runs the install, pause, discard and running-games commands around the update job. An install
 * claims its folder, checks and prepares it, builds a job from the settings and session, runs it,
 * then either registers the game or settles the failure. Installs and cancels meet only in the
 * shared InstallControl: the pause flag behind its lock, plus the discard and stopping flags. A
 * cancel does not end the job itself; the job stops on the pause, and the install task then reads
 * the flags to choose its outcome.
 */
#include "update/install_task.hpp"

#include <exception>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "api/client.hpp"
#include "auth/events.hpp"
#include "auth/session.hpp"
#include "install_dir/install_dir.hpp"
#include "install_dir/removal.hpp"
#include "kdist-core/update/file_ops.hpp"
#include "kdist-core/update/state.hpp"
#include "kdist-core/update/tree_sweep.hpp"
#include "logging/logging.hpp"
#include "orvane-launcher-core/elevation.hpp"
#include "orvane-launcher-core/game_running.hpp"
#include "orvane-launcher-core/processes.hpp"
#include "runtime/runtime.hpp"
#include "shortcuts/shortcuts.hpp"
#include "state/launcher_state.hpp"
#include "update/job.hpp"
#include "update/manifests.hpp"
#include "update/parts.hpp"

namespace orvane::update {

namespace fs = std::filesystem;
namespace kc = kdist_core;
namespace processes = orvane_launcher_core::processes;
namespace game_core = orvane_launcher_core::game;

namespace {

// Rethrows the exception to learn its type, so the pointer must not be null; callers test it
// first.
std::string panic_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(std::move(e));
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown failure";
  }
}

// The settings lock is held until this coroutine ends, so callers await it as a separate step and
// hold no settings lock afterwards.
boost::asio::awaitable<std::string> selected_branch(core::SettingsStore settings_store, std::string fallback,
                                                    std::string game_id) {
  auto lock = settings_store.lock();
  auto settings = co_await std::move(lock);
  co_return settings->selected_branch(game_id, fallback);
}

// The folder's parent exists and the user may write to it, and no process
// of the game runs from the folder.
boost::asio::awaitable<std::expected<void, std::string>> prepare_install_folder(runtime::Runtime& rt, fs::path dir,
                                                                                std::string display_name) {
  // The lambda refers to this coroutine's own parameters, which stay alive because the work is
  // awaited before the function goes on. The check comes first so that nothing is prepared for a
  // game that is running.
  auto checking = rt.blocking([&] { return game_core::ensure_game_not_running(dir, display_name); });
  if (auto free = co_await std::move(checking); !free) co_return std::unexpected(std::move(free.error()));
  // A path of a single part, such as "game", has no parent, so there is nothing to prepare.
  if (!dir.has_parent_path()) co_return std::expected<void, std::string>{};
  const fs::path parent = dir.parent_path();
  std::expected<void, std::string> prepared;
  std::exception_ptr panic;
  try {
    auto preparing = rt.blocking([&] { return orvane_launcher_core::elevation::ensure_install_root(parent); });
    prepared = co_await std::move(preparing);
  } catch (...) {
    panic = std::current_exception();
  }
  if (panic) co_return std::unexpected(fmt::format("Install-directory setup task panicked: {}", panic_text(panic)));
  if (!prepared) co_return std::unexpected("Cannot prepare install directory: " + prepared.error());
  co_return std::expected<void, std::string>{};
}

// The update job for the game's selected branch, signed in, unpaused.
boost::asio::awaitable<std::expected<UpdateJob, std::string>> prepare_job(InstallContext context, std::string game_id,
                                                                          fs::path dir) {
  // Clears a discard left from an earlier cancel; otherwise a plain pause of this install would
  // delete its partial files.
  context.installs.discard_requested().store(false);
  auto branching = selected_branch(context.settings, context.default_branch, game_id);
  const std::string branch = co_await std::move(branching);
  auto reading = auth::current_token(context.session);
  std::optional<std::string> token = co_await std::move(reading);
  // Ends here before the pause flag is touched, so a signed-out start leaves the switch as it was.
  if (!token) co_return std::unexpected(std::string("Not signed in"));

  UpdateJob job;
  job.token = std::move(token);
  job.game_id = game_id;
  job.branch = branch;
  job.install_dir = dir;
  job.limiter = context.installs.limiter();
  job.clock = &context.clock;
  {
    // The stopping flag is read under the same lock that pause_every_install holds while it sets
    // the flag and pauses. So either this install resumes first and is paused right after, or it
    // sees the flag and stays paused. Without the shared lock, a resume could undo the pause made
    // on exit.
    auto lock = context.installs.pause().lock();
    auto pause = co_await std::move(lock);
    // A new install starts unpaused, unless the launcher is ending.
    if (!context.installs.stopping().load()) pause->resume();
    job.pause = *pause;
    job.api_base_url = context.endpoints.base_url();
  }
  job.progress = std::make_shared<ProgressForwarder>(context.events);
  co_return job;
}

// The job's result; an exception it throws is reported as a failure.
boost::asio::awaitable<std::expected<UpdateJobResult, std::string>> run_job(runtime::Runtime& rt, UpdateJob job) {
  // Filled whenever no exception was caught, so the dereference at the end is reached only with a
  // value.
  std::optional<UpdateJobResult> result;
  std::exception_ptr panic;
  try {
    auto working = update_job_task(rt, std::move(job));
    result = co_await std::move(working);
  } catch (...) {
    panic = std::current_exception();
  }
  if (panic) co_return std::unexpected(fmt::format("Update task panicked: {}", panic_text(panic)));
  co_return std::move(*result);
}

// A finished install joins the installed apps and gets its shortcuts.
boost::asio::awaitable<void> record_installed(InstallContext context, std::string game_id, std::string display_name,
                                              fs::path dir, std::optional<std::string> version) {
  {
    // A registry failure is logged and not returned: the files are already in place, so the
    // install still counts as done. The block lets go of the lock before the shortcut pass, which
    // is given the same store, is started.
    auto lock = context.installed.lock();
    auto installed = co_await std::move(lock);
    if (auto registered = state::register_installed_app(*installed, game_id, display_name, dir, version); !registered) {
      const std::string e = registered.error().chain();
      LOG_WARN(log_target, "failed to update installed-apps registry after successful install", {{"error", e}});
    }
  }
  // Spawned and not awaited, so the install's answer does not wait for the shortcuts.
  context.runtime.spawn(shortcuts::save_state_task(
      shortcuts::Pass{context.settings, context.installed, context.runtime, context.shortcuts}));
}

// A failed job: a gone session signs out; a pause (and a discard asked with
// it) ends the task with the paused outcome, anything else with the error.
boost::asio::awaitable<std::expected<boundary::InstallOutcome, std::string>> settle_failure(
    InstallContext context, std::string game_id, std::string branch, std::string dir_text, UpdateJobError error) {
  // Comes before the pause check, so a gone session is signed out even when the install was paused
  // as well. The API error is set only when the version manifest could not be fetched; other job
  // failures carry none and skip this.
  if (error.api) {
    if (auto reason = auth::session_gone_reason(*error.api)) {
      auto signing_out = auth::sign_out_session_gone(context.auth(), std::move(*reason));
      co_await std::move(signing_out);
    }
  }
  // The whole chain: "fetch encrypted manifest for depot d1" alone tells a
  // 503 from a 404 or a refused certificate no more.
  const std::string message = error.error.chain();
  // The flag decides, not the kind of error. A download that fails for another reason while the
  // pause is set still ends as paused, and its message is not reported.
  bool paused = false;
  {
    auto lock = context.installs.pause().lock();
    auto pause = co_await std::move(lock);
    paused = pause->is_paused();
  }
  if (!paused) {
    LOG_WARN(log_target, "install: failed", {{"game_id", game_id}, {"error", message}});
    co_return std::unexpected(message);
  }
  // Taken and cleared in one step, so one discard request serves one install only.
  const bool discard = context.installs.discard_requested().exchange(false);
  if (discard) {
    auto discarding = discard_partial_install(context.installed, context.settings, game_id);
    co_await std::move(discarding);
  }
  LOG_INFO(log_target, "install: paused", {{"game_id", game_id}, {"discarded", discard}});
  // The last two values are the paused and discarded marks, and exactly one of them is true here.
  // The version is empty and the version after is absent, since nothing was completed.
  co_return boundary::InstallOutcome{"", branch, dir_text, false, std::nullopt, !discard, discard};
}

}  // namespace

// Each step returns early with its error text, so the job runs only after the claim, the folder
// check and the sign-in check have succeeded. The claim is a local of this coroutine and so lasts
// through registering or settling as well.
boost::asio::awaitable<std::expected<boundary::InstallOutcome, std::string>> install_game(InstallContext context,
                                                                                          std::string game_id,
                                                                                          std::string display_name) {
  runtime::Runtime& rt = context.runtime;
  // Reserved before anything is written, until the task ends: no other
  // game's job can choose the folder meanwhile, and the game is not moved
  // while this install may still register it there (nor does it start while
  // the game is being moved).
  auto claiming = install_dir::claim_install_dir(context.installed, context.settings, game_id, display_name);
  auto claimed = co_await std::move(claiming);
  if (!claimed) co_return std::unexpected(std::move(claimed.error().text));
  const install_dir::Claim claim = std::move(*claimed);
  const fs::path dir = claim.folder;
  const std::string dir_text = install_dir::display_path(dir);
  LOG_INFO(log_target, "install: requested",
           {{"game_id", game_id}, {"display_name", display_name}, {"install_dir", dir_text}});

  auto preparing = prepare_install_folder(rt, dir, display_name);
  if (auto prepared = co_await std::move(preparing); !prepared) co_return std::unexpected(std::move(prepared.error()));
  auto starting = prepare_job(context, game_id, dir);
  auto started = co_await std::move(starting);
  if (!started) co_return std::unexpected(std::move(started.error()));
  // Copied before the job is moved away, because settling a failure still needs the branch.
  const std::string branch = started->branch;

  auto working = run_job(rt, std::move(*started));
  auto result = co_await std::move(working);
  // There are two layers of failure. The outer one is an exception out of the job and is returned
  // as it is, with no sign-out or pause handling; the inner one is the job's own error and goes to
  // settle_failure.
  if (!result) co_return std::unexpected(std::move(result.error()));
  if (*result) {
    // The version is read out before the outcome is moved into the answer below.
    auto recording = record_installed(context, game_id, display_name, dir, (*result)->installed_version_after);
    co_await std::move(recording);
    co_return std::move(**result);
  }
  auto settling = settle_failure(context, game_id, branch, dir_text, std::move(result->error()));
  co_return co_await std::move(settling);
}

// The discard flag is set before the pause. The job can end as soon as it sees the pause, and
// settle_failure then reads the discard flag; in the other order it could miss the request and
// keep the partial files. Calling with discard false does not take back an earlier request.
boost::asio::awaitable<void> cancel_install(core::InstallControl installs, bool discard) {
  if (discard) installs.discard_requested().store(true);
  auto lock = installs.pause().lock();
  auto pause = co_await std::move(lock);
  pause->pause();
}

boost::asio::awaitable<void> pause_every_install(core::InstallControl installs) {
  auto lock = installs.pause().lock();
  auto pause = co_await std::move(lock);
  // Set while the pause lock is held, to pair with the check in prepare_job.
  installs.stopping().store(true);
  pause->pause();
}

// Goes from the mildest clean-up to the strongest. A recorded version means only part files go; so
// does an existing folder with a state file or a registry entry. Only a folder with neither is
// removed whole. Failures are logged and the caller gets no result.
boost::asio::awaitable<void> discard_partial_install(core::InstalledStore installed_store, core::SettingsStore settings,
                                                     std::string game_id) {
  // The id also stands in for the display name, which this command is not given.
  auto claiming = install_dir::claim_install_dir(installed_store, settings, game_id, game_id, install_dir::Use::remove);
  auto claimed = co_await std::move(claiming);
  if (!claimed) {
    LOG_WARN(log_target, "discard refused", {{"game_id", game_id}, {"error", claimed.error().text}});
    co_return;
  }
  const install_dir::Claim claim = std::move(*claimed);
  const fs::path dir = claim.folder;
  const kc::update::Updater updater(dir, this_platform);
  const std::string dir_text = dir.string();
  auto clean_parts = [&] {
    if (auto cleaned = kc::update::clean_part_files(dir); !cleaned) {
      const std::string e = cleaned.error().message();
      LOG_WARN(log_target, "failed to clean staged files on discard", {{"error", e}});
    }
  };
  // An interrupted update of an installed game: only what it staged goes.
  if (kc::update::installed_version(updater)) {
    clean_parts();
    co_return;
  }
  // Looks at the link itself, so a dangling link counts as existing. With the error code nothing
  // is thrown, and a status that cannot be read counts as not existing, so no removal is tried.
  std::error_code ec;
  const bool exists = fs::exists(fs::symlink_status(dir, ec));
  bool registered = false;
  {
    auto lock = installed_store.lock();
    auto installed = co_await std::move(lock);
    registered = installed->installed_apps.contains(game_id);
  }
  // A folder with a state file (even one that cannot be read) or a registry
  // entry holds an installed game: never removed whole here.
  if (exists && (kc::update::has_install_state(dir) || registered)) {
    clean_parts();
    co_return;
  }
  if (exists) {
    // A failed removal is logged with what was left behind, and the registry step below still
    // runs.
    if (auto removed = install_dir::remove_game_folder(dir); !removed) {
      const std::string e = removed.error().error.message();
      const std::string left = install_dir::display_path(removed.error().leftovers);
      LOG_WARN(log_target, "failed to remove partial install on discard",
               {{"error", e}, {"install_dir", dir_text}, {"leftovers", left}});
    }
  }
  // An existing folder with a registry entry has returned above, so this mainly drops the entry of
  // a game whose folder is gone.
  auto lock = installed_store.lock();
  auto installed = co_await std::move(lock);
  (void)state::unregister_installed_app(*installed, game_id);
}

// One refused folder fails the whole check, with no partial list. For ids a, b and c with a
// process running only from b's folder, the answer is just b. An id given twice is tested twice
// and can appear twice.
boost::asio::awaitable<std::expected<std::vector<std::string>, std::string>> running_games(
    core::InstalledStore installed, core::SettingsStore settings, runtime::Runtime& rt,
    std::vector<std::string> game_ids) {
  auto locating = install_dir::install_dirs_for(installed, settings, game_ids);
  auto located = co_await std::move(locating);
  if (!located) co_return std::unexpected(std::move(located.error().text));
  const std::vector<fs::path> dirs = std::move(*located);
  std::vector<std::string> out;
  std::exception_ptr panic;
  try {
    // One look at the processes, matched against every folder.
    auto checking = rt.blocking([&] {
      std::vector<std::string> running;
      // With no ids, the process snapshot is not taken at all.
      if (game_ids.empty()) return running;
      const processes::ProcessSnapshot snapshot = processes::ProcessSnapshot::take();
      // Folders and ids are paired by index, so install_dirs_for has to return one folder per id
      // in the same order.
      for (std::size_t i = 0; i < game_ids.size(); ++i)
        if (!snapshot.in_dir(dirs[i]).empty()) running.push_back(game_ids[i]);
      return running;
    });
    out = co_await std::move(checking);
  } catch (...) {
    panic = std::current_exception();
  }
  if (panic) co_return std::unexpected(fmt::format("Running-games check panicked: {}", panic_text(panic)));
  co_return out;
}

}  // namespace orvane::update

/*
 * Runs the three self-update commands: check, download and apply. Each builds an updater from its
 * configuration and asks the feed; they share the staged build in SelfUpdateState. Checking only
 * reads that state, while download and apply hold `op_lock` from before the feed request until
 * they return, so they cannot replace or take the build under each other. Download leaves a build
 * staged; apply takes that one or fetches another, then starts the installer on the blocking pool.
 */
#include "self_update/self_update.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "logging/logging.hpp"
#include "self_update/check.hpp"
#include "self_update/download.hpp"
#include "self_update/game_session.hpp"
#include "self_update/installer.hpp"
#include "self_update/staged_slot.hpp"
#include "self_update/status.hpp"
#include "self_update/texts.hpp"

namespace orvane::self_update {

namespace {

// Without a key no build could be verified: the feed is not even asked.
std::expected<Updater, SelfUpdateError> build_updater(UpdaterConfig config) {
  if (config.pubkey.empty()) return core::fail(SelfUpdateFailure::no_update_key, std::string(no_update_key_text));
  auto updater = Updater::build(std::move(config));
  if (!updater) {
    LOG_WARN(commands_target, "self-update: failed to build updater", {{"error", updater.error()}});
    return core::fail(SelfUpdateFailure::no_updater, std::move(updater.error()));
  }
  return std::move(*updater);
}

// The build the install goes on with, after the pre-install check; none
// when the feed offers nothing. Takes the staged build when the feed offers
// its version or cannot be read, else downloads the offered one.
boost::asio::awaitable<std::expected<std::optional<StagedUpdate>, SelfUpdateError>> build_to_install(
    Updater updater, SelfUpdateState& su, std::string current) {
  using Result = std::expected<std::optional<StagedUpdate>, SelfUpdateError>;
  // Read before the feed is asked; the caller holds `op_lock` across the wait, which keeps other
  // downloads and applies out.
  const std::string staged = staged_version(su);
  const bool staged_any = has_staged(su);

  auto checking = check_feed(updater);
  auto result = co_await std::move(checking);
  if (!result) {
    const std::string& e = result.error().text;
    // Being offline need not stop an install: a build already staged is used instead, and
    // install() verifies its signature again. Without one, the feed's error is the result.
    if (!staged_any) {
      LOG_WARN(commands_target, "self-update: pre-install check failed", {{"error", e}});
      co_return std::unexpected(std::move(result.error()));
    }
    LOG_WARN(commands_target, "self-update: pre-install check failed; installing the staged build", {{"error", e}});
    co_return take_staged_update(su);
  }
  if (!*result) {
    LOG_INFO(commands_target, "self-update: apply called but already up to date - nothing to do",
             {{"current", current}});
    // The feed offers nothing newer, so a build staged earlier has no further use.
    clear_staged(su);
    // A success that holds no build, distinct from an error; apply reports it as up to date.
    co_return Result(std::nullopt);
  }
  // With 1.4.0 staged, a feed offering 1.4.0 takes it without a download, while one offering 1.5.0
  // goes on to download that.
  if (staged_any && (*result)->version == staged) co_return take_staged_update(su);

  LauncherUpdate update = std::move(**result);
  auto downloading = download_update(updater, update);
  auto file = co_await std::move(downloading);
  if (!file) co_return core::fail(SelfUpdateFailure::download_failed, std::move(file.error()));
  co_return Result(StagedUpdate{std::move(update), std::move(*file)});
}

}  // namespace

boost::asio::awaitable<boundary::SelfUpdateStatus> check_self_update(UpdaterConfig config, SelfUpdateState& su) {
  // Copied first, because the configuration is moved into the updater on the next line and the
  // statuses still need the version.
  const std::string current = config.current_version;
  auto updater = build_updater(std::move(config));
  // A check has no error channel of its own: failures come back as a status that carries the text.
  if (!updater) co_return failed_status(current, updater.error().text);
  LOG_INFO(commands_target, "self-update: checking for launcher update", {{"current", current}});

  auto checking = check_feed(*updater);
  auto result = co_await std::move(checking);
  if (!result) {
    const std::string& e = result.error().text;
    LOG_WARN(commands_target, "self-update: check failed", {{"current", current}, {"error", e}});
    co_return failed_status(current, e);
  }
  if (!*result) {
    LOG_INFO(commands_target, "self-update: up to date", {{"current", current}});
    co_return up_to_date_status(current);
  }
  const LauncherUpdate& update = **result;
  // Ready means that exactly the offered version is staged; an older staged build does not count.
  const bool ready = staged_version(su) == update.version;
  LOG_INFO(commands_target, "self-update: update available",
           {{"current", current}, {"latest", update.version}, {"ready", ready}});
  co_return available_status(current, update, ready);
}

boost::asio::awaitable<std::expected<boundary::SelfUpdateStatus, SelfUpdateError>> download_self_update(
    UpdaterConfig config, SelfUpdateState& su) {
  using Result = std::expected<boundary::SelfUpdateStatus, SelfUpdateError>;
  const std::string current = config.current_version;
  auto updater = build_updater(std::move(config));
  if (!updater) co_return std::unexpected(std::move(updater.error()));
  auto locking = su.op_lock.lock();
  // The guard lives until the coroutine returns, so a second download waits here and then finds
  // the first one's build staged.
  auto guard = co_await std::move(locking);

  auto checking = check_feed(*updater);
  auto result = co_await std::move(checking);
  if (!result) {
    LOG_WARN(commands_target, "self-update: pre-download check failed", {{"error", result.error().text}});
    co_return std::unexpected(std::move(result.error()));
  }
  if (!*result) {
    clear_staged(su);
    co_return Result(up_to_date_status(current));
  }
  LauncherUpdate update = std::move(**result);
  // This version is already on disk, so nothing is downloaded twice.
  if (staged_version(su) == update.version) co_return Result(available_status(current, update, true));

  auto downloading = download_update(*updater, update);
  auto file = co_await std::move(downloading);
  if (!file) co_return core::fail(SelfUpdateFailure::download_failed, std::move(file.error()));
  const std::uint64_t count = file->size();
  LOG_INFO(commands_target, "self-update: launcher update staged until the user updates",
           {{"latest", update.version}, {"bytes", count}});
  // Built before `update` is moved into the slot on the next line, as the status is made from it.
  Result status(available_status(current, update, true));
  put_staged(su, StagedUpdate{std::move(update), std::move(*file)});
  co_return status;
}

boost::asio::awaitable<std::expected<ApplyOutcome, SelfUpdateError>> apply_self_update(
    UpdaterConfig config, SelfUpdateState& su, std::function<bool()> has_launched_game) {
  using Result = std::expected<ApplyOutcome, SelfUpdateError>;
  const std::string current = config.current_version;
  // Asked before anything else, so a running game costs neither a feed request nor a download.
  if (auto ok = ensure_no_game_session(has_launched_game); !ok) co_return std::unexpected(std::move(ok.error()));
  auto updater = build_updater(std::move(config));
  if (!updater) co_return std::unexpected(std::move(updater.error()));
  auto locking = su.op_lock.lock();
  auto guard = co_await std::move(locking);

  auto choosing = build_to_install(*updater, su, current);
  auto chosen = co_await std::move(choosing);
  if (!chosen) co_return std::unexpected(std::move(chosen.error()));
  if (!*chosen) co_return Result(ApplyOutcome::up_to_date);
  StagedUpdate build = std::move(**chosen);

  // A game may have started during the download: keep the build for later.
  if (auto ok = ensure_no_game_session(has_launched_game); !ok) {
    // Taking the build emptied the slot or bypassed it, so it is put back here; otherwise its
    // folder would go with the local value and the next apply would have to download again.
    put_staged(su, std::move(build));
    co_return std::unexpected(std::move(ok.error()));
  }
  const std::string latest = build.update.version;
  LOG_INFO(commands_target, "self-update: installing launcher update", {{"current", current}, {"latest", latest}});
  // The check reads the whole file again: on the blocking pool.
  std::expected<void, std::string> installed;
  // The captures refer to this coroutine's locals, which stay alive while it is suspended on the
  // job. The installer is moved only when the job runs, and install() then owns it: if a check or
  // the start fails, its folder goes too.
  std::move_only_function<void()> installing = [&] {
    installed = install(*updater, build.update, std::move(build.installer));
  };
  auto running = file_work(updater->config().runtime, std::move(installing));
  // Two failures end up in one place: the pool could not run the job, or install() ran and
  // returned an error.
  if (auto ran = co_await std::move(running); !ran) installed = std::unexpected(std::move(ran.error()));
  if (!installed) {
    LOG_WARN(commands_target, "self-update: install failed", {{"error", installed.error()}});
    co_return core::fail(SelfUpdateFailure::install_failed, std::move(installed.error()));
  }
  // Reached once the installer has started and install() has asked the launcher to exit, so the
  // caller may get this answer while the process is ending.
  co_return Result(ApplyOutcome::installer_started);
}

}  // namespace orvane::self_update

/*
 * Decides when the library shortcut is written: at once while Steam is stopped, otherwise after it
 * exits. ensure records the wish in pending_ and starts a waiter thread that polls for the exit;
 * restart_steam closes Steam, applies the wish and starts Steam again. An empty pending_ means
 * nothing waits, while false means a removal waits. steam_lock_ covers applying the shortcut and
 * state_ covers the wish and the running flag; where both are held, steam_lock_ is taken first.
 */
#include "steamvr/shortcut/coordination.hpp"

#include <pthread.h>

#include <system_error>

#include <fmt/format.h>

#include "logging/logging.hpp"
#include "platform/process.hpp"
#include "platform/steam_registry.hpp"
#include "steamvr/paths.hpp"
#include "steamvr/processes.hpp"
#include "steamvr/shortcut/library.hpp"

namespace orvane::steamvr::shortcut {

namespace stdfs = std::filesystem;

bool steam_running(const stdfs::path& steam) { return process_runs_in(steam, {steam_process}); }

std::optional<std::string> steam_busy() {
  bool vr = false;
  if (auto paths = steamvr_paths()) vr = runtime_process_running(*paths, {monitor_process, server_process});
  const auto app = platform::SteamRegistry::running_app_id();
  // An app id that cannot be read counts as no game running, the same as 0.
  if (vr || (app && *app != 0)) return std::string(busy_text);
  return std::nullopt;
}

std::expected<void, std::string> spawn_detached(const stdfs::path& program, const std::vector<std::string>& args) {
  platform::SpawnOptions o;
  o.program = program;
  o.args = args;
  o.detached = true;
  auto child = platform::spawn(o);
  if (!child) return std::unexpected(child.error().message());
  return {};
}

SteamCoordination::SteamCoordination(Pause pause) : pause_(std::move(pause)) {}

SteamCoordination::~SteamCoordination() { join_waiter(); }

std::shared_ptr<SteamCoordination> SteamCoordination::for_the_run() {
  return std::shared_ptr<SteamCoordination>(new SteamCoordination(), [](SteamCoordination* c) {
    // The destructor merely joins, which could last until Steam exits. The stop request wakes the
    // waiter from its sleep first.
    c->stop_waiter();
    delete c;
  });
}

Pending SteamCoordination::pending() const {
  std::lock_guard g(state_);
  return pending_;
}

bool SteamCoordination::waiter_running() const {
  std::lock_guard g(state_);
  return running_;
}

void SteamCoordination::join_waiter() {
  if (waiter_.joinable()) waiter_.join();
}

void SteamCoordination::stop_waiter() {
  stop_.request_stop();
  join_waiter();
}

void SteamCoordination::ensure(bool enabled) {
  const auto steam = steam_root();
  if (!steam) {
    LOG_DEBUG(log_target, "steam: not installed; no library shortcut");
    return;
  }
  std::lock_guard steam_guard(steam_lock_);
  if (!steam_running(*steam)) {
    {
      // A waiter still asleep from an earlier call then finds no wish and ends without applying an
      // outdated one.
      std::lock_guard g(state_);
      pending_.reset();
    }
    (void)apply_all_users(*steam, enabled);
    return;
  }
  // This also cancels an opposite wish: with the entry present and a removal waiting, enabling
  // again matches what is there, so the removal is dropped.
  if (library_shortcut_in_place(*steam, enabled)) {
    {
      std::lock_guard g(state_);
      pending_.reset();
    }
    LOG_DEBUG(log_target, "steam: the library shortcut is already in place", {{"enabled", enabled}});
    return;
  }
  LOG_INFO(log_target, "steam: running; the library shortcut waits for it to exit", {{"enabled", enabled}});
  spawn_waiter(*steam, enabled);
}

void SteamCoordination::spawn_waiter(const stdfs::path& steam, bool enabled) {
  std::lock_guard g(state_);
  pending_ = enabled;
  // The running waiter reads pending_ when Steam exits, so the latest wish wins: true followed by
  // false leaves one thread that applies false.
  if (running_) return;
  // A waiter that is no longer running has left every lock behind.
  if (waiter_.joinable()) waiter_.join();
  running_ = true;
  try {
    waiter_ = std::thread([this, steam] { apply_after_exit(steam); });
    ++waiters_started_;
  } catch (const std::system_error& e) {
    // pending_ stays set, so restart_steam can still apply the wish without a waiter.
    running_ = false;
    LOG_WARN(log_target, "failed to spawn thread", {{"error", e.what()}});
  }
}

void SteamCoordination::apply_after_exit(stdfs::path steam) {
  ::pthread_setname_np(::pthread_self(), "steam-waiter");
  for (;;) {
    pause_.sleep(waiter_poll, stop_.get_token());
    if (stop_.stop_requested()) {
      std::lock_guard g(state_);
      running_ = false;
      return;
    }
    std::unique_lock steam_guard(steam_lock_);
    // Leaving the loop body releases steam_lock_, so other calls can take it during the next
    // sleep.
    if (steam_running(steam)) continue;
    Pending wanted;
    {
      // Wish and flag change under one lock: a later spawn_waiter sees either a waiter that will
      // read its wish or none running.
      std::lock_guard g(state_);
      wanted = pending_;
      running_ = false;
      pending_.reset();
    }
    if (wanted) {
      LOG_INFO(log_target, "steam: exited; applying the library shortcut", {{"enabled", *wanted}});
      if (apply_all_users(steam, *wanted) != 0) {
        LOG_WARN(log_target, "steam: the library shortcut is not applied everywhere");
      }
    }
    return;
  }
}

std::expected<RestartStatus, std::string> SteamCoordination::restart_steam() {
  if (auto busy = steam_busy()) return std::unexpected(*busy);
  const auto steam = steam_root();
  if (!steam) return std::unexpected(std::string(not_installed_text));
  if (!pending()) return steam_shortcut_status();

  const bool was_running = steam_running(*steam);
  const auto program = *steam / steam_program;
  if (was_running) {
    LOG_INFO(log_target, "steam: restarting it to apply the library shortcut");
    if (auto asked = spawn_detached(program, {"-shutdown"}); !asked) {
      return std::unexpected(std::string(close_failed_prefix) + asked.error());
    }
    const auto deadline = pause_.now() + restart_wait;
    while (steam_running(*steam)) {
      if (pause_.now() >= deadline) {
        LOG_WARN(log_target, "steam: still running 30 s after -shutdown");
        return std::unexpected(std::string(still_running_text));
      }
      pause_.sleep(restart_poll);
    }
  }

  // The lock was free during the wait for Steam's exit, so the waiter may have applied the wish
  // already. `wanted` is then empty and Steam is merely started again.
  std::unique_lock steam_guard(steam_lock_);
  Pending wanted;
  {
    std::lock_guard g(state_);
    wanted = pending_;
    pending_.reset();
  }
  bool failed = false;
  if (wanted && apply_all_users(*steam, *wanted) != 0) {
    // Puts the wish back for a later attempt; Steam is still started below before the failure is
    // returned.
    spawn_waiter(*steam, *wanted);
    failed = true;
  }
  if (was_running) {
    if (auto started = spawn_detached(program, {}); !started) {
      LOG_WARN(log_target, "steam: could not start it again", {{"error", started.error()}});
      return std::unexpected(fmt::format("Couldn't start Steam again ({}). Start it yourself.", started.error()));
    }
  }
  // steam_shortcut_status tries this same lock, so it has to be free before that call.
  steam_guard.unlock();
  if (failed) return std::unexpected(std::string(not_applied_text));
  LOG_INFO(log_target, "steam: restarted with the library shortcut applied");
  return steam_shortcut_status();
}

RestartStatus SteamCoordination::steam_shortcut_status() {
  const Pending seen = pending();
  if (!seen) return {};
  // A status query does not wait behind an apply in progress; if the lock is taken, the wish is
  // reported as still pending.
  std::unique_lock steam_guard(steam_lock_, std::try_to_lock);
  if (steam_guard.owns_lock()) {
    if (auto steam = steam_root(); steam && library_shortcut_in_place(*steam, *seen)) {
      std::lock_guard g(state_);
      // The wish may have changed between reading `seen` and getting the lock; a newer one is
      // kept.
      if (pending_ == seen) pending_.reset();
      return {};
    }
    steam_guard.unlock();
  }
  return {seen, steam_busy()};
}

}  // namespace orvane::steamvr::shortcut

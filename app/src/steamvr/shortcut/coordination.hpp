#pragma once
// When the Steam library entries reach Steam's files: at once while Steam is
// not running, otherwise once it has exited (one waiter thread), or at once
// when the user asks to restart Steam. Also whether a change still waits and
// whether a restart is allowed now (not while SteamVR or a Steam game runs).
//
// Lock order: the Steam lock before the waiter state, never the other way.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "boundary/steam_records.hpp"
#include "steamvr/pause.hpp"

namespace orvane::steamvr::shortcut {

inline constexpr std::string_view busy_text = "Close SteamVR and any Steam games first.";
inline constexpr std::string_view not_installed_text = "Steam isn't installed.";
inline constexpr std::string_view close_failed_prefix = "Couldn't ask Steam to close: ";
inline constexpr std::string_view still_running_text =
    "Steam didn't close within 30 seconds. The change applies once Steam exits.";
inline constexpr std::string_view not_applied_text =
    "Steam restarted, but its library files couldn't be updated. The launcher log has the details.";

// Steam's program in its folder, and the image name of its running client.
inline constexpr std::string_view steam_program = "steam.sh";
inline constexpr std::string_view steam_process = "steam";

inline constexpr std::chrono::seconds waiter_poll{15};
inline constexpr std::chrono::milliseconds restart_poll{500};
inline constexpr std::chrono::seconds restart_wait{30};

// The library change that waits for Steam: true adds, false removes.
using Pending = std::optional<bool>;

using RestartStatus = boundary::steam::RestartStatus;

// Whether a Steam client runs from inside Steam's folder.
bool steam_running(const std::filesystem::path& steam);
// The refusal text while SteamVR or a Steam game runs.
std::optional<std::string> steam_busy();
// Starts the program detached (own session, streams on /dev/null); the start error's text.
std::expected<void, std::string> spawn_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& args);

// The Steam lock and the waiter state, with the time the waits take.
class SteamCoordination {
 public:
  explicit SteamCoordination(Pause pause = Pause::real());
  ~SteamCoordination();
  SteamCoordination(const SteamCoordination&) = delete;
  SteamCoordination& operator=(const SteamCoordination&) = delete;

  // The one a run of the launcher uses. When its owner lets go (the end of
  // the run) a waiter still waiting for Steam is stopped and joined: the
  // change it waited with goes, as anything pending does at a quit.
  static std::shared_ptr<SteamCoordination> for_the_run();

  // Puts the entries in (true) or takes them out, now or once Steam exits. Never fails.
  void ensure(bool enabled);
  // Records the wanted change and makes sure one waiter thread runs.
  void spawn_waiter(const std::filesystem::path& steam, bool enabled);
  std::expected<RestartStatus, std::string> restart_steam();
  RestartStatus steam_shortcut_status();

  Pending pending() const;
  bool waiter_running() const;
  // How many waiter threads were started so far.
  std::size_t waiters_started() const { return waiters_started_; }
  // Blocks until no waiter runs (tests, and the destructor).
  void join_waiter();
  // Wakes a waiting waiter, which then ends without applying, and joins it.
  void stop_waiter();

 private:
  void apply_after_exit(std::filesystem::path steam);

  Pause pause_;
  std::mutex steam_lock_;
  mutable std::mutex state_;
  bool running_ = false;
  Pending pending_;
  std::atomic<std::size_t> waiters_started_{0};
  std::stop_source stop_;
  std::thread waiter_;
};

}  // namespace orvane::steamvr::shortcut

#pragma once
// The launch-link stub: a process started with a launch link (and without
// --handle-launch-link) hands the link to the running launcher, or starts a
// launcher that handles it, and then lives as long as the launch and the
// game, so whoever started it (Steam, SteamVR) sees the game run. It opens no
// window, reads no settings and writes no files.
//
// It finds the launcher through the single-instance files of the runtime
// folder and follows the launch through the launch marker, which the
// running launcher holds while its launch task handles a link (mark_launch).

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launch_marker.hpp"
#include "platform/process.hpp"
#include "platform/single_instance.hpp"
#include "steamvr/launch_link.hpp"
#include "steamvr/pause.hpp"

namespace orvane::steamvr::stub {

inline constexpr std::chrono::milliseconds poll_interval{500};
inline constexpr std::chrono::seconds starting_limit{120};  // a launcher coming up
inline constexpr std::chrono::seconds handed_limit{30};     // after a hand-over
inline constexpr std::chrono::seconds started_limit{120};   // after starting a launcher
inline constexpr std::chrono::seconds game_poll_interval{2};

// The first launch link after the program path, unless --handle-launch-link
// is among the arguments (that process starts as a launcher).
std::optional<std::string> stub_link(const std::vector<std::string>& args);

// What the stub works with; tests swap the clock, the start and the own path.
struct Host {
  platform::SingleInstanceConfig instance;
  Pause pause = Pause::real();
  std::function<std::expected<void, platform::SpawnError>(const platform::SpawnOptions&)> spawn;
  std::function<std::expected<std::filesystem::path, std::string>()> own_path;

  // The session's runtime folder, the system clock, /proc/self/exe and a real start.
  static Host real(std::string_view app_id);
};

// The running launcher's side: held while its launch task handles a link.
// Nothing (after a warning) when the marker cannot be made.
std::optional<platform::LaunchMarkerGuard> mark_launch(std::string_view app_id);

// The launcher is ready to take a hand-over.
bool find_window(const Host& host);
// A launcher holds the single-instance lock (it may still be starting).
bool launcher_running(const Host& host);
// A launcher is handling a launch link.
bool open_event(const Host& host);
// Hands [own path, link] with the working folder to the running launcher.
std::expected<void, std::string> send_link(const Host& host, const std::string& link);
// Starts [own path, "--handle-launch-link", link], detached.
std::expected<void, std::string> start_launcher(const Host& host, const std::string& link);
// The game of the registry runs from its install folder; any failure is "no".
bool game_running(const std::string& game_id);

// True when this process was the stub and its work is done (the caller ends
// the process); false when it starts as a launcher. Never fails: every
// failure ends in "steam launch: gave up".
bool run(std::string_view app_id, const std::vector<std::string>& args);
bool run(const Host& host, const std::vector<std::string>& args);

}  // namespace orvane::steamvr::stub

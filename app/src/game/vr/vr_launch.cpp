/*
 * Tells VR launch profiles from desktop ones by the text of their id and name, and carries out the
 * SteamVR steps around a start. Picking a profile for a mode and checking a named one both rest on
 * windows_profiles and is_vr_profile, so they agree on what counts as VR. vr_library_for finds the
 * library path to pass to clear_scene and the identify functions. Those return nothing: success
 * and failure alike go to the log.
 */
#include "game/vr/vr_launch.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/config.hpp"
#include "core/event_sink.hpp"
#include "formats/unicode.hpp"
#include "game/launch.hpp"
#include "logging/logging.hpp"
#include "orvane-launcher-core/launch_resolution.hpp"
#include "orvane-launcher-core/processes.hpp"
#include "platform/process.hpp"
#include "records/utf8.hpp"
#include "runtime/clock.hpp"
#include "steamvr/launch_link.hpp"
#include "steamvr/openvr.hpp"
#include "steamvr/paths.hpp"
#include <base/ascii.hpp>

namespace orvane::game::vr {

namespace fs = std::filesystem;
using steamvr::app_key;
using steamvr::log_target;
using steamvr::Outcome;
using steamvr::Pause;
using kdist_core::LaunchProfile;

namespace {

// Steps by whole code points, so a multi-byte space such as U+00A0 is dropped too; "steam vr"
// becomes "steamvr".
std::string without_white_space(std::string_view text) {
  std::string out;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // NOLINTNEXTLINE(bugprone-inc-dec-in-conditions): ICU's macro advances its index inside its own tests, by design.
    U8_NEXT(s, i, length, c);
    // Ill-formed UTF-8 gives a negative c; its bytes are kept as they stand.
    if (c >= 0 && u_isUWhiteSpace(c)) continue;
    out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

// Bytes of a multi-byte UTF-8 character fall outside these ranges, so they separate words,
// whatever the locale.
bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// "vr" or "xr" as a piece between characters that are not ASCII letters or digits.
bool has_vr_word(const LaunchProfile& profile) {
  // The space keeps the end of the id and the start of the name apart: id "demo-v" with name "R"
  // would otherwise yield the word "vr".
  const std::string text = profile.id + " " + profile.name;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!ascii_alnum(text[i])) {
      ++i;
      continue;
    }
    // Takes the whole run of letters and digits, so "Tolmek VR" matches through its second piece,
    // while "VR2" gives "vr2" and does not.
    std::string piece;
    while (i < text.size() && ascii_alnum(text[i])) piece.push_back(base::to_lower(text[i++]));
    if (piece == "vr" || piece == "xr") return true;
  }
  return false;
}

bool is_openvr_or_steamvr(const LaunchProfile& p) {
  return profile_text_contains(p, "openvr") || profile_text_contains(p, "steamvr");
}

void log_identified(const Outcome& outcome, std::uint32_t pid, std::string_view success) {
  if (outcome) {
    LOG_INFO(log_target, success, {{"pid", pid}});
  } else {
    const std::string& error = outcome.error();
    LOG_WARN(log_target, "steamvr launch: could not identify the client", {{"error", error}, {"pid", pid}});
  }
}

}  // namespace

// The needle is compared as given, so it has to be lower case and free of white space to match. Id
// and name are joined without a gap: id "open" with name "XR" contains "openxr".
bool profile_text_contains(const LaunchProfile& profile, std::string_view needle) {
  return without_white_space(formats::lower_case(profile.id + profile.name)).find(needle) != std::string::npos;
}

bool is_vr_profile(const LaunchProfile& profile) {
  return profile_text_contains(profile, "openxr") || is_openvr_or_steamvr(profile) || has_vr_word(profile);
}

// Keeps the recorded order, which pick_launch_profile relies on when it takes the first match.
std::vector<LaunchProfile> windows_profiles(const fs::path& install_folder, std::string_view game_id) {
  auto config = orvane_launcher_core::game::load_launch_config(install_folder, kdist_core::Platform::Windows, game_id);
  std::erase_if(config.launch, [](const LaunchProfile& p) { return p.platform != kdist_core::Platform::Windows; });
  // A member of a local is not moved implicitly on return; without std::move the list would be
  // copied.
  return std::move(config.launch);
}

// An id that is not among the windows profiles counts as not VR.
bool profile_is_vr(const fs::path& install_folder, std::string_view game_id, std::string_view profile_id) {
  const auto profiles = windows_profiles(install_folder, game_id);
  auto it = std::find_if(profiles.begin(), profiles.end(), [&](const LaunchProfile& p) { return p.id == profile_id; });
  return it != profiles.end() && is_vr_profile(*it);
}

// Given a desktop, an OpenXR and a SteamVR profile in that order, VR picks the SteamVR one and
// desktop the first. There is no fallback to the other mode: without a match, or with an empty
// list, the result is nullopt.
std::optional<std::string> pick_launch_profile(const std::vector<LaunchProfile>& profiles, bool want_vr) {
  auto first = [&](auto pred) -> std::optional<std::string> {
    auto it = std::find_if(profiles.begin(), profiles.end(), pred);
    if (it == profiles.end()) return std::nullopt;
    return it->id;
  };
  if (!want_vr) return first([](const LaunchProfile& p) { return !is_vr_profile(p); });
  if (auto id = first(is_openvr_or_steamvr)) return id;
  return first([](const LaunchProfile& p) { return is_vr_profile(p); });
}

std::optional<std::string> pick_launch_profile(const fs::path& install_folder, std::string_view game_id, bool want_vr) {
  return pick_launch_profile(windows_profiles(install_folder, game_id), want_vr);
}

// The game and profile id are compared before the launch config is read, and SteamVR is looked up
// last, so an ordinary start costs little here.
std::optional<fs::path> vr_library_for(const fs::path& install_folder, std::string_view game_id,
                                       const std::optional<std::string>& profile_id) {
  if (game_id != config::builtin::game_id || !profile_id) return std::nullopt;
  if (!profile_is_vr(install_folder, game_id, *profile_id)) return std::nullopt;
  auto paths = steamvr::steamvr_paths();
  if (!paths || !steamvr::steamvr_running(*paths)) return std::nullopt;
  return steamvr::library_path(*paths);
}

void clear_scene(const fs::path& library) {
  if (auto cleared = steamvr::openvr_clear_scene(library, app_key); cleared) {
    LOG_INFO(log_target, "steamvr: scene cleared for Tolmek");
  } else {
    const std::string& error = cleared.error();
    LOG_WARN(log_target, "steamvr: could not clear the scene", {{"error", error}});
  }
}

// Looks through the processes once, without waiting, and takes the first whose image name matches;
// an executable path without a file name skips the search.
void identify_client(const fs::path& library, const fs::path& install_folder, const fs::path& executable) {
  const std::string name = executable.has_filename() ? records::utf8_lossy(executable.filename().string()) : "";
  std::optional<std::uint32_t> pid;
  if (!name.empty()) {
    for (const auto& p : orvane_launcher_core::processes::processes_in_dir(install_folder)) {
      if (platform::image_name_matches(p.name, name)) {
        pid = p.pid;
        break;
      }
    }
  }
  if (!pid) {
    LOG_WARN(log_target, "steamvr launch: client process not found to identify");
    return;
  }
  log_identified(steamvr::openvr_identify(library, *pid, app_key), *pid, "steamvr launch: identified the client");
}

// Nothing notifies the condition variable and its predicate stays false, so a wait ends only when
// the time is up or stop is requested; a spurious wake-up goes back to waiting.
void identify_anticheat_client(const fs::path& library, const fs::path& install_folder, const std::stop_token& stop) {
  // The real pause, cut short by the stop.
  const Pause pause(runtime::SystemClock::instance(), [&stop](Pause::duration d) {
    std::mutex m;
    std::condition_variable_any never;
    std::unique_lock lock(m);
    never.wait_for(lock, stop, d, [] { return false; });
  });
  identify_anticheat_client(library, install_folder, pause, stop);
}

void identify_anticheat_client(const fs::path& library, const fs::path& install_folder, const Pause& pause,
                               const std::stop_token& stop) {
  const std::string client = game::file_name_text(game::eac_game_executable(install_folder));
  // 120 looks with 500 ms between them make 60 s, plus the time the looks take. Stop is checked
  // before each look, so a pause cut short leads straight to the return.
  for (int look = 0; look < client_looks; ++look) {
    if (stop.stop_requested()) return;
    if (auto pid = platform::find_process(anticheat_launcher, client)) {
      const auto id = static_cast<std::uint32_t>(*pid);
      // The search ends once a process is found, even if identifying it fails; that failure is
      // logged and not retried.
      log_identified(steamvr::openvr_identify(library, id, app_key), id,
                     "steamvr launch: identified the Easy Anti-Cheat client");
      return;
    }
    pause.sleep(client_look_pause);
  }
  LOG_WARN(log_target, "steamvr launch: the Easy Anti-Cheat client did not start within a minute", {{"game", client}});
}

void notify_not_started(core::EventSink& events, std::string_view name, std::string_view detail) {
  LOG_WARN(log_target, "steamvr launch: not started", {{"detail", detail}});
  events.show_main_window();
  events.notify(fmt::format("{} couldn't start", name), std::string(detail));
}

}  // namespace orvane::game::vr

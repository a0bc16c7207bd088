#pragma once
// Adding build-support modules to an installed editor through Unity Hub's
// command-line install mode: one install at a time, the Hub watched through
// its process and its own log, and stopped when it waits on another
// install's lock too long or runs for more than an hour.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "boundary/kpm_project_records.hpp"
#include "core/command.hpp"
#include "platform/process.hpp"
#include "runtime/clock.hpp"

namespace orvane::kpm {

struct KpmParts;  // kpm/parts.hpp

inline constexpr std::string_view invalid_modules_text = "Invalid Unity version or module list.";
inline constexpr std::string_view hub_not_found_text = "Unity Hub wasn't found. Install it, then try again.";
// The Hub's log line while it waits for another install to let go.
inline constexpr std::string_view lock_held_text = "install lock held";

// The clock and limits of the watch; the defaults are the product's.
struct HubWatch {
  runtime::Clock* clock = &runtime::SystemClock::instance();
  std::chrono::milliseconds pause = std::chrono::seconds(3);
  std::chrono::milliseconds lock_limit = std::chrono::seconds(120);  // lock waits for longer: stuck
  std::chrono::milliseconds lock_gap = std::chrono::seconds(20);     // a pause this long ends a lock wait
  std::chrono::milliseconds time_limit = std::chrono::seconds(3600);
  // Whether the Hub still runs; the error when that cannot be told.
  std::function<std::expected<bool, std::error_code>(const platform::Child&)> poll = [](const platform::Child& hub) {
    return platform::poll_running(hub.pid, hub.start_time);
  };
};

// Checks the arguments, takes the one-install flag (answering busy when it is
// taken) and runs the install; the flag is free again whatever happens.
std::expected<boundary::kpm::UnityModulesStatus, std::string> install_unity_modules(
    KpmParts& parts, std::string_view version, const std::vector<std::string>& modules, const HubWatch& watch = {});

// The install itself, on the calling (blocking) thread.
std::expected<boundary::kpm::UnityModulesStatus, std::string> unity_hub_blocking(
    std::string_view version, const std::vector<std::string>& modules, const HubWatch& watch = {});

// How far the watch has read the Hub's log: the offset, the start of a line
// the Hub has not finished writing, and the file's first bytes, by which a
// log begun anew is told from one that only grew.
struct LogTail {
  std::uint64_t offset = 0;
  std::string unfinished;
  std::string head;  // the file's first min(offset, head_bytes) bytes
  static constexpr std::size_t head_bytes = 256;

  // Past what the file holds now: only what is written later is read.
  static LogTail at_end(const std::filesystem::path& log);
};

// The whole lines added to the file since the tail, which moves past them;
// an unfinished last line waits for the next call. A log shorter than the
// tail or with another start is read from its start. Trouble gives no lines.
std::vector<std::string> read_new_log_lines(const std::filesystem::path& log, LogTail& tail);

// Ends the Hub and everything it started, and waits until it is gone.
void kill_unity(const platform::Child& child);

Reply kpm_install_unity_modules(Call& call, std::string version, std::vector<std::string> modules);

}  // namespace orvane::kpm

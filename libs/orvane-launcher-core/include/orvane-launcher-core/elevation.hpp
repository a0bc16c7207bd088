#pragma once
// Write access to the install root: when a folder the launcher needs cannot
// be written, a second copy of the launcher runs elevated (the worker),
// creates it and grants the current user write access with an inherited ACL
// entry, so later starts need no prompt.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Elevation;
struct ElevatedOutcome;
}  // namespace platform

namespace orvane_launcher_core::elevation {

inline constexpr std::string_view log_target = "orvane_launcher_core::elevation";
inline constexpr std::string_view worker_flag = "--orvane-elevated-grant";
inline constexpr std::string_view probe_file_name = ".orvane-write-test";

// Exit codes of the worker.
inline constexpr int worker_granted = 0;
inline constexpr int worker_failed = 1;
inline constexpr int worker_bad_command_line = 2;

// The worker mode: when the first argument after the program path is exactly
// the worker flag, grants the account (a numeric uid) write access to the
// folder and gives the exit code the process must end with. Nothing when
// this process is not the worker. It writes nothing: no log, no message.
std::optional<int> run_elevated_worker(const std::vector<std::string>& args);

// Creates the folder with its parents and a probe file in it, then removes
// the probe; true when all of that worked.
bool probe_writable(const std::filesystem::path& folder);

// Refuses a folder that is, or contains, one of the system's own folders,
// or lies inside one of the operating system's folders. Letter case is
// ignored here: it only ever refuses more.
std::expected<void, std::string> check_grant_target(const std::filesystem::path& folder);

// In the worker: the target check, then the grant on the folder that was
// really opened (re-checked).
std::expected<void, std::string> grant_write_access(const std::filesystem::path& folder, uid_t uid);

// The text of a prompt that did not run the worker.
std::string elevation_error(const platform::ElevatedOutcome& outcome);

// Makes the folder exist and be writable for the current user: at once when
// the probe works, else through the worker run elevated. Blocking: it waits
// for the prompt and the worker.
std::expected<void, std::string> ensure_install_root(const std::filesystem::path& folder);
std::expected<void, std::string> ensure_install_root(const std::filesystem::path& folder,
                                                     const platform::Elevation& elevation);

}  // namespace orvane_launcher_core::elevation

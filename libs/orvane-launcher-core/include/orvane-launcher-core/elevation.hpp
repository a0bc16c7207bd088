#pragma once
// Write access to the install root: the elevated worker that grants it, and
// the start-up call that asks for it.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Refuses a folder that is, or contains, one of the system's own folders.
std::expected<void, std::string> check_grant_target(const std::filesystem::path& folder);

// Makes the install root exist and be writable for the current user.
// Succeeds at once when the probe works; the elevated road through the
// worker is not wired in yet, so an unwritable root is reported.
std::expected<void, std::string> ensure_install_root(const std::filesystem::path& folder);

}  // namespace orvane_launcher_core::elevation

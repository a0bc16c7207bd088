#pragma once
// The launch marker: while the running launcher handles a launch link, it
// holds a shared lock on a file of the single-instance runtime folder, so a
// launch-link stub can tell that the launch is under way. The lock goes with
// the last guard, or with a launcher that crashed.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/single_instance.hpp"
#include "platform/unique_fd.hpp"

namespace platform {

inline constexpr std::string_view launch_marker_suffix = "-steamvr-launch";

// The identifier followed by "-steamvr-launch", in the runtime folder; none
// without a runtime folder of this user's own.
std::expected<std::filesystem::path, std::string> launch_marker_path(const SingleInstanceConfig& config);

// Holds the marker while it lives. Several guards may be held at once.
class LaunchMarkerGuard {
 public:
  explicit LaunchMarkerGuard(UniqueFd fd) : fd_(std::move(fd)) {}
  LaunchMarkerGuard(LaunchMarkerGuard&&) noexcept = default;
  LaunchMarkerGuard& operator=(LaunchMarkerGuard&&) noexcept = default;
  LaunchMarkerGuard(const LaunchMarkerGuard&) = delete;
  LaunchMarkerGuard& operator=(const LaunchMarkerGuard&) = delete;

 private:
  UniqueFd fd_;
};

// Creates the marker file when missing and takes a shared lock on it.
std::expected<LaunchMarkerGuard, std::string> hold_launch_marker(const SingleInstanceConfig& config);

// Whether some process holds the marker; creates and locks nothing.
bool launch_marker_held(const SingleInstanceConfig& config);

}  // namespace platform

#pragma once
// Launch links (k-launcher://launch/<game id>?mode=vr): the links SteamVR and
// the Steam library entries are given, and how a start names the one it
// handles itself.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::steamvr {

inline constexpr std::string_view log_target = "orvane_launcher_lib::steamvr";
inline constexpr std::string_view launch_link_scheme = "k-launcher";
// A start with this option handles its launch link itself (the stub passes it).
inline constexpr std::string_view handle_flag = "--handle-launch-link";

struct LaunchLink {
  std::string game;        // as written in the link, '/' trimmed at both ends
  std::optional<bool> vr;  // from the first "mode" pair; absent without one

  friend bool operator==(const LaunchLink&, const LaunchLink&) = default;
};

// A launch link of the launcher's scheme with the host "launch"; nothing for
// any other text or URL.
std::optional<LaunchLink> parse_launch_link(std::string_view text);
bool is_launch_link(std::string_view text);

// With --handle-launch-link among the arguments, the first argument,
// wherever it stands, that is a launch link.
std::optional<LaunchLink> handled_launch_link(const std::vector<std::string>& args);

}  // namespace orvane::steamvr

#pragma once
// Launch links (k-launcher://launch/<game id>?mode=vr) and the SteamVR side
// of the start-up: recognising links, the command-line switch and the
// deep-link listener. The registration itself lives in registration.cpp.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
class Shell;
}

namespace orvane::steamvr {

inline constexpr std::string_view log_target = "orvane_launcher_lib::steamvr";
inline constexpr std::string_view unregister_flag = "--steamvr-unregister";
inline constexpr std::string_view launch_link_scheme = "k-launcher";
// A start with this option handles its launch link itself (the stub passes it).
inline constexpr std::string_view handle_flag = "--handle-launch-link";

struct LaunchLink {
  std::string game;         // as written in the link, '/' trimmed at both ends
  std::optional<bool> vr;   // from the first "mode" pair; absent without one

  friend bool operator==(const LaunchLink&, const LaunchLink&) = default;
};

// A launch link of the launcher's scheme with the host "launch"; nothing for
// any other text or URL.
std::optional<LaunchLink> parse_launch_link(std::string_view text);
bool is_launch_link(std::string_view text);

// Registers the game with SteamVR and the Steam library (true) or removes
// both (false). Blocking; callers run it on the blocking pool. Outcomes are
// logged, never returned: it always succeeds.
std::expected<void, std::string> register_with_steamvr(bool enabled);

// The maintenance switch: when any argument is exactly --steamvr-unregister,
// removes the registration and returns true. Runs before logging exists, so
// a failure is reported on standard error.
bool unregister_switch(const std::vector<std::string>& args);

// With --handle-launch-link among the arguments, the first argument,
// wherever it stands, that is a launch link.
std::optional<LaunchLink> handled_launch_link(const std::vector<std::string>& args);
// Starts the launch task for that link, when there is one.
void take_handled_launch_link(shell::Shell& app, const std::vector<std::string>& args);

// Installs the listener that routes every deep link reaching this launcher,
// then routes the links this process was started with.
void listen_launch_links(shell::Shell& app);

}  // namespace orvane::steamvr

/*
 * Takes a launch link from the process's arguments, gets it to a launcher, and blocks until the
 * game has ended. run picks the link; handle then delivers it to a ready instance, waits first for
 * one that is starting, or spawns a launcher with the link. Each successful route continues in
 * wait_for_game, which polls the launch marker and the processes in the game's install folder.
 * Clock, sleeps, spawning and the own path go through Host, so they can be replaced. Errors travel
 * up as strings and become one warning in run.
 */
#include "steamvr/stub.hpp"

#include <algorithm>
#include <system_error>

#include "logging/logging.hpp"
#include "orvane-launcher-core/processes.hpp"
#include "state/launcher_state.hpp"

namespace orvane::steamvr::stub {

namespace fs = std::filesystem;

namespace {

std::string current_dir() {
  std::error_code ec;
  auto dir = fs::current_path(ec);
  return ec ? std::string() : dir.string();
}

// Polls until `ready` holds or `limit` has passed since the first look.
bool wait_until(const Host& host, std::chrono::seconds limit, const std::function<bool()>& ready) {
  // The condition is tested before the deadline, so even a zero limit gets one look and the last
  // sleep is followed by another. With 30 s and 500 ms polls the looks fall at 0, 0.5 and so on up
  // to 30 s.
  const auto deadline = host.pause.now() + limit;
  for (;;) {
    if (ready()) return true;
    if (host.pause.now() >= deadline) return false;
    host.pause.sleep(poll_interval);
  }
}

// The launch begins within `limit`, then the stub stays while the launch
// is marked or the game runs.
std::expected<void, std::string> wait_for_game(const Host& host, const std::string& game_id,
                                               std::chrono::seconds limit) {
  // The marker covers the time before the game has a process, the process check the time after the
  // marker is released. One poll that sees neither ends the stay.
  auto launch_under_way = [&] { return open_event(host) || game_running(game_id); };
  if (!wait_until(host, limit, launch_under_way))
    return std::unexpected(std::string("the launcher did not start the game"));
  while (launch_under_way()) host.pause.sleep(game_poll_interval);
  LOG_INFO(log_target, "steam launch: the game exited");
  return {};
}

std::expected<void, std::string> handle(const Host& host, const std::string& link, const std::string& game_id) {
  bool ready = find_window(host);
  // A launcher that is coming up is waited for, not doubled: running out of time here is an error
  // and does not fall through to start_launcher.
  if (!ready && launcher_running(host)) {
    ready = wait_until(host, starting_limit, [&] { return find_window(host); });
    if (!ready) return std::unexpected(std::string("the launcher did not come up"));
  }
  if (ready) {
    if (auto sent = send_link(host, link); !sent) return sent;
    return wait_for_game(host, game_id, handed_limit);
  }
  if (auto started = start_launcher(host, link); !started) return started;
  LOG_INFO(log_target, "steam launch: started the launcher");
  // This limit is longer than after a hand-over because the new launcher must first come up
  // itself.
  return wait_for_game(host, game_id, started_limit);
}

}  // namespace

std::optional<std::string> stub_link(const std::vector<std::string>& args) {
  // start_launcher runs this same executable with the flag and the link; without this check that
  // process would act as a stub again and start another.
  if (std::find(args.begin(), args.end(), handle_flag) != args.end()) return std::nullopt;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (is_launch_link(args[i])) return args[i];
  }
  return std::nullopt;
}

Host Host::real(std::string_view app_id) {
  Host host;
  host.instance.app_id = std::string(app_id);
  host.spawn = [](const platform::SpawnOptions& options) -> std::expected<void, platform::SpawnError> {
    auto child = platform::spawn(options);
    if (!child) return std::unexpected(child.error());
    return {};
  };
  host.own_path = []() -> std::expected<fs::path, std::string> {
    std::error_code ec;
    // The link names the running executable itself, so the result does not depend on args[0] or
    // the search path.
    auto self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected("could not find the launcher's own path: " + ec.message());
    return self;
  };
  return host;
}

std::optional<platform::LaunchMarkerGuard> mark_launch(std::string_view app_id) {
  platform::SingleInstanceConfig config;
  config.app_id = std::string(app_id);
  auto guard = platform::hold_launch_marker(config);
  if (!guard) {
    const std::string& error = guard.error();
    LOG_WARN(log_target, "steamvr launch: could not mark the launch for Steam", {{"error", error}});
    return std::nullopt;
  }
  return std::move(*guard);
}

bool find_window(const Host& host) { return platform::probe_instance(host.instance) == platform::InstanceState::Ready; }

// Gives false for a Ready launcher too, so handle asks find_window first.
bool launcher_running(const Host& host) {
  return platform::probe_instance(host.instance) == platform::InstanceState::Starting;
}

bool open_event(const Host& host) { return platform::launch_marker_held(host.instance); }

std::expected<void, std::string> send_link(const Host& host, const std::string& link) {
  auto self = host.own_path();
  // An unknown own path is sent as an empty string, which keeps the link in second place;
  // start_launcher cannot do without the path and fails instead.
  platform::HandOver message{current_dir(), {self ? self->string() : std::string(), link}};
  if (!platform::deliver_to_instance(host.instance, message))
    return std::unexpected(std::string("the launcher did not take the link"));
  return {};
}

std::expected<void, std::string> start_launcher(const Host& host, const std::string& link) {
  auto self = host.own_path();
  if (!self) return std::unexpected(self.error());
  platform::SpawnOptions options;
  options.program = *self;
  options.args = {std::string(handle_flag), link};
  options.detached = true;
  if (auto started = host.spawn(options); !started)
    return std::unexpected("could not start the launcher: " + started.error().reason());
  return {};
}

bool game_running(const std::string& game_id) {
  // The state is read anew on each poll, so a game registered during the wait is found.
  auto registry = state::read_state_at(state::state_path());
  if (!registry) return false;
  auto app = registry->installed_apps.find(game_id);
  if (app == registry->installed_apps.end()) return false;
  return !orvane_launcher_core::processes::processes_in_dir(app->second.install_dir).empty();
}

bool run(std::string_view app_id, const std::vector<std::string>& args) { return run(Host::real(app_id), args); }

bool run(const Host& host, const std::vector<std::string>& args) {
  auto link = stub_link(args);
  if (!link) return false;
  // The dereference relies on parse_launch_link succeeding for whatever is_launch_link accepted in
  // stub_link.
  const std::string game_id = parse_launch_link(*link)->game;
  LOG_INFO(log_target, "steam launch: handing the link to the launcher");
  if (auto handled = handle(host, *link, game_id); !handled) {
    const std::string& error = handled.error();
    LOG_WARN(log_target, "steam launch: gave up", {{"error", error}});
  }
  return true;
}

}  // namespace orvane::steamvr::stub

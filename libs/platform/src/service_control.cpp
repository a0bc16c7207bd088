#include "platform/service_control.hpp"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

#include <fmt/format.h>

#include "platform/process.hpp"

namespace platform {

// Property order in the output does not matter, because both values are collected before any
// decision. Text with neither property gives Unknown.
ServiceState parse_systemctl_show(const std::string& output) {
  std::istringstream in(output);
  std::string line, load, active;
  while (std::getline(in, line)) {
    if (line.starts_with("LoadState=")) load = line.substr(10);
    if (line.starts_with("ActiveState=")) active = line.substr(12);
  }
  // This test must come first: systemd reports a missing unit as inactive too, which would
  // otherwise read as Stopped.
  if (load == "not-found") return ServiceState::NotFound;
  if (active == "active" || active == "reloading") return ServiceState::Running;
  if (active == "inactive" || active == "failed") return ServiceState::Stopped;
  if (active == "activating") return ServiceState::StartPending;
  if (active == "deactivating") return ServiceState::StopPending;
  return ServiceState::Unknown;
}

// Returns the command line of the first argv[] entry as one unsplit string. The example below
// gives "/usr/bin/x --a b".
std::optional<std::string> parse_exec_start(const std::string& output) {
  // ExecStart={ path=/usr/bin/x ; argv[]=/usr/bin/x --a b ; ignore_errors=no ; ... }
  constexpr std::string_view marker = "argv[]=";
  const auto at = output.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + marker.size();
  // The field normally ends at " ;". Without that, the end of the line is used, and failing that
  // the rest of the output.
  auto end = output.find(" ;", start);
  if (end == std::string::npos) end = output.find('\n', start);
  std::string words = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
  while (!words.empty() && (words.back() == ' ' || words.back() == '\n' || words.back() == '}')) words.pop_back();
  if (words.empty()) return std::nullopt;
  return words;
}

SystemdServiceControl::SystemdServiceControl(Elevation elevation, bool user_units)
    : elevation_(std::move(elevation)), user_units_(user_units) {}

std::vector<std::string> SystemdServiceControl::base_args() const {
  if (user_units_) return {"--user"};
  return {};
}

// An error means the command could not be run or captured; output that names no known state is
// still a value, Unknown.
std::expected<ServiceState, std::string> SystemdServiceControl::query(const std::string& name) {
  auto args = base_args();
  // "--" ends the options, so a name can never become one.
  args.insert(args.end(), {"show", "--property=LoadState", "--property=ActiveState", "--", name});
  auto r = run_capture("systemctl", args, std::chrono::seconds(5));
  if (!r) return std::unexpected(r.error().message());
  return parse_systemctl_show(r->out);
}

// A failed run and a unit without a command both give nullopt, so callers cannot tell them apart.
std::optional<std::string> SystemdServiceControl::exec_start(const std::string& name) {
  auto args = base_args();
  args.insert(args.end(), {"show", "--property=ExecStart", "--", name});
  auto r = run_capture("systemctl", args, std::chrono::seconds(5));
  if (!r) return std::nullopt;
  return parse_exec_start(r->out);
}

ElevatedOutcome SystemdServiceControl::start(const std::string& name) {
  auto args = base_args();
  args.insert(args.end(), {"start", "--", name});
  return run(args);
}

ElevatedOutcome SystemdServiceControl::stop(const std::string& name) {
  auto args = base_args();
  args.insert(args.end(), {"stop", "--", name});
  return run(args);
}

// run_elevated takes the program apart from its arguments, while run_and_wait gets it as the first
// element. For user units, args already starts with "--user" from base_args.
ElevatedOutcome SystemdServiceControl::run(const std::vector<std::string>& args) const {
  // A user's own units need no administrator.
  if (!user_units_) return elevation_.run_elevated("systemctl", args);
  std::vector<std::string> argv{"systemctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_and_wait(argv);
}

std::expected<void, std::string> SystemdServiceControl::kill_process(pid_t pid) {
  if (!end_process_tree(pid)) {
    // The reason is read from errno, so nothing that may change it can go between the failed call
    // and this line.
    return std::unexpected(fmt::format("could not end process {}: {}", pid, std::strerror(errno)));
  }
  return {};
}

void ScriptedServiceControl::set_state(const std::string& name, ServiceState state) {
  std::lock_guard g(mutex_);
  states_[name] = state;
}

void ScriptedServiceControl::set_exec_start(const std::string& name, std::string command_line) {
  std::lock_guard g(mutex_);
  exec_starts_[name] = std::move(command_line);
}

// The key must match the text act builds, such as "stop x". Outcomes for one key queue up and are
// used once each, in the order added.
void ScriptedServiceControl::script(const std::string& call, ElevatedOutcome outcome) {
  std::lock_guard g(mutex_);
  scripted_[call].push_back(std::move(outcome));
}

std::vector<std::string> ScriptedServiceControl::calls() const {
  std::lock_guard g(mutex_);
  return calls_;
}

// A name that was never given a state answers NotFound, and the call is logged either way.
std::expected<ServiceState, std::string> ScriptedServiceControl::query(const std::string& name) {
  std::lock_guard g(mutex_);
  calls_.push_back("query " + name);
  auto it = states_.find(name);
  return it == states_.end() ? ServiceState::NotFound : it->second;
}

std::optional<std::string> ScriptedServiceControl::exec_start(const std::string& name) {
  std::lock_guard g(mutex_);
  calls_.push_back("exec-start " + name);
  auto it = exec_starts_.find(name);
  if (it == exec_starts_.end()) return std::nullopt;
  return it->second;
}

// Takes the lock itself, so start and stop call it without locking. The call is logged before its
// outcome is chosen, so failed calls appear in the log too.
ElevatedOutcome ScriptedServiceControl::act(const std::string& verb, const std::string& name, ServiceState after) {
  std::lock_guard g(mutex_);
  std::string call = verb + " " + name;
  calls_.push_back(call);
  // A queued outcome wins over the default behaviour. If "stop x" is scripted once with exit code
  // 1, the first stop returns 1 and leaves the state alone; the second finds the queue empty and,
  // for a known x, sets Stopped and returns 0.
  if (auto it = scripted_.find(call); it != scripted_.end() && !it->second.empty()) {
    auto outcome = it->second.front();
    it->second.pop_front();
    // Only a clean exit moves the state, and a scripted success for an unknown name does not
    // create it.
    if (outcome.kind == ElevatedOutcome::Kind::Exited && outcome.exit_code == 0 && states_.contains(name)) {
      states_[name] = after;
    }
    return outcome;
  }
  if (!states_.contains(name)) return {ElevatedOutcome::Kind::Exited, 5, {}};  // systemctl: unit not loaded
  states_[name] = after;
  return {ElevatedOutcome::Kind::Exited, 0, {}};
}

ElevatedOutcome ScriptedServiceControl::start(const std::string& name) {
  return act("start", name, ServiceState::Running);
}
ElevatedOutcome ScriptedServiceControl::stop(const std::string& name) {
  return act("stop", name, ServiceState::Stopped);
}

// Records the pid and reports success; no process is touched.
std::expected<void, std::string> ScriptedServiceControl::kill_process(pid_t pid) {
  std::lock_guard g(mutex_);
  calls_.push_back(fmt::format("kill {}", pid));
  return {};
}

}  // namespace platform

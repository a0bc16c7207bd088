#pragma once

#include <sys/types.h>

#include <deque>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/elevation.hpp"

namespace platform {

enum class ServiceState { Running, Stopped, StartPending, StopPending, NotFound, Unknown };

// Query, start and stop a named service and end a process.
class ServiceControl {
 public:
  virtual ~ServiceControl() = default;
  // An error only when the query itself could not be made.
  virtual std::expected<ServiceState, std::string> query(const std::string& name) = 0;
  // The command line the service runs (its program and arguments as one
  // text); none when the service has none or cannot be asked.
  virtual std::optional<std::string> exec_start(const std::string& name) = 0;
  // Run with administrator rights; the outcome says how it went.
  virtual ElevatedOutcome start(const std::string& name) = 0;
  virtual ElevatedOutcome stop(const std::string& name) = 0;
  // Ends a process (and its children) at once.
  virtual std::expected<void, std::string> kill_process(pid_t pid) = 0;
};

// The systemd form: `systemctl show` to query, `systemctl start|stop`
// through Elevation.
class SystemdServiceControl final : public ServiceControl {
 public:
  explicit SystemdServiceControl(Elevation elevation = Elevation(), bool user_units = false);
  std::expected<ServiceState, std::string> query(const std::string& name) override;
  std::optional<std::string> exec_start(const std::string& name) override;
  ElevatedOutcome start(const std::string& name) override;
  ElevatedOutcome stop(const std::string& name) override;
  std::expected<void, std::string> kill_process(pid_t pid) override;

 private:
  std::vector<std::string> base_args() const;
  ElevatedOutcome run(const std::vector<std::string>& args) const;
  Elevation elevation_;
  bool user_units_;
};

// Reads `systemctl show --property=LoadState,ActiveState` output.
ServiceState parse_systemctl_show(const std::string& output);
// The words after "argv[]=" of the first command in `systemctl show
// --property=ExecStart` output, as systemd prints them; none without one.
std::optional<std::string> parse_exec_start(const std::string& output);

// A scripted stand-in for tests: services have states, start and stop
// change them unless an outcome was scripted for that call, and every call
// is recorded ("query NAME", "exec-start NAME", "start NAME", "stop NAME",
// "kill PID").
class ScriptedServiceControl final : public ServiceControl {
 public:
  void set_state(const std::string& name, ServiceState state);
  void set_exec_start(const std::string& name, std::string command_line);
  // The outcome of the next call with this text ("start NAME" / "stop NAME").
  void script(const std::string& call, ElevatedOutcome outcome);
  std::vector<std::string> calls() const;

  std::expected<ServiceState, std::string> query(const std::string& name) override;
  std::optional<std::string> exec_start(const std::string& name) override;
  ElevatedOutcome start(const std::string& name) override;
  ElevatedOutcome stop(const std::string& name) override;
  std::expected<void, std::string> kill_process(pid_t pid) override;

 private:
  ElevatedOutcome act(const std::string& verb, const std::string& name, ServiceState after);
  mutable std::mutex mutex_;
  std::map<std::string, ServiceState> states_;
  std::map<std::string, std::string> exec_starts_;
  std::map<std::string, std::deque<ElevatedOutcome>> scripted_;
  std::vector<std::string> calls_;
};

}  // namespace platform

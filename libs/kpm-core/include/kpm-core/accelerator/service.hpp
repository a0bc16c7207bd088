#pragma once

// The Accelerator's service as the service manager knows it, and the
// captured console run every host query goes through.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class ServiceControl;
}

namespace kpm_core::accelerator {

enum class ServiceState { Running, Stopped, Pending, Unknown };

// The service's command line split into words.
struct ServiceCommand {
  std::filesystem::path executable;
  std::optional<std::filesystem::path> persist_dir;  // the --persist folder
  friend bool operator==(const ServiceCommand&, const ServiceCommand&) = default;
};

struct ServiceInfo {
  std::string name;
  ServiceState state = ServiceState::Unknown;
  ServiceCommand command;
};

// The names the Accelerator's service goes by, tried in this order.
inline constexpr std::string_view service_names[] = {"unity-accelerator", "UnityAccelerator", "Unity Accelerator"};

// The first name whose service has a command line; its state from the same
// service manager. Uses systemd's system units unless one is given.
std::optional<ServiceInfo> query_service();
std::optional<ServiceInfo> query_service(platform::ServiceControl& control);

// The command of a "BINARY_PATH_NAME : ..." line of a configuration query.
std::optional<ServiceCommand> service_binary_path(std::string_view query_output);
// Words split at blanks outside double quotes; the first is the program.
std::optional<ServiceCommand> parse_service_command(std::string_view command_line);
// The state named on the first "STATE" line of a state query.
ServiceState parse_service_state(std::string_view query_output);

// Standard output followed by standard error of the program run with
// standard input on nothing; none when it cannot start or outlives the
// time-out (it is killed then).
std::optional<std::string> run_capture(const std::filesystem::path& program, const std::vector<std::string>& args,
                                       std::chrono::nanoseconds time_out);

}  // namespace kpm_core::accelerator

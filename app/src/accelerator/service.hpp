#pragma once
// Starting, stopping and restarting the Accelerator's service through the
// service manager (with administrator rights), each action followed by a
// wait until its port answers (start) or falls silent (stop).

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "accelerator/machine.hpp"
#include "accelerator/parts.hpp"
#include "boundary/accelerator_records.hpp"

namespace runtime {
class Clock;
class Runtime;
}  // namespace runtime
namespace orvane::core {
class EventSink;
}

namespace orvane::accelerator {

inline constexpr int port_wait_rounds = 40;
inline constexpr std::chrono::milliseconds port_wait_probe{300};
inline constexpr std::chrono::milliseconds port_wait_pause{250};

inline constexpr std::string_view no_service_text = "The Accelerator's Windows service was not found.";
inline constexpr std::string_view prompt_dismissed_text = "The administrator prompt was dismissed.";

// "start", "stop", or "stop" then "start" for "restart"; none for another word.
std::optional<std::vector<std::string>> service_actions(std::string_view action);

// Runs the actions in order; the first that fails ends the job. The port
// wait sleeps on the clock; running out of rounds is no failure.
boost::asio::awaitable<std::expected<void, std::string>> service_job(runtime::Runtime& rt, runtime::Clock& clock,
                                                                     std::shared_ptr<platform::ServiceControl> services,
                                                                     std::string name, std::vector<std::string> actions,
                                                                     std::uint16_t port);

// The command: the service found on this machine, the action, the change
// event and the fresh status.
boost::asio::awaitable<std::expected<boundary::accelerator::AcceleratorStatus, std::string>> service_command(
    core::EventSink& events, runtime::Runtime& rt, runtime::Clock& clock, AcceleratorParts parts, std::string action);

}  // namespace orvane::accelerator

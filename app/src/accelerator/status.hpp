#pragma once
// The status every Accelerator command answers with: the preferences loaded
// afresh, the host context, the local agent's metrics and the machine probe.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "accelerator/parts.hpp"
#include "boundary/accelerator_records.hpp"
namespace runtime {
class Runtime;
}

namespace orvane::accelerator {

inline constexpr std::chrono::seconds metrics_time_out{3};

// With `light`: no metrics request, no storage scan and no version query.
// The installation is looked for through the machine's service manager.
boost::asio::awaitable<std::expected<boundary::accelerator::AcceleratorStatus, std::string>> status(
    runtime::Runtime& rt, bool light, AcceleratorParts accelerator);

// GET http://127.0.0.1:<port>/metrics; none on any failure or another answer.
boost::asio::awaitable<std::optional<boundary::accelerator::AgentMetrics>> fetch_metrics(std::uint16_t http_port);

}  // namespace orvane::accelerator

#pragma once

// The Accelerator agent's counters, its local addresses and the local port probe.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kpm_core::accelerator {

// Counters of the agent's metrics text; zero when absent.
struct AgentMetrics {
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  std::uint64_t bytes_in = 0;
  std::uint64_t bytes_out = 0;
  std::uint64_t connects = 0;
  std::uint64_t evicted_files = 0;
  std::uint64_t evicted_bytes = 0;
  friend bool operator==(const AgentMetrics&, const AgentMetrics&) = default;
};

// Sums the seven counters over all their label sets; unreadable lines are skipped.
AgentMetrics parse_metrics(std::string_view text);
// The metrics of a /metrics answer: only a 2xx whose body contains "uta_agent_" counts.
std::optional<AgentMetrics> metrics_from_answer(int http_status, std::string_view body);

// "127.0.0.1:<port>": the endpoint Unity projects use for the local Accelerator.
std::string local_address(std::uint16_t port);
// "http://127.0.0.1:<port>/dashboard".
std::string dashboard_url(std::uint16_t http_port);

// Whether a TCP connection to 127.0.0.1:port opens within the time-out.
bool probe_port(std::uint16_t port, std::chrono::milliseconds time_out);
// The same for a remote "host:port" (split at the last ":"; the port 0 to
// 65535 with at most one leading "+"), at the first address the name
// resolves to. A port that does not read gives false without a lookup.
bool probe_endpoint(std::string_view endpoint, std::chrono::milliseconds time_out);

}  // namespace kpm_core::accelerator

#pragma once
// The blocking half of the status: the host context, the preferences in it
// and the metrics turned into the finished record. It probes the endpoint,
// reads the installed version (cached per executable and modification time),
// measures the storage, lists the projects and looks for the installer.
// It cannot fail: what cannot be found stays absent.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "accelerator/host_context.hpp"
#include "boundary/accelerator_records.hpp"

namespace orvane::accelerator {

inline constexpr std::chrono::milliseconds local_probe_limit{400};
inline constexpr std::chrono::milliseconds remote_probe_limit{800};

// One executable's version, kept while the file's modification time stays.
struct VersionCache {
  std::mutex mutex;
  std::filesystem::path executable;
  std::filesystem::file_time_type modified;
  std::optional<std::string> version;
  bool filled = false;
};

boundary::accelerator::AcceleratorStatus machine_status(const HostContext& ctx,
                                                        std::optional<boundary::accelerator::AgentMetrics> metrics,
                                                        bool light, VersionCache& versions);

// Whether the Accelerator answers at the context's endpoint.
bool reachable(const HostContext& ctx);

}  // namespace orvane::accelerator

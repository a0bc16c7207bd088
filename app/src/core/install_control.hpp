#pragma once
// The install controls with what pausing, capping and counting installs take.

#include <mutex>
#include <set>
#include <string>

#include "core/handles.hpp"
#include "kdist-core/cdn/limiter.hpp"
#include "kdist-core/update/pause_flag.hpp"
#include "runtime/async_mutex.hpp"

namespace orvane::core {

// Game ids whose install task runs now (an id twice when two run); a
// relocation of such a game is refused.
struct RunningInstalls {
  std::mutex mutex;
  std::multiset<std::string> ids;
};

}  // namespace orvane::core

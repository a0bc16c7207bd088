#pragma once
// What the SteamVR side keeps for the whole run.

#include <atomic>
#include <mutex>

namespace orvane::steamvr {

struct SteamVrParts {
  // Set while one launch link is being started: a second one is refused.
  std::atomic<bool> link_busy{false};
  // One registration with SteamVR at a time.
  std::mutex register_mutex;
};

}  // namespace orvane::steamvr

#pragma once
// What the SteamVR side keeps for the whole run.

#include <atomic>
#include <memory>
#include <mutex>

#include "steamvr/shortcut/coordination.hpp"

namespace orvane::steamvr {

struct SteamVrParts {
  // Set while one launch link is being started: a second one is refused.
  std::atomic<bool> link_busy{false};
  // One registration with SteamVR at a time.
  std::mutex register_mutex;
  // When the Steam library entries reach Steam's files.
  std::shared_ptr<shortcut::SteamCoordination> steam = shortcut::SteamCoordination::for_the_run();
};

}  // namespace orvane::steamvr

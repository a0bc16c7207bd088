#pragma once
// The launcher's own update: the staged build and the lock that lets one
// download or install run at a time.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/async_mutex.hpp"

namespace orvane::self_update {

struct StagedUpdate {
  std::string version;
  std::vector<std::uint8_t> installer;
};

struct SelfUpdateState {
  std::mutex staged_mutex;
  std::optional<StagedUpdate> staged;  // empty at start
  runtime::AsyncMutex op_lock;
};

}  // namespace orvane::self_update

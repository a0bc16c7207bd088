#pragma once
// What steers installs as a whole: the user's pause, the pause while a game
// runs, a discard request, the shared download cap, the games whose install
// runs now, and the one relocation allowed at a time.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/locked_store.hpp"
#include "kdist-core/cdn/limiter.hpp"
#include "kdist-core/update/pause_flag.hpp"
#include "runtime/async_mutex.hpp"

namespace orvane::core {

// The limiter's smallest burst once a cap is set.
inline constexpr std::uint64_t limiter_min_burst = 4'194'304;

// Game ids whose install task runs now (an id twice when two run); a
// relocation of such a game is refused.
struct RunningInstalls {
  std::mutex mutex;
  std::multiset<std::string> ids;
};

class InstallControl {
 public:
  InstallControl() = default;

  LockedStore<kdist_core::update::PauseFlag>& pause() const { return parts_->pause; }
  std::atomic<bool>& paused_for_game() const { return parts_->paused_for_game; }
  std::atomic<bool>& discard_requested() const { return parts_->discard_requested; }
  // Shared with the download jobs, which keep it for their whole run.
  const std::shared_ptr<kdist_core::cdn::BandwidthLimiter>& limiter() const { return parts_->limiter; }
  RunningInstalls& running() const { return parts_->running; }
  std::atomic<bool>& relocating() const { return parts_->relocating; }

 private:
  struct Parts {
    LockedStore<kdist_core::update::PauseFlag> pause;
    std::atomic<bool> paused_for_game{false};
    std::atomic<bool> discard_requested{false};
    std::shared_ptr<kdist_core::cdn::BandwidthLimiter> limiter =
        std::make_shared<kdist_core::cdn::BandwidthLimiter>(limiter_min_burst);
    RunningInstalls running;
    std::atomic<bool> relocating{false};
  };
  std::shared_ptr<Parts> parts_ = std::make_shared<Parts>();
};

}  // namespace orvane::core

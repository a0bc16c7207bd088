/*
 * Gathers the install controls in one block, so copies of the handle steer the same pause, flags
 * and limiter. The accessors return references into that block, which stay valid only while some
 * copy of the handle lives.
 */
#include "core/install_control.hpp"

namespace orvane::core {

struct InstallControl::Parts {
  LockedStore<kdist_core::update::PauseFlag> pause;
  std::atomic<bool> paused_for_game{false};
  std::atomic<bool> discard_requested{false};
  // Has a shared pointer of its own, so a job that copies it keeps the limiter alive beyond the
  // handles.
  std::shared_ptr<kdist_core::cdn::BandwidthLimiter> limiter =
      std::make_shared<kdist_core::cdn::BandwidthLimiter>(limiter_min_burst);
  std::atomic<bool> relocating{false};
  std::atomic<bool> stopping{false};
};

InstallControl::InstallControl() : parts_(std::make_shared<Parts>()) {}

LockedStore<kdist_core::update::PauseFlag>& InstallControl::pause() const { return parts_->pause; }

std::atomic<bool>& InstallControl::paused_for_game() const { return parts_->paused_for_game; }

std::atomic<bool>& InstallControl::discard_requested() const { return parts_->discard_requested; }

const std::shared_ptr<kdist_core::cdn::BandwidthLimiter>& InstallControl::limiter() const { return parts_->limiter; }

std::atomic<bool>& InstallControl::relocating() const { return parts_->relocating; }

std::atomic<bool>& InstallControl::stopping() const { return parts_->stopping; }

}  // namespace orvane::core

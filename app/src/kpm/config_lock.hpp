#pragma once
// The lock every load-change-save of the package manager's config.json holds.

#include <memory>
#include <mutex>

namespace orvane::kpm {

// Held around every load-change-save of config.json, never across a wait
// (std::lock_guard takes it; a holder that throws releases it on the way out).
// A handle: every copy shares the one mutex of the package parts.
class ConfigLock {
 public:
  void lock() const { mutex_->lock(); }
  void unlock() const { mutex_->unlock(); }

 private:
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
};

}  // namespace orvane::kpm

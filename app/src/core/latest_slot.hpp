#pragma once
// One process-wide slot for the newest link of a kind that waits for the
// page: storing replaces what is there, taking leaves it empty.

#include <mutex>
#include <optional>
#include <utility>

namespace orvane {

template <class T>
class LatestSlot {
 public:
  void store(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
};

}  // namespace orvane

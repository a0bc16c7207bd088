#pragma once

#include <atomic>
#include <memory>

#include <boost/asio/awaitable.hpp>

namespace kdist_core::update {

// The update worker's pause switch. Copies share one flag; reads and writes
// are lock-free and never fail.
class PauseFlag {
 public:
  PauseFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

  void pause() const { flag_->store(true, std::memory_order_release); }
  void resume() const { flag_->store(false, std::memory_order_release); }
  bool is_paused() const { return flag_->load(std::memory_order_acquire); }

  // Completes once the flag is set, checking every 100 ms.
  boost::asio::awaitable<void> wait_paused() const;

  friend bool operator==(const PauseFlag& a, const PauseFlag& b) { return a.flag_ == b.flag_; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace kdist_core::update

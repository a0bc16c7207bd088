#pragma once
// A request that has had no answer for a few seconds is told in words, long
// before its stall time-out ends it, so whoever waits on it knows why; and
// told again once the answer comes, so the words do not outlast the wait.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "kpm-core/wait_notices.hpp"
#include "runtime/cancel.hpp"

namespace runtime {
class Clock;
}

namespace kpm_core::detail {

inline constexpr std::chrono::seconds quiet_after{5};

// What a watch has told, shared with its task: the two notices go out in
// order, under the lock.
struct QuietSaid {
  std::mutex mutex;
  bool quiet = false;
  bool answered = false;
};

// Calls `tell` with quiet_notice once when it is still alive `quiet_after`
// after it was made (the clock's time; none: the system clock). Gone, it
// tells nothing more.
class QuietWatch {
 public:
  using Tell = std::function<void(std::string_view notice)>;
  QuietWatch(boost::asio::any_io_executor executor, runtime::Clock* clock, Tell tell);
  ~QuietWatch();
  QuietWatch(const QuietWatch&) = delete;
  QuietWatch& operator=(const QuietWatch&) = delete;

  // The request got its answer: after a quiet notice, answered_notice follows.
  void answered();

 private:
  runtime::CancelToken done_;
  Tell tell_;
  std::shared_ptr<QuietSaid> said_ = std::make_shared<QuietSaid>();
};

}  // namespace kpm_core::detail

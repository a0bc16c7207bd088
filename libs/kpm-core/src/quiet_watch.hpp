#pragma once
// A request that has had no answer for a few seconds is told in words, long
// before its stall time-out ends it, so whoever waits on it knows why.

#include <chrono>
#include <functional>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "runtime/cancel.hpp"

namespace runtime {
class Clock;
}

namespace kpm_core::detail {

inline constexpr std::chrono::seconds quiet_after{5};
inline constexpr std::string_view quiet_notice = "no answer yet; still waiting";

// Calls `tell` once when it is still alive `quiet_after` after it was made
// (the clock's time; none: the system clock). Gone, it tells nothing more.
class QuietWatch {
 public:
  QuietWatch(boost::asio::any_io_executor executor, runtime::Clock* clock, std::function<void()> tell);
  ~QuietWatch();
  QuietWatch(const QuietWatch&) = delete;
  QuietWatch& operator=(const QuietWatch&) = delete;

 private:
  runtime::CancelToken done_;
};

}  // namespace kpm_core::detail

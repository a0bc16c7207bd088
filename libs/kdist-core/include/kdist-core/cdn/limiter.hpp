#pragma once
// The shared download rate cap. The rate limiter that meters the downloads
// lands with the download client; until then this holds the cap and its burst
// so the settings and the commands have one object to talk to.

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>

namespace kdist_core::cdn {

class BandwidthLimiter {
 public:
  struct Limit {
    std::uint64_t bytes_per_sec = 0;
    std::uint64_t burst = 0;
    friend bool operator==(const Limit&, const Limit&) = default;
  };

  // Unlimited; remembers the minimum burst for later caps.
  explicit BandwidthLimiter(std::uint64_t min_burst) : min_burst_(min_burst) {}

  // No rate, or 0, removes the cap.
  void set_limit(std::optional<std::uint64_t> bytes_per_sec) {
    std::lock_guard lock(mutex_);
    if (!bytes_per_sec || *bytes_per_sec == 0) {
      limit_.reset();
      return;
    }
    limit_ = Limit{*bytes_per_sec, burst_for(*bytes_per_sec, min_burst_)};
  }

  std::optional<Limit> limit() const {
    std::lock_guard lock(mutex_);
    return limit_;
  }
  std::uint64_t min_burst() const { return min_burst_; }

  // Small caps get a small burst so they stay smooth; larger ones a quarter
  // of the rate, at most, and at least the minimum burst.
  static std::uint64_t burst_for(std::uint64_t rate, std::uint64_t min_burst) {
    constexpr std::uint64_t small = 65'536;
    if (rate < 262'144) return small;
    return std::min(rate / 4, std::max(min_burst, small));
  }

 private:
  const std::uint64_t min_burst_;
  mutable std::mutex mutex_;
  std::optional<Limit> limit_;
};

}  // namespace kdist_core::cdn

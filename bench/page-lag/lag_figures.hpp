// The figures of one lag: every round's milliseconds, and p50/p95 of them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace lag {

class Figures {
 public:
  void add(std::int64_t ms) { ms_.push_back(ms); }
  std::size_t count() const { return ms_.size(); }
  // The nearest-rank percentile.
  std::int64_t percentile(double p) const {
    // Without rounds the answer is 0; going on would hand clamp an upper bound of 0 below its
    // lower bound of 1, which is undefined.
    if (ms_.empty()) return 0;
    auto sorted = ms_;
    std::sort(sorted.begin(), sorted.end());
    // Adding just under 1 before truncating rounds fractions up but keeps whole ranks: p95 of 20
    // rounds gives 19.999999, so rank 19; p50 of 3 gives 2.499999, so rank 2.
    auto rank = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size()) + 0.999999);
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
  }

 private:
  std::vector<std::int64_t> ms_;
};

inline std::string row(const std::string& engine, const std::string& what, const Figures& f) {
  return fmt::format("{:<18} {:<18} p50 {:>5} ms  p95 {:>5} ms  ({} rounds)", engine, what, f.percentile(50),
                     f.percentile(95), f.count());
}

}  // namespace lag

#pragma once
// When each large file of an install started and each of its chunks was
// folded: which file sets the end of a run.

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bench-support/measure.hpp"
#include "kdist-core/update/progress.hpp"

namespace bench {

// Printed with BENCH_TRACE set, seconds from the start; the small files as
// the time the last of them was done.
class FileTrace : public kdist_core::update::ProgressSink {
 public:
  void on_file_started(std::string_view path, std::uint64_t size, std::uint64_t) override {
    const std::lock_guard lock(m_);
    sizes_[std::string(path)] = size;
    chunks_[std::string(path)].push_back(now());
  }
  void on_chunk(std::string_view path, std::uint64_t, kdist_core::update::ChunkSource) override {
    const std::lock_guard lock(m_);
    chunks_[std::string(path)].push_back(now());
  }
  void print() {
    const std::lock_guard lock(m_);
    double last_small = 0;
    for (const auto& [path, times] : chunks_) {
      if (sizes_[path] < large_bytes) {
        last_small = std::max(last_small, times.back());
        continue;
      }
      std::string line;
      for (const double t : times) line += fmt::format(" {:.1f}", t);
      fmt::print("trace {} {} MiB:{}\n", path, sizes_[path] >> 20, line);
    }
    fmt::print("trace small files done by {:.1f}\n", last_small);
  }

 private:
  static constexpr std::uint64_t large_bytes = std::uint64_t{16} << 20;
  double now() const { return seconds_since(t0_); }

  std::mutex m_;
  Clock::time_point t0_ = Clock::now();
  std::map<std::string, std::vector<double>> chunks_;
  std::map<std::string, std::uint64_t> sizes_;
};

}  // namespace bench

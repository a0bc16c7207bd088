#pragma once
// Where an update run's time goes, from its progress reports alone: a sink
// that stamps each report and, after the run, one line per phase:
//
//   phase NAME SECONDS [what]

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "kdist-core/update/progress.hpp"

namespace bench {

class PhaseClock final : public kdist_core::update::ProgressSink {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PhaseClock(std::size_t patch_permits) : patch_permits_(patch_permits) {}

  // The run starts now.
  void start() { t0_ = Clock::now(); }
  // The update has returned and the installed state is written.
  void recorded() { recorded_ = since(); }
  // Prints the phase lines.
  void print() const;

  void on_stage(const kdist_core::update::Phase& phase) override;
  void on_file_verified(std::string_view path) override;
  void on_file_started(std::string_view path, std::uint64_t size, std::uint64_t chunks) override;
  void on_file_completed(std::string_view path) override;
  void on_patch_started(std::string_view path, std::uint64_t stored, std::uint64_t size) override;
  void on_patch_progress(std::string_view path, std::uint64_t written, std::uint64_t total) override;
  void on_file_patched(std::string_view path, std::uint64_t delta, std::uint64_t size) override;

 private:
  // Seconds since start().
  double since() const { return std::chrono::duration<double>(Clock::now() - t0_).count(); }

  struct File {
    double verified = -1, started = -1, writing = -1, done = -1;
    std::uint64_t size = 0;
    bool chunks = false;
  };

  std::size_t patch_permits_;
  Clock::time_point t0_ = Clock::now();
  mutable std::mutex m_;
  double cleaning_ = -1, downloading_ = -1, finalizing_ = -1, recorded_ = -1;
  std::map<std::string, File, std::less<>> files_;
};

}  // namespace bench

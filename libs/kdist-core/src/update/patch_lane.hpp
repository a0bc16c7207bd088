#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "kdist-core/error.hpp"
#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"

namespace kdist_core::update {

// The patch permits of an update with the applications waiting for one.
// An application runs on the blocking pool holding a permit; when it ends,
// the same pool thread goes on with the next waiting one, so a freed permit
// never waits for a worker thread to resume the task it was granted to.
// Among those waiting, the largest output goes first: the long patches
// start early and the short ones fill in behind them.
class PatchLane : public std::enable_shared_from_this<PatchLane> {
 public:
  using Apply = std::move_only_function<std::expected<void, DistError>()>;

  PatchLane(runtime::Runtime& rt, std::size_t permits);

  // Runs `apply` once a permit is free and resumes the caller with its
  // result. A caller that goes away before its turn takes its application
  // out of the queue.
  boost::asio::awaitable<std::expected<void, DistError>> run(std::uint64_t output_size, Apply apply);

  // Applications waiting for a permit (for tests).
  std::size_t waiting();

  struct Entry;

 private:
  // Starts pool runs for waiting applications while permits are free.
  void start_runners(std::unique_lock<std::mutex>& lock);
  // On the blocking pool: applications one after another while any waits.
  void drain(runtime::Permit permit);

  runtime::Runtime& rt_;
  std::shared_ptr<runtime::Semaphore> permits_;
  std::mutex m_;
  std::vector<std::shared_ptr<Entry>> waiting_;  // a heap, largest output on top
  std::size_t starting_ = 0;                     // runners started that have not taken an application yet
  std::uint64_t submitted_ = 0;
};

}  // namespace kdist_core::update

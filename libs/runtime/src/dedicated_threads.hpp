#pragma once

#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace runtime::detail {

// Threads of their own for work that waits long on something outside the
// runtime (a game's exit, a process to appear). Each is told to stop and
// joined by stop_all; one that ended on its own is joined by the next call.
class DedicatedThreads {
 public:
  DedicatedThreads() = default;
  ~DedicatedThreads();
  DedicatedThreads(const DedicatedThreads&) = delete;
  DedicatedThreads& operator=(const DedicatedThreads&) = delete;

  // Refused ("the runtime is stopping") once stop_all has begun.
  std::expected<void, std::string> start(std::string name, std::move_only_function<void(std::stop_token)> body);
  // Asks every thread to stop, waits for each and refuses new ones.
  void stop_all();
  std::size_t running() const;

 private:
  void reap_locked(std::vector<std::jthread>& out);

  mutable std::mutex m_;
  std::condition_variable ended_;
  std::list<std::jthread> threads_;
  std::vector<std::jthread> exited_;  // ended, not yet joined
  bool stopping_ = false;
};

}  // namespace runtime::detail

#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace runtime::detail {

// Threads for blocking work: one is started whenever a task arrives and no
// thread is idle (up to `cap`), and a thread ends after `idle` without work.
class BlockingPool {
 public:
  BlockingPool(std::size_t cap, std::chrono::milliseconds idle);
  // Drops tasks that have not started and joins the running ones.
  ~BlockingPool();

  void submit(std::move_only_function<void()> task);
  std::size_t threads() const;
  // True on one of this pool's threads.
  bool runs_this_thread() const;

 private:
  void work(std::list<std::thread>::iterator self);
  void reap_locked(std::vector<std::thread>& out);

  const std::size_t cap_;
  const std::chrono::milliseconds idle_timeout_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable exited_cv_;
  std::deque<std::move_only_function<void()>> queue_;
  std::list<std::thread> threads_;
  std::vector<std::thread> exited_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace runtime::detail

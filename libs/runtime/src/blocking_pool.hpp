#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace runtime::detail {

// Threads for blocking work. At most `computing` tasks that use a processor
// run at once, so a burst of CPU-bound work queues instead of sharing the
// processors hundreds of ways; a task seen waiting (its thread used almost no
// processor time over a tick: a disk, a child process, a lock, other blocking
// work) gives its place up, and the next queued task starts on another thread
// (up to `cap` threads). So work that waits for queued work still gets it. A
// thread ends after `idle` without work.
//
// A freed place goes to the queued task with the highest response ratio
// (time queued plus expected run, over expected run), where a task's expected
// run is what the tasks of its call site took lately: a short task, often a
// save under a lock that others wait for, passes long ones after a short
// wait, and a long one is never passed for ever.
class BlockingPool {
 public:
  struct Limits {
    std::size_t cap;
    std::size_t computing;  // 0: the processors this process may run on
    std::chrono::milliseconds idle;
    std::chrono::milliseconds tick;
  };

  explicit BlockingPool(Limits limits);
  // Drops tasks that have not started and joins the running ones.
  ~BlockingPool();

  // `site` names the call site: its tasks share one expected run time.
  void submit(std::move_only_function<void()> task, const void* site);
  std::size_t threads() const;
  // True on one of this pool's threads.
  bool runs_this_thread() const;

 private:
  using Clock = std::chrono::steady_clock;

  struct Queued {
    std::move_only_function<void()> run;
    Clock::time_point since;
  };

  struct Site {
    std::deque<Queued> queue;
    Clock::duration expected = std::chrono::milliseconds(1);  // until one has run
    bool measured = false;
  };

  struct Worker {
    std::thread thread;
    std::condition_variable cv;
    clockid_t clock{};
    pid_t tid = 0;
    bool woken = false;    // handed a place while idle
    bool pending = false;  // started or woken, not yet looked at the queue
    bool busy = false;
    bool waiting = false;  // busy, but judged waiting
    Site* site = nullptr;  // of the task it runs
    std::chrono::steady_clock::duration sampled_at{};
    std::chrono::nanoseconds sampled_cpu{};
  };

  void work(std::list<Worker>::iterator self);
  void watch();
  void dispatch_locked();
  void judge_locked();
  // The queued task next in line, taken off its queue; `*site` gets its site.
  std::move_only_function<void()> take_locked(Site** site);
  std::size_t computing_locked() const { return busy_ - waiting_; }
  void reap_locked(std::vector<std::thread>& out);

  const std::size_t cap_;
  const std::size_t limit_;
  const std::chrono::milliseconds idle_timeout_;
  const std::chrono::milliseconds tick_;
  mutable std::mutex m_;
  std::condition_variable exited_cv_;
  std::condition_variable watch_cv_;
  std::unordered_map<const void*, Site> sites_;  // never shrinks: call sites are few
  std::size_t queued_ = 0;
  std::list<Worker> workers_;
  std::vector<Worker*> idle_;  // the most recently idle last
  std::vector<std::thread> exited_;
  std::size_t pending_ = 0;
  std::size_t busy_ = 0;
  std::size_t waiting_ = 0;
  bool stopping_ = false;
  std::thread watcher_;
};

}  // namespace runtime::detail

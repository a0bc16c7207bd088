#include "blocking_pool.hpp"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

namespace runtime::detail {

namespace {

thread_local const BlockingPool* current_pool = nullptr;

std::size_t processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

std::chrono::nanoseconds cpu_time(clockid_t clock) {
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return {};
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

clockid_t own_clock() {
  clockid_t c{};
  if (pthread_getcpuclockid(pthread_self(), &c) != 0) return CLOCK_THREAD_CPUTIME_ID;
  return c;
}

// True unless the thread sleeps or waits for a disk: one that the scheduler
// has not run for a while (a loaded machine) still wants a processor.
bool runnable(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= stat.size()) return false;
  return stat[name_end + 2] == 'R';
}

// A busy thread that used less than this share of a processor over a tick
// is waiting, not computing.
constexpr long waiting_share = 16;

}  // namespace

BlockingPool::BlockingPool(Limits limits)
    : cap_(limits.cap == 0 ? 1 : limits.cap),
      limit_(limits.computing == 0 ? processors() : limits.computing),
      idle_timeout_(limits.idle),
      tick_(std::max(limits.tick, std::chrono::milliseconds(1))),
      watcher_([this] { watch(); }) {}

BlockingPool::~BlockingPool() {
  std::vector<std::move_only_function<void()>> dropped;
  std::vector<std::thread> done;
  {
    std::unique_lock lock(m_);
    stopping_ = true;
    for (auto& [_, site] : sites_) {
      for (auto& q : site.queue) dropped.push_back(std::move(q.run));
      site.queue.clear();
    }
    queued_ = 0;
    for (Worker* w : idle_) w->cv.notify_one();
    watch_cv_.notify_all();
    exited_cv_.wait(lock, [&] { return workers_.empty(); });
    reap_locked(done);
  }
  for (auto& t : done) t.join();
  watcher_.join();
  dropped.clear();
}

void BlockingPool::reap_locked(std::vector<std::thread>& out) {
  for (auto& t : exited_) out.push_back(std::move(t));
  exited_.clear();
}

void BlockingPool::submit(std::move_only_function<void()> task, const void* site) {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(m_);
    if (stopping_) return;  // the task is dropped with this frame
    reap_locked(done);
    auto& queue = sites_[site].queue;
    queue.push_back({std::move(task), Clock::now()});
    ++queued_;
    try {
      dispatch_locked();
    } catch (...) {
      // No thread could be started and none is left to run it.
      if (workers_.empty()) {
        queue.pop_back();
        --queued_;
        throw;
      }
    }
    if (queued_ > 0) watch_cv_.notify_one();
  }
  for (auto& t : done) t.join();
}

// Hands the queued tasks the free places: an idle thread each, or a new one.
void BlockingPool::dispatch_locked() {
  while (queued_ > 0 && computing_locked() + pending_ < limit_ && pending_ < queued_) {
    if (!idle_.empty()) {
      Worker* w = idle_.back();
      idle_.pop_back();
      w->woken = true;
      w->pending = true;
      ++pending_;
      w->cv.notify_one();
      continue;
    }
    if (workers_.size() >= cap_) return;
    auto it = workers_.emplace(workers_.end());
    it->pending = true;
    ++pending_;
    try {
      it->thread = std::thread([this, it] { work(it); });
    } catch (...) {
      --pending_;
      workers_.erase(it);
      throw;
    }
  }
}

// Samples each busy thread's processor time: one that barely used any since
// the last sample is waiting and frees its place; one that computes again
// takes a place again.
void BlockingPool::judge_locked() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  for (Worker& w : workers_) {
    if (!w.busy) continue;
    const auto elapsed = now - w.sampled_at;
    if (elapsed < tick_) continue;
    const auto cpu = cpu_time(w.clock);
    // Only a thread counted as computing is asked for its state: a tick
    // reads at most the limit's count of them.
    bool waits = (cpu - w.sampled_cpu) * waiting_share < elapsed;
    if (waits && !w.waiting) waits = !runnable(w.tid);
    if (waits != w.waiting) {
      w.waiting = waits;
      if (waits)
        ++waiting_;
      else
        --waiting_;
    }
    w.sampled_at = now;
    w.sampled_cpu = cpu;
  }
}

void BlockingPool::watch() {
  std::unique_lock lock(m_);
  while (!stopping_) {
    if (queued_ == 0) {
      watch_cv_.wait(lock, [&] { return stopping_ || queued_ > 0; });
      continue;
    }
    // Work waits for a place: look again after a tick.
    watch_cv_.wait_for(lock, tick_, [&] { return stopping_; });
    if (stopping_) break;
    judge_locked();
    try {
      dispatch_locked();
    } catch (...) {
      // Out of threads for now: the queued work waits for a running one, or
      // for the next tick.
      continue;
    }
  }
}

std::move_only_function<void()> BlockingPool::take_locked(Site** site) {
  const auto now = Clock::now();
  Site* best = nullptr;
  double best_ratio = 0;
  for (auto& [_, s] : sites_) {
    if (s.queue.empty()) continue;
    const double expected = static_cast<double>(std::max(s.expected, Clock::duration(1)).count());
    const double ratio = (static_cast<double>((now - s.queue.front().since).count()) + expected) / expected;
    if (!best || ratio > best_ratio || (ratio == best_ratio && s.queue.front().since < best->queue.front().since)) {
      best = &s;
      best_ratio = ratio;
    }
  }
  auto task = std::move(best->queue.front().run);
  best->queue.pop_front();
  --queued_;
  *site = best;
  return task;
}

bool BlockingPool::runs_this_thread() const { return current_pool == this; }

std::size_t BlockingPool::threads() const {
  std::lock_guard lock(m_);
  return workers_.size();
}

void BlockingPool::work(std::list<Worker>::iterator self) {
  current_pool = this;
  Worker& w = *self;
  const clockid_t clock = own_clock();
  std::unique_lock lock(m_);
  w.clock = clock;
  w.tid = gettid();
  for (;;) {
    if (w.pending) {
      w.pending = false;
      --pending_;
    }
    if (stopping_) break;
    if (queued_ > 0 && computing_locked() < limit_) {
      auto task = take_locked(&w.site);
      w.busy = true;
      ++busy_;
      const auto started = Clock::now();
      w.sampled_at = started.time_since_epoch();
      w.sampled_cpu = cpu_time(clock);
      lock.unlock();
      task();
      task = nullptr;
      const auto ran = Clock::now() - started;
      lock.lock();
      Site& site = *w.site;
      site.expected = site.measured ? (site.expected * 3 + ran) / 4 : ran;
      site.measured = true;
      w.busy = false;
      --busy_;
      if (w.waiting) {
        w.waiting = false;
        --waiting_;
      }
      continue;
    }
    idle_.push_back(&w);
    const bool woke = w.cv.wait_for(lock, idle_timeout_, [&] { return w.woken || stopping_; });
    if (w.woken) {
      w.woken = false;  // the dispatcher took it off the idle list
      continue;
    }
    std::erase(idle_, &w);
    if (stopping_ || !woke) break;
  }
  // Hand our own handle to whoever joins next; a thread cannot join itself.
  exited_.push_back(std::move(w.thread));
  workers_.erase(self);
  exited_cv_.notify_all();
}

}  // namespace runtime::detail

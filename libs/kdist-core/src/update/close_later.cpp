#include "update/close_later.hpp"

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kdist_core::update {
namespace {

// Each last close of a replaced file waits for the disk (on a file system
// mounted with discard, for the discard of its blocks), so several run at
// once: one at a time they fall behind three patch permits, the queue
// fills, and the file tasks close their own again.
constexpr std::size_t kClosers = 8;
constexpr std::size_t kMaxWaiting = 64;

class Closer {
 public:
  static Closer& shared() {
    // Never destroyed, so a close after the process's exit stopped the
    // threads still finds it; the exit joins them.
    static Closer* closer = [] {
      auto* c = new Closer();
      // Only in the process that started the threads, not in a forked child.
      std::atexit([] {
        if (::getpid() == Closer::shared().owner_) Closer::shared().stop();
      });
      return c;
    }();
    return *closer;
  }

  // False when the queue is full, unless `always`, and once stopped.
  bool add(std::vector<platform::UniqueFd>& fds, bool always) {
    {
      std::lock_guard lock(m_);
      if (stopping_ || (!always && waiting_.size() >= kMaxWaiting)) return false;
      waiting_.push_back(std::move(fds));
    }
    cv_.notify_one();
    return true;
  }

  bool wait_idle() {
    std::unique_lock lock(m_);
    const bool any = !waiting_.empty() || closing_ > 0;
    idle_.wait(lock, [this] { return waiting_.empty() && closing_ == 0; });
    return any;
  }

 private:
  Closer() {
    for (std::size_t i = 0; i < kClosers; ++i) threads_.emplace_back([this] { run(); });
  }

  // What is queued is still closed, then the threads end.
  void stop() {
    {
      std::lock_guard lock(m_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }

  void run() {
    for (;;) {
      std::vector<platform::UniqueFd> fds;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return !waiting_.empty() || stopping_; });
        if (waiting_.empty()) return;
        fds = std::move(waiting_.front());
        waiting_.pop_front();
        ++closing_;
      }
      for (auto& fd : fds) fd.reset();
      {
        std::lock_guard lock(m_);
        --closing_;
      }
      idle_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable idle_;
  std::deque<std::vector<platform::UniqueFd>> waiting_;
  std::size_t closing_ = 0;  // batches taken by a closer and not yet closed
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  const pid_t owner_ = ::getpid();
};

}  // namespace

void close_later(platform::UniqueFd fd) {
  if (!fd) return;
  std::vector<platform::UniqueFd> one;
  one.push_back(std::move(fd));
  if (!Closer::shared().add(one, false)) one.clear();
}

void close_later(std::vector<platform::UniqueFd> fds) {
  if (!fds.empty() && !Closer::shared().add(fds, true)) fds.clear();
}

bool wait_for_closes() { return Closer::shared().wait_idle(); }

}  // namespace kdist_core::update

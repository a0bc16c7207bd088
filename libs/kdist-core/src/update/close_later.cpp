#include "update/close_later.hpp"

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kdist_core::update {
namespace {

// Each last close of a replaced file waits for the disk (on a file system
// mounted with discard, for the discard of its blocks), so several run at
// once: one at a time they fall behind three patch permits, the queue
// fills, and the file tasks close their own again.
constexpr std::size_t kClosers = 8;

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

  // False once stopped, and for one descriptor when `max_pending` of them
  // are waiting or being closed already; batches are never refused.
  bool add(std::vector<platform::UniqueFd>& fds, std::optional<std::size_t> max_pending) {
    {
      std::lock_guard lock(m_);
      if (stopping_ || (max_pending && singles_ >= *max_pending)) return false;
      if (max_pending) ++singles_;
      waiting_.push_back(Batch{std::move(fds), max_pending.has_value()});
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
      Batch batch;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return !waiting_.empty() || stopping_; });
        if (waiting_.empty()) return;
        batch = std::move(waiting_.front());
        waiting_.pop_front();
        ++closing_;
      }
      for (auto& fd : batch.fds) fd.reset();
      {
        std::lock_guard lock(m_);
        --closing_;
        if (batch.single) --singles_;
      }
      idle_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable idle_;
  struct Batch {
    std::vector<platform::UniqueFd> fds;
    bool single = false;  // handed over alone, counted in singles_
  };
  std::deque<Batch> waiting_;
  std::size_t closing_ = 0;  // batches taken by a closer and not yet closed
  std::size_t singles_ = 0;  // descriptors handed over alone, waiting or being closed
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  const pid_t owner_ = ::getpid();
};

}  // namespace

void close_later(platform::UniqueFd fd) { close_later(std::move(fd), kMaxPendingCloses); }

void close_later(platform::UniqueFd fd, std::size_t max_pending) {
  if (!fd) return;
  std::vector<platform::UniqueFd> one;
  one.push_back(std::move(fd));
  if (max_pending == 0 || !Closer::shared().add(one, max_pending)) one.clear();
}

void close_later(std::vector<platform::UniqueFd> fds) {
  if (!fds.empty() && !Closer::shared().add(fds, std::nullopt)) fds.clear();
}

bool wait_for_closes() { return Closer::shared().wait_idle(); }

}  // namespace kdist_core::update

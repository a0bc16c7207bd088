#include "update/shared_work.hpp"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "kdist-core/update/updater.hpp"

namespace kdist_core::update {

struct SharedWork::Batch {
  std::function<void(std::size_t)> piece;
  std::size_t max_helpers = kAnyHelpers;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> issued{0};
  // Changed under the pool's lock; read without it only to skip a wake-up.
  std::atomic<std::size_t> helping{0};
  bool queued = true;  // under the pool's lock
  std::condition_variable idle;

  bool has_room() const { return helping.load(std::memory_order_relaxed) < max_helpers; }
  std::size_t waiting() const {
    const std::size_t n = next.load(std::memory_order_relaxed);
    const std::size_t end = issued.load(std::memory_order_acquire);
    return end > n ? end - n : 0;
  }

  // The next available index, or none.
  bool claim(std::size_t& i) {
    i = next.load(std::memory_order_relaxed);
    while (i < issued.load(std::memory_order_acquire)) {
      if (next.compare_exchange_weak(i, i + 1, std::memory_order_acq_rel)) return true;
    }
    return false;
  }
};

namespace {

class Helpers {
 public:
  static Helpers& shared() {
    // Never destroyed, so a batch made after the process's exit stopped the
    // helpers still finds it (its owner then runs every piece); the exit
    // joins them.
    static Helpers* helpers = [] {
      auto* h = new Helpers(default_parallelism());
      // Only in the process that started the threads, not in a forked child.
      std::atexit([] {
        if (::getpid() == Helpers::shared().owner_) Helpers::shared().stop();
      });
      return h;
    }();
    return *helpers;
  }

  bool any() const { return count_ > 0; }

  void enqueue(const std::shared_ptr<SharedWork::Batch>& b) {
    std::lock_guard lock(m_);
    queue_.push_back(b);
  }
  // One helper; each helper that takes a piece while more are left wakes
  // the next (up to the batch's helpers), so the owner makes one wake-up
  // call however many pieces it adds and the helpers join as fast as they
  // can start.
  void wake() { work_.notify_one(); }
  std::mutex& mutex() { return m_; }

  // Takes the batch off the queue so that no helper joins it any more, and
  // waits for those that did.
  void close(SharedWork::Batch& b) {
    std::unique_lock lock(m_);
    if (b.queued) {
      b.queued = false;
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->get() == &b) {
          queue_.erase(it);
          break;
        }
      }
    }
    b.idle.wait(lock, [&b] { return b.helping.load(std::memory_order_relaxed) == 0; });
  }

 private:
  explicit Helpers(unsigned processors) : count_(processors > 1 ? processors - 1 : 0) {
    for (std::size_t i = 0; i < count_; ++i) threads_.emplace_back([this] { run(); });
  }

  // Each helper ends once no batch it could join is left.
  void stop() {
    {
      std::lock_guard lock(m_);
      stopping_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
  }

  std::shared_ptr<SharedWork::Batch> pick() {
    for (const auto& b : queue_) {
      if (b->has_room() && b->waiting() > 0) return b;
    }
    return nullptr;
  }

  void run() {
    std::unique_lock lock(m_);
    for (;;) {
      std::shared_ptr<SharedWork::Batch> b;
      work_.wait(lock, [&] { return (b = pick()) != nullptr || stopping_; });
      if (!b) return;
      b->helping.fetch_add(1, std::memory_order_relaxed);
      lock.unlock();
      for (std::size_t i; b->claim(i);) {
        if (b->waiting() > 0 && b->has_room()) wake();
        b->piece(i);
      }
      lock.lock();
      if (b->helping.fetch_sub(1, std::memory_order_relaxed) == 1) b->idle.notify_all();
    }
  }

  std::size_t count_;
  std::mutex m_;
  std::condition_variable work_;
  std::deque<std::shared_ptr<SharedWork::Batch>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  const pid_t owner_ = ::getpid();
};

}  // namespace

SharedWork::SharedWork(std::function<void(std::size_t)> piece, std::size_t max_helpers)
    : batch_(std::make_shared<Batch>()) {
  batch_->piece = std::move(piece);
  batch_->max_helpers = max_helpers;
  auto& helpers = Helpers::shared();
  if (helpers.any()) {
    helpers.enqueue(batch_);
  } else {
    batch_->queued = false;
  }
}

SharedWork::~SharedWork() { finish(); }

void SharedWork::add(std::size_t count) {
  if (count == 0) return;
  auto& helpers = Helpers::shared();
  bool wake = false;
  {
    // Under the lock, so that a helper deciding to sleep cannot miss it. A
    // batch that has all the helpers it takes needs no call: they take the
    // new pieces themselves.
    std::lock_guard lock(helpers.mutex());
    batch_->issued.fetch_add(count, std::memory_order_acq_rel);
    wake = batch_->queued && batch_->has_room();
  }
  if (wake) helpers.wake();
}

void SharedWork::keep_within(std::size_t backlog) {
  while (batch_->waiting() > backlog && run_one()) {
  }
}

bool SharedWork::run_one() {
  std::size_t i;
  if (!batch_->claim(i)) return false;
  batch_->piece(i);
  return true;
}

void SharedWork::finish() {
  while (run_one()) {
  }
  Helpers::shared().close(*batch_);
}

}  // namespace kdist_core::update

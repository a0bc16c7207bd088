#include "blocking_pool.hpp"

namespace runtime::detail {

namespace {
thread_local const BlockingPool* current_pool = nullptr;
}  // namespace

BlockingPool::BlockingPool(std::size_t cap, std::chrono::milliseconds idle)
    : cap_(cap == 0 ? 1 : cap), idle_timeout_(idle) {}

BlockingPool::~BlockingPool() {
  std::deque<std::move_only_function<void()>> dropped;
  std::vector<std::thread> done;
  {
    std::unique_lock lock(m_);
    stopping_ = true;
    dropped.swap(queue_);
    cv_.notify_all();
    exited_cv_.wait(lock, [&] { return threads_.empty(); });
    reap_locked(done);
  }
  for (auto& t : done) t.join();
  dropped.clear();
}

void BlockingPool::reap_locked(std::vector<std::thread>& out) {
  for (auto& t : exited_) out.push_back(std::move(t));
  exited_.clear();
}

void BlockingPool::submit(std::move_only_function<void()> task) {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(m_);
    if (stopping_) return;  // the task is dropped with this frame
    reap_locked(done);
    queue_.push_back(std::move(task));
    if (queue_.size() > idle_ && threads_.size() < cap_) {
      auto it = threads_.emplace(threads_.end());
      try {
        *it = std::thread([this, it] { work(it); });
      } catch (...) {
        threads_.erase(it);
        if (threads_.empty()) {
          queue_.pop_back();
          throw;
        }
      }
    } else {
      cv_.notify_one();
    }
  }
  for (auto& t : done) t.join();
}

bool BlockingPool::runs_this_thread() const { return current_pool == this; }

std::size_t BlockingPool::threads() const {
  std::lock_guard lock(m_);
  return threads_.size();
}

void BlockingPool::work(std::list<std::thread>::iterator self) {
  current_pool = this;
  std::unique_lock lock(m_);
  for (;;) {
    if (stopping_) break;
    if (queue_.empty()) {
      ++idle_;
      bool woke = cv_.wait_for(lock, idle_timeout_, [&] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (!woke) break;
      continue;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
  // Hand our own handle to whoever joins next; a thread cannot join itself.
  exited_.push_back(std::move(*self));
  threads_.erase(self);
  exited_cv_.notify_all();
}

}  // namespace runtime::detail

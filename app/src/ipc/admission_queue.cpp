/*
 * Passes connections from the accepting thread to one worker through two lanes guarded by a single
 * mutex. The worker empties both lanes under the lock but runs the callback without it, so new
 * connections can queue while a batch is handled.
 */
#include "ipc/admission_queue.hpp"

#include <pthread.h>

#include <utility>

namespace orvane::ipc {

// The thread uses the mutex, lanes and condition variables at once, so worker_ has to stay the
// last member declared.
AdmissionQueue::AdmissionQueue(std::function<void(Batch)> admit, std::size_t max_waiting)
    : admit_(std::move(admit)), max_waiting_(max_waiting), worker_([this] { work(); }) {
  (void)::pthread_setname_np(worker_.native_handle(), "orvane-ipc-admit");
}

AdmissionQueue::~AdmissionQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  room_.notify_all();
  worker_.join();
}

platform::UniqueFd AdmissionQueue::push(platform::UniqueFd connection, bool spoke) {
  platform::UniqueFd pushed_out;
  {
    std::unique_lock lock(mutex_);
    const auto full = [&] { return spoke_.size() + silent_.size() >= max_waiting_; };
    // With a limit of 256, 200 speaking and 56 silent connections are full: the oldest silent one
    // leaves, 255 remain, and the wait below passes at once.
    if (full() && !silent_.empty()) {
      pushed_out = std::move(silent_.front());
      silent_.pop_front();
    }
    room_.wait(lock, [&] { return stopping_ || !full(); });
    if (stopping_) return pushed_out;
    (spoke ? spoke_ : silent_).push_back(std::move(connection));
  }
  wake_.notify_one();
  return pushed_out;
}

void AdmissionQueue::work() {
  for (;;) {
    Batch batch;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !spoke_.empty() || !silent_.empty(); });
      if (stopping_) return;
      for (auto* lane : {&spoke_, &silent_}) {
        for (auto& c : *lane) batch.push_back(std::move(c));
        lane->clear();
      }
    }
    room_.notify_all();
    admit_(std::move(batch));
  }
}

}  // namespace orvane::ipc

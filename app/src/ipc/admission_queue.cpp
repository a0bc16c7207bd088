#include "ipc/admission_queue.hpp"

#include <pthread.h>

#include <utility>

namespace orvane::ipc {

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

void AdmissionQueue::push(platform::UniqueFd connection) {
  {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return stopping_ || waiting_.size() < max_waiting_; });
    if (stopping_) return;
    waiting_.push_back(std::move(connection));
  }
  wake_.notify_one();
}

void AdmissionQueue::work() {
  for (;;) {
    Batch batch;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      for (auto& c : waiting_) batch.push_back(std::move(c));
      waiting_.clear();
    }
    room_.notify_all();
    admit_(std::move(batch));
  }
}

}  // namespace orvane::ipc

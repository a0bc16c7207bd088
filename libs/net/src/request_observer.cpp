/*
 * Keeps one process-wide observer and passes it each request end told here; a new observer
 * replaces the old, and an empty one turns the reports off.
 */
#include "net/request_observer.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace net::http {

namespace {

struct Slot {
  std::mutex mutex;
  std::shared_ptr<const RequestObserver> observer;
};

Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

void observe_requests(RequestObserver observer) {
  auto next = observer ? std::make_shared<const RequestObserver>(std::move(observer)) : nullptr;
  std::lock_guard lock(slot().mutex);
  slot().observer = std::move(next);
}

void tell_request_end(const RequestEnd& end) {
  std::shared_ptr<const RequestObserver> observer;
  {
    // The observer runs on this copy after the lock is released, so it may call observe_requests
    // itself.
    std::lock_guard lock(slot().mutex);
    observer = slot().observer;
  }
  if (observer) (*observer)(end);
}

}  // namespace net::http

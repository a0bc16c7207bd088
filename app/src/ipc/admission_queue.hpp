#pragma once
// Connections of the session channel waiting to be identified. The accept
// thread only queues them; one worker thread takes every waiting connection
// at once, so a burst of connections costs one look at the kernel's tables
// per batch instead of one per connection. When `max_waiting` connections
// wait, the accept thread waits for room and the rest stay in the
// listener's backlog: descriptors stay bounded and nobody is refused for it.
//
//   AdmissionQueue queue([&](AdmissionQueue::Batch batch) { admit(std::move(batch)); }, 256);
//   queue.push(std::move(connection));

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/unique_fd.hpp"

namespace orvane::ipc {

class AdmissionQueue {
 public:
  using Batch = std::vector<platform::UniqueFd>;
  // `admit` runs on the worker thread, with at most `max_waiting` connections.
  AdmissionQueue(std::function<void(Batch)> admit, std::size_t max_waiting);
  AdmissionQueue(const AdmissionQueue&) = delete;
  AdmissionQueue& operator=(const AdmissionQueue&) = delete;
  // Stops the worker after its batch; connections still waiting are closed.
  ~AdmissionQueue();

  // Waits while `max_waiting` connections wait; a connection pushed while
  // the queue stops is closed.
  void push(platform::UniqueFd connection);

 private:
  void work();

  std::function<void(Batch)> admit_;
  const std::size_t max_waiting_;
  std::mutex mutex_;
  std::condition_variable wake_;  // the worker: work or stop
  std::condition_variable room_;  // the accept thread: room or stop
  std::deque<platform::UniqueFd> waiting_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace orvane::ipc

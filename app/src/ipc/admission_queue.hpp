#pragma once
// Connections of the session channel waiting to be identified. The accept
// thread only queues them; one worker thread takes every waiting connection
// at once, so a burst of connections costs one look at the kernel's tables
// per batch instead of one per connection. Connections that have already
// sent something go first. When `max_waiting` connections wait, a silent
// newcomer pushes the oldest silent one out, so a crowd of connections that
// say nothing never keeps the accept thread from a program that spoke;
// when only speaking ones wait, the accept thread waits for room and the
// rest stay in the listener's backlog. Descriptors stay bounded.
//
//   AdmissionQueue queue([&](AdmissionQueue::Batch batch) { admit(std::move(batch)); }, 256);
//   if (auto out = queue.push(std::move(connection), spoke)) refuse(out);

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

  // Queues the connection; answers the silent connection it pushed out,
  // if any. Waits while `max_waiting` connections that spoke wait; a
  // connection pushed while the queue stops is closed.
  platform::UniqueFd push(platform::UniqueFd connection, bool spoke);

 private:
  void work();

  std::function<void(Batch)> admit_;
  const std::size_t max_waiting_;
  std::mutex mutex_;
  std::condition_variable wake_;  // the worker: work or stop
  std::condition_variable room_;  // the accept thread: room or stop
  std::deque<platform::UniqueFd> spoke_, silent_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace orvane::ipc

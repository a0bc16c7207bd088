#pragma once
// Objects that park completion handlers of their own, outside Asio's queues. Such a handler
// and the object it waits on own each other, so the shutdown of the execution context, which
// destroys only what is queued, never reaches them: they are stopped from here instead.

#include <atomic>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

namespace net::detail {

struct Stoppable {
  virtual ~Stoppable() = default;
  // Runs once, at the shutdown of the context, when no thread runs it any more: drops every
  // parked handler unrun (which destroys the tasks suspended on them).
  virtual void stop() = 0;
  // Set on every object of the context before any is stopped: from then on nothing may be
  // posted to the context.
  std::atomic<bool> stopped = false;
};

// Stops `s` at the shutdown of the execution context of `ex`, if it is still alive then.
void stop_at_shutdown(const boost::asio::any_io_executor& ex, const std::shared_ptr<Stoppable>& s);

}  // namespace net::detail

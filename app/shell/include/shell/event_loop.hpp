#pragma once
// The thread every window, dialog and page callback runs on.

#include <functional>

namespace shell {

class EventLoop {
 public:
  virtual ~EventLoop() = default;

  virtual int run() = 0;            // returns the exit code given to exit()
  virtual void exit(int code) = 0;  // from any thread
  // Serves the loop's tasks, after run() has returned too, until `done`
  // holds. `done` is read on the loop between tasks: whatever makes it hold
  // posts a task, or the loop may sleep on.
  virtual void serve_until(const std::function<bool()>& done) = 0;
  virtual void post(std::function<void()> fn) = 0;  // run on the event loop
  virtual bool on_event_loop() const = 0;
  // Restarts the process with its arguments; does not return on success.
  virtual void restart() = 0;
};

}  // namespace shell

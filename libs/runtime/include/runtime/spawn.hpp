#pragma once

#include <exception>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

// Starting tasks that nobody awaits. Asio takes a spawned task's last steps
// after its body has returned: it resumes it once more, clears the
// cancellation slot it was given and then runs its completion. What those
// steps touch (the cancellation signal, whatever the completion announces
// the end to) must outlive them, so here the completion owns it, and the
// task's end is announced from the completion, never from inside the task:
// whoever hears of the end may free what the task used at once.
namespace runtime {

// Runs from a task's completion, once its last step has run, with the
// exception that ended it or null.
using TaskEnd = std::move_only_function<void(std::exception_ptr)>;

// Starts `task` on `executor` (a strand when the task awaits a parallel
// group). Without `on_end`, an exception that ends it is reported on
// standard error.
void spawn_on(boost::asio::any_io_executor executor, boost::asio::awaitable<void> task, TaskEnd on_end = {});

// A task started by spawn_cancellable. Copies refer to the same task; an
// empty one cancels nothing.
class CancellableTask {
 public:
  CancellableTask() = default;
  // Cancels what the task awaits (terminal cancellation), on the task's
  // strand; nothing once it has ended.
  void cancel() const;

  struct State;

 private:
  friend CancellableTask spawn_cancellable(boost::asio::any_io_executor, boost::asio::awaitable<void>, TaskEnd);
  explicit CancellableTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Starts `task` on a new strand of `executor`, cancellable through the
// returned handle. Its cancellation signal is shared by the handle and the
// task's completion, so the owner may drop the handle (and whatever holds
// it) as soon as `on_end` has announced the end.
CancellableTask spawn_cancellable(boost::asio::any_io_executor executor, boost::asio::awaitable<void> task,
                                  TaskEnd on_end = {});

}  // namespace runtime

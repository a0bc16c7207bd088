// Every task of the product that nobody awaits is started here (the spawn
// check keeps it so): its completion owns what the task's last steps touch.
#include "runtime/spawn.hpp"

#include <cstdio>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

namespace asio = boost::asio;

namespace runtime {

struct CancellableTask::State {
  explicit State(const asio::any_io_executor& executor) : strand(asio::make_strand(executor)) {}
  asio::strand<asio::any_io_executor> strand;
  // Both only touched on the strand, once the task is started.
  asio::cancellation_signal signal;
  bool ended = false;
};

namespace {

void report_failure(std::exception_ptr e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "runtime: a spawned task failed: %s\n", ex.what());
  } catch (...) {
    std::fprintf(stderr, "runtime: a spawned task failed\n");
  }
}

TaskEnd or_report(TaskEnd on_end) { return on_end ? std::move(on_end) : TaskEnd(report_failure); }

// A cancelled task must not make Asio 1.81's co_spawn throw from its own last
// co_await (it does when the task never left its first context), which
// would end the process: that check is off once the task has returned. Its
// first co_await is safe: the start is queued on the strand before any
// cancellation can be.
asio::awaitable<void> to_its_end(asio::awaitable<void> task) {
  std::exception_ptr error;
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  co_await asio::this_coro::throw_if_cancelled(false);
  if (error) std::rethrow_exception(error);
}

}  // namespace

void spawn_on(asio::any_io_executor executor, asio::awaitable<void> task, TaskEnd on_end) {
  asio::co_spawn(executor, std::move(task),
                 [end = or_report(std::move(on_end))](std::exception_ptr e) mutable { end(e); });
}

CancellableTask spawn_cancellable(asio::any_io_executor executor, asio::awaitable<void> task, TaskEnd on_end) {
  auto state = std::make_shared<CancellableTask::State>(executor);
  // The completion holds the state, signal and all, until it has run; it
  // runs on the strand (the handler names no executor of its own).
  auto slot = state->signal.slot();
  asio::co_spawn(
      state->strand, to_its_end(std::move(task)),
      asio::bind_cancellation_slot(slot, [state, end = or_report(std::move(on_end))](std::exception_ptr e) mutable {
        state->ended = true;
        end(e);
      }));
  return CancellableTask(std::move(state));
}

void CancellableTask::cancel() const {
  if (!state_) return;
  asio::post(state_->strand, [state = state_] {
    if (!state->ended) state->signal.emit(asio::cancellation_type::terminal);
  });
}

}  // namespace runtime

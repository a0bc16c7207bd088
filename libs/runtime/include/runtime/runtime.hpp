#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace runtime {

// The process's asynchronous runtime: an io_context run by a few worker
// threads, and a blocking pool for work that must not hold a worker
// (hashing, file moves, child processes, credential store). At most about
// one blocking task a processor computes at once; the rest queue. A task
// that waits (a disk, a child, other blocking work) is seen to use no
// processor and gives its place to the next, on a thread of its own, up to
// a large cap; so blocking work that waits for other blocking work, or for
// an hour, never starves the rest, and a burst of CPU-bound work is answered
// in order instead of all at once at the end. A thread ends after it has
// been idle for a while.
class Runtime {
 public:
  struct Options {
    std::size_t worker_threads = 4;
    std::size_t blocking_cap = 512;
    std::chrono::milliseconds blocking_idle = std::chrono::seconds(10);
    // Blocking tasks computing at once; 0: the processors this process may
    // run on.
    std::size_t blocking_computing = 0;
    // How often the pool looks whether its busy threads wait.
    std::chrono::milliseconds blocking_tick = std::chrono::milliseconds(20);
  };

  explicit Runtime(std::size_t worker_threads = 4);
  explicit Runtime(Options options);
  // Asks the dedicated threads to stop and joins them while the workers
  // still run, then stops the workers and joins every thread. Blocking work
  // that has not started is dropped; work that runs is waited for.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor() const;
  // True on one of this runtime's worker threads.
  bool in_worker_thread() const;
  // Threads of the blocking pool right now (busy or idle).
  std::size_t blocking_threads() const;

  // Runs fn on the blocking pool and resumes the caller on its own executor
  // with fn's result; an exception from fn is rethrown here. fn runs to its
  // end: cancellation does not reach it. Work queued behind a full pool
  // starts by response ratio: work from a call site whose work is short
  // passes long work after a short wait.
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F&>> blocking(F fn) {
    using R = std::invoke_result_t<F&>;
    static_assert(!std::is_reference_v<R>, "return a value from blocking work");
    // Each awaitable is made in its own statement: g++ 12 mishandles
    // temporaries that share a full-expression with co_await.
    if constexpr (std::is_void_v<R>) {
      auto run = run_blocking([&fn] { fn(); }, &blocking_site<F>);
      co_await std::move(run);
    } else {
      std::optional<R> out;
      auto run = run_blocking([&fn, &out] { out.emplace(fn()); }, &blocking_site<F>);
      co_await std::move(run);
      co_return std::move(*out);
    }
  }

  // Starts `body` on a thread of its own, for a wait on something outside
  // the launcher that may last the whole run (a game's exit, a process to
  // appear). The runtime's end requests its stop and joins it; the body
  // watches the token. The error is the system's text, or "the runtime is
  // stopping".
  std::expected<void, std::string> start_thread(std::string name, std::move_only_function<void(std::stop_token)> body);
  // Dedicated threads still running.
  std::size_t dedicated_threads() const;

  // Starts a task that nobody awaits, on a strand of its own: the handlers
  // of a parallel group it awaits (`a || b`), its timers and cancellation
  // never run at once on two workers. An exception that ends it is reported
  // on standard error. runtime/spawn.hpp starts tasks on another executor,
  // with a completion of their own, or cancellable.
  void spawn(boost::asio::awaitable<void> task);

  // Runs a coroutine to its end from a thread that is none of this runtime's
  // own (main, tests, a client's reader thread) and returns its result or
  // rethrows. Throws std::logic_error on a worker or a blocking-pool thread.
  template <class T>
  T block_on(boost::asio::awaitable<T> task) {
    if constexpr (std::is_void_v<T>) {
      block_on_void(std::move(task));
    } else {
      std::optional<T> out;
      block_on_void([](boost::asio::awaitable<T> t, std::optional<T>* dst) -> boost::asio::awaitable<void> {
        auto v = co_await std::move(t);
        dst->emplace(std::move(v));
      }(std::move(task), &out));
      return std::move(*out);
    }
  }

 private:
  // One address for each kind of blocking work, named by its function's
  // type: the pool learns how long the work of each takes.
  template <class F>
  static constexpr char blocking_site = 0;
  boost::asio::awaitable<void> run_blocking(std::move_only_function<void()> fn, const void* site);
  void block_on_void(boost::asio::awaitable<void> task);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

namespace detail {
boost::asio::awaitable<void> on_own_strand(boost::asio::awaitable<void> op);
}  // namespace detail

// Awaits `op` run on a new strand of the caller's executor, for a coroutine
// that awaits a parallel group (`a || b`) but may itself run off a strand
// (a command body): the group's handlers then never run at once on two
// workers.
template <class T>
boost::asio::awaitable<T> on_own_strand(boost::asio::awaitable<T> op) {
  if constexpr (std::is_void_v<T>) {
    auto run = detail::on_own_strand(std::move(op));
    co_await std::move(run);
  } else {
    std::optional<T> out;
    auto run =
        detail::on_own_strand([](boost::asio::awaitable<T> t, std::optional<T>* dst) -> boost::asio::awaitable<void> {
          auto v = co_await std::move(t);
          dst->emplace(std::move(v));
        }(std::move(op), &out));
    co_await std::move(run);
    co_return std::move(*out);
  }
}

}  // namespace runtime

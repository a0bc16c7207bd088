// With spawn.cpp, the translation units of this library that include the
// whole of Asio.
#include "runtime/runtime.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "blocking_pool.hpp"
#include "dedicated_threads.hpp"
#include "runtime/cancel.hpp"
#include "runtime/spawn.hpp"

namespace asio = boost::asio;

namespace runtime {

struct Runtime::Impl {
  explicit Impl(const Options& o)
      : io(static_cast<int>(o.worker_threads == 0 ? 1 : o.worker_threads)),
        work(asio::make_work_guard(io)),
        pool({.cap = o.blocking_cap,
              .computing = o.blocking_computing,
              .idle = o.blocking_idle,
              .tick = o.blocking_tick}) {}

  // Declared first so it is destroyed last: pending handlers (and the
  // coroutines they own) go only after every thread has stopped.
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::vector<std::thread> workers;
  detail::BlockingPool pool;
  detail::DedicatedThreads dedicated;

  // block_on callers wait here, so stopping the runtime releases them.
  std::mutex block_m;
  std::condition_variable block_cv;
  bool stopping = false;
};

Runtime::Runtime(std::size_t worker_threads) : Runtime(Options{.worker_threads = worker_threads}) {}

Runtime::Runtime(Options options) : impl_(std::make_unique<Impl>(options)) {
  auto n = options.worker_threads == 0 ? 1 : options.worker_threads;
  for (std::size_t i = 0; i < n; ++i) impl_->workers.emplace_back([this] { impl_->io.run(); });
}

Runtime::~Runtime() {
  // First, while the workers run: a dedicated thread's last steps may await
  // a task (a lock a command holds).
  impl_->dedicated.stop_all();
  {
    std::lock_guard lock(impl_->block_m);
    impl_->stopping = true;
  }
  impl_->block_cv.notify_all();
  impl_->work.reset();
  impl_->io.stop();
  for (auto& t : impl_->workers) t.join();
  // ~Impl: the pool joins its running work, then the io_context destroys
  // what is still queued.
}

asio::any_io_executor Runtime::executor() const { return impl_->io.get_executor(); }

bool Runtime::in_worker_thread() const { return impl_->io.get_executor().running_in_this_thread(); }

std::size_t Runtime::blocking_threads() const { return impl_->pool.threads(); }

std::expected<void, std::string> Runtime::start_thread(std::string name,
                                                       std::move_only_function<void(std::stop_token)> body) {
  return impl_->dedicated.start(std::move(name), std::move(body));
}

std::size_t Runtime::dedicated_threads() const { return impl_->dedicated.running(); }

asio::awaitable<void> Runtime::run_blocking(std::move_only_function<void()> fn, const void* site) {
  std::exception_ptr error;
  auto op = asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [this, &fn, &error, site](auto handler) {
        // The handler owns the suspended coroutine, so `fn` and `error` live
        // until it is posted back.
        impl_->pool.submit(
            [h = std::move(handler), &fn, &error]() mutable {
              try {
                fn();
              } catch (...) {
                error = std::current_exception();
              }
              asio::post(std::move(h));
            },
            site);
      },
      asio::use_awaitable);
  co_await std::move(op);
  if (error) std::rethrow_exception(error);
}

void Runtime::spawn(asio::awaitable<void> task) { spawn_on(asio::make_strand(impl_->io), std::move(task)); }

void Runtime::block_on_void(asio::awaitable<void> task) {
  if (in_worker_thread()) throw std::logic_error("block_on called on a runtime worker thread");
  // A pool thread that waits for the runtime may wait for work queued behind
  // it on the same pool: once every thread waits so, nothing runs again.
  if (impl_->pool.runs_this_thread()) throw std::logic_error("block_on called on the runtime's blocking pool");
  struct Result {
    bool done = false;
    std::exception_ptr error;
  };
  auto result = std::make_shared<Result>();
  Impl* impl = impl_.get();
  asio::co_spawn(impl->io, std::move(task), [result, impl](std::exception_ptr e) {
    std::lock_guard lock(impl->block_m);
    result->done = true;
    result->error = e;
    impl->block_cv.notify_all();
  });
  std::unique_lock lock(impl->block_m);
  impl->block_cv.wait(lock, [&] { return result->done || impl->stopping; });
  if (!result->done) throw std::runtime_error("runtime stopped before the task ended");
  if (result->error) std::rethrow_exception(result->error);
}

namespace detail {

asio::awaitable<void> on_own_strand(asio::awaitable<void> op) {
  auto ex = co_await asio::this_coro::executor;
  auto run = asio::co_spawn(asio::make_strand(ex), std::move(op), asio::use_awaitable);
  co_await std::move(run);
}

namespace {

// Ties a token to the cancellation slot of one spawned operation. Only
// touched on the operation's strand.
struct Link {
  asio::cancellation_signal signal;
  bool active = true;
};

using Strand = asio::strand<asio::any_io_executor>;

// Runs on the strand. The token's callback is registered only once the
// coroutine runs: Asio 1.81's co_spawn throws from its own first and last
// co_await when cancelled there, which would terminate the process.
asio::awaitable<void> guarded(asio::awaitable<void> op, CancelToken token, Strand strand, std::shared_ptr<Link> link) {
  auto reg = token.on_cancel([strand, link] {
    asio::post(strand, [link] {
      if (link->active) link->signal.emit(asio::cancellation_type::terminal);
    });
  });
  std::exception_ptr error;
  try {
    co_await std::move(op);
  } catch (...) {
    error = std::current_exception();
  }
  link->active = false;
  reg.reset();
  co_await asio::this_coro::throw_if_cancelled(false);
  if (error) std::rethrow_exception(error);
}

}  // namespace

asio::awaitable<void> run_cancellable(CancelToken token, asio::awaitable<void> op) {
  token.throw_if_cancelled();
  auto ex = co_await asio::this_coro::executor;
  auto strand = asio::make_strand(ex);
  auto link = std::make_shared<Link>();
  auto slot = link->signal.slot();
  // Only the token cancels here: cancellation of the caller would arrive off
  // the strand.
  auto run = asio::co_spawn(strand, guarded(std::move(op), token, strand, link),
                            asio::bind_cancellation_slot(slot, asio::use_awaitable));
  try {
    co_await std::move(run);
  } catch (const boost::system::system_error& e) {
    if (e.code() == asio::error::operation_aborted && token.is_cancelled()) throw Cancelled();
    throw;
  }
}

}  // namespace detail

}  // namespace runtime

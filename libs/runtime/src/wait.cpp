#include "wait.hpp"

#include <condition_variable>
#include <unordered_map>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/context_as.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

namespace runtime::detail {

bool Waiter::complete(WaitResult r) {
  std::move_only_function<void(WaitResult)> fn;
  {
    std::lock_guard lock(m_);
    if (result_) return false;
    result_ = r;
    fn = std::move(resume_);
  }
  if (fn) fn(r);
  return true;
}

void Waiter::abandon() {
  std::move_only_function<void(WaitResult)> fn;
  {
    std::lock_guard lock(m_);
    fn = std::move(resume_);
  }
}

void Waiter::set_resume(std::move_only_function<void(WaitResult)> fn) {
  std::optional<WaitResult> done;
  {
    std::lock_guard lock(m_);
    if (!result_) {
      resume_ = std::move(fn);
      return;
    }
    done = result_;
  }
  fn(*done);
}

std::optional<WaitResult> Waiter::result() const {
  std::lock_guard lock(m_);
  return result_;
}

namespace {

// Knows the waits suspended on one execution context, so that when the
// context shuts down (the runtime is destroyed) their coroutines are
// destroyed with it, as Asio does for its own pending operations, instead of
// being kept by a clock or semaphore that outlives it.
class WaitRegistry final : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;

  explicit WaitRegistry(asio::execution_context& ctx) : asio::execution_context::service(ctx) {}

  bool add(Waiter* raw, std::weak_ptr<Waiter> w) {
    std::lock_guard lock(m_);
    if (down_) return false;
    waits_[raw] = std::move(w);
    return true;
  }

  void remove(Waiter* raw) {
    std::lock_guard lock(m_);
    waits_.erase(raw);
  }

 private:
  void shutdown() override {
    std::unordered_map<Waiter*, std::weak_ptr<Waiter>> all;
    {
      std::lock_guard lock(m_);
      down_ = true;
      all.swap(waits_);
    }
    for (auto& [raw, weak] : all) {
      if (auto p = weak.lock()) {
        p->abandon();
        p->withdraw();  // leave the owner's queue without resuming anybody
      }
    }
  }

  std::mutex m_;
  bool down_ = false;
  std::unordered_map<Waiter*, std::weak_ptr<Waiter>> waits_;
};

struct Initiate {
  std::shared_ptr<Waiter> waiter;

  template <class Handler>
  void operator()(Handler handler) {
    // The coroutine frame keeps this object until it resumes; hold the
    // waiter only for the call, so the frame does not keep it alive.
    std::shared_ptr<Waiter> w = std::move(waiter);
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([weak = std::weak_ptr<Waiter>(w)](asio::cancellation_type) {
        if (auto p = weak.lock()) p->withdraw();
      });
    }
    auto ex = asio::get_associated_executor(handler);
    auto& registry =
        asio::use_service<WaitRegistry>(asio::query(ex, asio::execution::context_as<asio::execution_context&>));
    if (!registry.add(w.get(), w)) {
      // The context is shutting down: the handler goes to it, which destroys it.
      w->withdraw();
    }
    auto work = asio::prefer(ex, asio::execution::outstanding_work.tracked);
    w->set_resume([h = std::move(handler), work = std::move(work), &registry, raw = w.get()](WaitResult r) mutable {
      registry.remove(raw);
      asio::post(work, [h = std::move(h), r]() mutable { std::move(h)(r); });
    });
  }
};

}  // namespace

asio::awaitable<WaitResult> suspend(std::shared_ptr<Waiter> w, const CancelToken* token) {
  CancelToken::Registration reg;
  if (token) {
    reg = token->on_cancel([weak = std::weak_ptr<Waiter>(w)] {
      if (auto p = weak.lock()) p->withdraw();
    });
  }
  std::weak_ptr<Waiter> weak = w;
  try {
    auto op = asio::async_initiate<const asio::use_awaitable_t<>&, void(WaitResult)>(Initiate{std::move(w)},
                                                                                     asio::use_awaitable);
    auto r = co_await std::move(op);
    co_return r;
  } catch (const boost::system::system_error& e) {
    if (e.code() != asio::error::operation_aborted) throw;
  }
  // The coroutine was cancelled before it could suspend: leave the queue,
  // unless the owner granted the wait in the meantime.
  auto p = weak.lock();
  if (!p) co_return WaitResult::cancelled;
  p->withdraw();
  co_return p->result().value_or(WaitResult::cancelled);
}

WaitResult wait_blocking(const std::shared_ptr<Waiter>& w) {
  struct Slot {
    std::mutex m;
    std::condition_variable cv;
    std::optional<WaitResult> r;
  };
  auto slot = std::make_shared<Slot>();
  w->set_resume([slot](WaitResult r) {
    std::lock_guard lock(slot->m);
    slot->r = r;
    slot->cv.notify_all();
  });
  std::unique_lock lock(slot->m);
  slot->cv.wait(lock, [&] { return slot->r.has_value(); });
  return *slot->r;
}

void throw_unless_granted(WaitResult r) {
  switch (r) {
    case WaitResult::granted: return;
    case WaitResult::cancelled: throw Cancelled();
    case WaitResult::closed: throw Closed();
  }
}

}  // namespace runtime::detail

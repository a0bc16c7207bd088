#include "runtime/cancel.hpp"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "wait.hpp"

namespace runtime {

struct CancelToken::State {
  std::mutex m;
  std::condition_variable cv;
  std::atomic<bool> cancelled{false};
  std::map<std::uint64_t, std::move_only_function<void()>> callbacks;
  std::uint64_t next_id = 1;
  // The callback cancel() is running now, so unregistering can wait for it.
  std::uint64_t running = 0;
  std::thread::id running_on;
  // A child keeps its registration on the parent here.
  Registration parent;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
  State& s = *state_;
  std::unique_lock lock(s.m);
  if (s.cancelled.exchange(true)) return;
  while (!s.callbacks.empty()) {
    auto it = s.callbacks.begin();
    auto id = it->first;
    auto fn = std::move(it->second);
    s.callbacks.erase(it);
    s.running = id;
    s.running_on = std::this_thread::get_id();
    lock.unlock();
    fn();
    fn = nullptr;
    lock.lock();
    s.running = 0;
    s.cv.notify_all();
  }
}

bool CancelToken::is_cancelled() const noexcept { return state_->cancelled.load(std::memory_order_acquire); }

void CancelToken::throw_if_cancelled() const {
  if (is_cancelled()) throw Cancelled();
}

CancelToken::Registration CancelToken::on_cancel(std::move_only_function<void()> fn) const {
  State& s = *state_;
  {
    std::lock_guard lock(s.m);
    if (!s.cancelled.load()) {
      auto id = s.next_id++;
      s.callbacks.emplace(id, std::move(fn));
      return Registration(state_, id);
    }
  }
  fn();
  return {};
}

CancelToken CancelToken::child() const {
  CancelToken c;
  c.state_->parent = on_cancel([weak = std::weak_ptr<State>(c.state_)] {
    if (auto s = weak.lock()) {
      CancelToken t;
      t.state_ = std::move(s);
      t.cancel();
    }
  });
  return c;
}

CancelToken::Registration::Registration(Registration&& o) noexcept
    : state_(std::move(o.state_)), id_(std::exchange(o.id_, 0)) {}

CancelToken::Registration& CancelToken::Registration::operator=(Registration&& o) noexcept {
  if (this != &o) {
    reset();
    state_ = std::move(o.state_);
    id_ = std::exchange(o.id_, 0);
  }
  return *this;
}

CancelToken::Registration::~Registration() { reset(); }

void CancelToken::Registration::reset() {
  auto locked = std::static_pointer_cast<CancelToken::State>(state_.lock());
  state_.reset();
  auto id = std::exchange(id_, 0);
  if (!locked || id == 0) return;
  std::move_only_function<void()> dropped;
  std::unique_lock lock(locked->m);
  if (auto it = locked->callbacks.find(id); it != locked->callbacks.end()) {
    dropped = std::move(it->second);
    locked->callbacks.erase(it);
    lock.unlock();
    return;
  }
  // Running on another thread: wait so the callback never outlives us.
  if (locked->running == id && locked->running_on != std::this_thread::get_id())
    locked->cv.wait(lock, [&] { return locked->running != id; });
}

namespace {

// Takes the token by value: the awaitable may be awaited after the token it
// came from is gone.
boost::asio::awaitable<void> wait_cancelled(CancelToken token) {
  if (token.is_cancelled()) co_return;
  // Only the registered callback owns the waiter; the runtime's shutdown
  // drops a wait that never ends.
  auto w = std::make_shared<detail::Waiter>();
  auto reg = token.on_cancel([w] { w->complete(detail::WaitResult::granted); });
  auto wait = detail::suspend(std::move(w), nullptr);
  auto r = co_await std::move(wait);
  detail::throw_unless_granted(r);
}

}  // namespace

boost::asio::awaitable<void> CancelToken::cancelled() const { return wait_cancelled(*this); }

}  // namespace runtime

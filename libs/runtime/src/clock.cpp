/*
 * Coroutine sleeps and callback alarms wait as nodes in one queue ordered by deadline, which each
 * clock has for itself. SystemClock fires its queue from a thread that sleeps until the earliest
 * deadline, ManualClock from advance. A node leaves the queue once, by firing, withdrawal or the
 * queue's end, and whoever removes it settles its result. The queue's mutex also guards the
 * clock's own state, such as the stop flag or the manual times.
 */
#include "runtime/clock.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>

#include <boost/asio/awaitable.hpp>

#include "runtime/cancel.hpp"
#include "wait.hpp"

namespace runtime {

// The header's declarations name the very type Asio's default gives.
static_assert(std::is_same_v<Awaitable<void>, boost::asio::awaitable<void>>);

namespace detail {

struct TimerNode;

// Sleepers ordered by deadline (then by arrival), shared by both clocks.
class TimerQueue {
 public:
  using Map = std::multimap<Clock::time_point, std::shared_ptr<TimerNode>>;

  ~TimerQueue();
  std::shared_ptr<TimerNode> add(Clock::time_point t);
  void withdraw(TimerNode* n);
  // Wakes every sleeper due at `now`.
  void fire(Clock::time_point now);
  // Call next and size with m held: they take no lock themselves, so a caller can check and then
  // wait on changed without a gap.
  std::optional<Clock::time_point> next() const;
  std::size_t size() const;

  mutable std::mutex m;
  mutable std::condition_variable changed;
  // The time of a manual clock (under m), so that a deadline it has already
  // reached never waits for the next advance.
  std::optional<Clock::time_point> manual_now;

 private:
  Map map_;
};

struct TimerNode : Waiter {
  explicit TimerNode(TimerQueue* q) : queue(q) {}
  void withdraw() override {
    if (queue) queue->withdraw(this);
  }
  TimerQueue* queue;  // null once the clock is gone
  TimerQueue::Map::iterator pos;
  bool queued = false;
};

TimerQueue::~TimerQueue() {
  // The nodes move to a local map so that abandon runs without the mutex. With queue null, a later
  // withdraw, as from an alarm handle that outlives the clock, does nothing.
  Map map;
  {
    std::lock_guard lock(m);
    map.swap(map_);
  }
  for (auto& [t, n] : map) {
    n->queued = false;
    n->queue = nullptr;
    n->abandon();
  }
}

std::shared_ptr<TimerNode> TimerQueue::add(Clock::time_point t) {
  auto node = std::make_shared<TimerNode>(this);
  std::lock_guard lock(m);
  // Null tells the caller not to wait, as the time has come. The system clock leaves manual_now
  // unset and queues even a past deadline, which its thread then fires.
  if (manual_now && t <= *manual_now) return nullptr;
  node->pos = map_.emplace(t, node);
  node->queued = true;
  changed.notify_all();
  return node;
}

void TimerQueue::withdraw(TimerNode* n) {
  // Declared before the lock, so it is destroyed after the unlock: the node stays alive through
  // complete even if the map held the last reference.
  std::shared_ptr<TimerNode> keep;
  std::lock_guard lock(m);
  if (!n->queued) return;
  keep = std::move(n->pos->second);
  map_.erase(n->pos);
  n->queued = false;
  n->complete(WaitResult::cancelled);
  changed.notify_all();
}

void TimerQueue::fire(Clock::time_point now) {
  std::lock_guard lock(m);
  // A deadline equal to now is due, so a 5 s sleep ends on an advance of exactly 5 s.
  while (!map_.empty() && map_.begin()->first <= now) {
    auto node = std::move(map_.begin()->second);
    map_.erase(map_.begin());
    node->queued = false;
    node->complete(WaitResult::granted);
  }
  changed.notify_all();
}

std::optional<Clock::time_point> TimerQueue::next() const {
  if (map_.empty()) return std::nullopt;
  return map_.begin()->first;
}

std::size_t TimerQueue::size() const { return map_.size(); }

boost::asio::awaitable<void> sleep_on(TimerQueue& q, Clock::time_point t, const CancelToken* token) {
  if (token) token->throw_if_cancelled();
  auto node = q.add(t);
  if (!node) co_return;
  auto wait = suspend(std::move(node), token);
  auto r = co_await std::move(wait);
  throw_unless_granted(r);
}

std::shared_ptr<void> alarm_on(TimerQueue& q, Clock::time_point t, std::move_only_function<void()> fn) {
  auto node = q.add(t);
  if (!node) {
    fn();
    return nullptr;
  }
  // Withdrawal completes the node as cancelled, which is ignored here, so dropping the handle
  // early does not run fn.
  node->set_resume([fn = std::move(fn)](WaitResult r) mutable {
    if (r == WaitResult::granted) fn();
  });
  TimerNode* raw = node.get();
  // The deleter owns the node and withdraws it, so the alarm stands only as long as the caller
  // keeps the handle. Once the alarm has fired, the node is no longer queued and withdraw does
  // nothing.
  return std::shared_ptr<void>(raw, [node = std::move(node)](void*) { node->withdraw(); });
}

}  // namespace detail

std::shared_ptr<void> Clock::alarm_at(time_point t, std::move_only_function<void()> fn) {
  return do_alarm_at(t, std::move(fn));
}

// now() is read at the call, so time that passes before the awaitable is awaited counts towards d.
boost::asio::awaitable<void> Clock::sleep_for(duration d) { return do_sleep_until(now() + d, nullptr); }

boost::asio::awaitable<void> Clock::sleep_for(duration d, CancelToken token) {
  return sleep_until(now() + d, std::move(token));
}

boost::asio::awaitable<void> Clock::sleep_until(time_point t) { return do_sleep_until(t, nullptr); }

boost::asio::awaitable<void> Clock::sleep_until(time_point t, CancelToken token) {
  // The token is a parameter of this coroutine, so it lives in its frame.
  auto sleep = do_sleep_until(t, &token);
  co_await std::move(sleep);
}

// The real clock: one thread sleeps until the earliest deadline.
struct SystemClock::Impl {
  detail::TimerQueue queue;
  bool stopping = false;
  std::thread thread;

  void run() {
    std::unique_lock lock(queue.m);
    while (!stopping) {
      auto next = queue.next();
      if (!next) {
        queue.changed.wait(lock);
        continue;
      }
      // A change to the queue ends the wait early. If the deadline has not come, the loop looks up
      // the earliest one anew: asleep until 10 s, it turns to a new sleeper due at 5 s.
      if (queue.changed.wait_until(lock, *next) == std::cv_status::timeout ||
          std::chrono::steady_clock::now() >= *next) {
        // fire locks this same mutex, which is not recursive.
        lock.unlock();
        queue.fire(std::chrono::steady_clock::now());
        lock.lock();
      }
    }
  }
};

SystemClock::SystemClock() : impl_(std::make_unique<Impl>()) {
  impl_->thread = std::thread([this] { impl_->run(); });
}

SystemClock::~SystemClock() {
  {
    // Set under the mutex the thread waits with, so the wake-up cannot fall between its check and
    // its wait. The join must come before impl_ and its queue go.
    std::lock_guard lock(impl_->queue.m);
    impl_->stopping = true;
    impl_->queue.changed.notify_all();
  }
  impl_->thread.join();
}

Clock::time_point SystemClock::now() const { return std::chrono::steady_clock::now(); }
Clock::SystemTime SystemClock::system_now() const { return std::chrono::system_clock::now(); }

SystemClock& SystemClock::instance() {
  static SystemClock clock;
  return clock;
}

boost::asio::awaitable<void> SystemClock::do_sleep_until(time_point t, const CancelToken* token) {
  return detail::sleep_on(impl_->queue, t, token);
}

std::shared_ptr<void> SystemClock::do_alarm_at(time_point t, std::move_only_function<void()> fn) {
  return detail::alarm_on(impl_->queue, t, std::move(fn));
}

struct ManualClock::Impl {
  detail::TimerQueue queue;
  SystemTime system_now;
};

ManualClock::ManualClock(SystemTime start) : impl_(std::make_unique<Impl>()) {
  impl_->queue.manual_now = time_point(std::chrono::hours(24));
  impl_->system_now = start;
}
ManualClock::~ManualClock() = default;

Clock::time_point ManualClock::now() const {
  std::lock_guard lock(impl_->queue.m);
  return *impl_->queue.manual_now;
}

Clock::SystemTime ManualClock::system_now() const {
  std::lock_guard lock(impl_->queue.m);
  return impl_->system_now;
}

void ManualClock::advance(duration d) {
  time_point now;
  {
    std::lock_guard lock(impl_->queue.m);
    *impl_->queue.manual_now += d;
    impl_->system_now += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    now = *impl_->queue.manual_now;
  }
  // The time has already moved under the lock, so a sleeper arriving in between either has a later
  // deadline or is not queued at all.
  impl_->queue.fire(now);
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(impl_->queue.m);
  return impl_->queue.size();
}

// Blocks the thread until at least n sleeps or alarms are queued, so that a following advance
// finds them. Those already due when added are not queued and do not count.
void ManualClock::wait_for_sleepers(std::size_t n) const {
  std::unique_lock lock(impl_->queue.m);
  impl_->queue.changed.wait(lock, [&] { return impl_->queue.size() >= n; });
}

boost::asio::awaitable<void> ManualClock::do_sleep_until(time_point t, const CancelToken* token) {
  return detail::sleep_on(impl_->queue, t, token);
}

std::shared_ptr<void> ManualClock::do_alarm_at(time_point t, std::move_only_function<void()> fn) {
  return detail::alarm_on(impl_->queue, t, std::move(fn));
}

}  // namespace runtime

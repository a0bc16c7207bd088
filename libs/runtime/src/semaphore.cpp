/*
 * Hands out permits in order of arrival: a request takes its permits at once or queues a node, and
 * returned permits go to the head of the queue first. The coroutine, blocking and try forms share
 * one State, whose mutex guards the permit count, the closed flag and the queue. A node leaves the
 * queue once, by a grant, a withdrawal, close or the semaphore's end, and whoever removes it
 * settles its result. A Permit keeps a plain pointer to its semaphore, which must therefore
 * outlive it.
 */
#include "runtime/semaphore.hpp"

#include <list>
#include <mutex>
#include <vector>

#include "runtime/async_mutex.hpp"
#include "wait.hpp"

namespace runtime {

namespace detail {
struct SemaphoreNode;
}
using Node = detail::SemaphoreNode;
using Queue = std::list<std::shared_ptr<Node>>;

struct Semaphore::State {
  mutable std::mutex m;
  std::size_t permits = 0;
  bool closed = false;
  Queue queue;

  // Grants waiters from the head while their whole request fits.
  void grant_locked();
  void withdraw(Node* n);
};

namespace detail {

struct SemaphoreNode : Waiter {
  SemaphoreNode(Semaphore::State* s, std::size_t n) : state(s), count(n) {}
  void withdraw() override {
    if (state) state->withdraw(this);
  }

  Semaphore::State* state;  // null once the semaphore is gone
  std::size_t count;
  Queue::iterator pos;
  bool queued = false;
};

}  // namespace detail

void Semaphore::State::grant_locked() {
  // A head that does not fit holds back those behind it, so small requests cannot starve a large
  // one. With 3 permits and requests for 2, 2 and 1, the first is granted and the last stays
  // queued, though 1 permit is left.
  while (!queue.empty() && queue.front()->count <= permits) {
    auto node = std::move(queue.front());
    queue.pop_front();
    node->queued = false;
    permits -= node->count;
    node->complete(detail::WaitResult::granted);
  }
}

void Semaphore::State::withdraw(Node* n) {
  // Declared before the lock, so the node outlives complete and is let go only after the unlock.
  std::shared_ptr<Node> keep;
  std::lock_guard lock(m);
  // A grant that came first stands, and its permits stay with the waiter.
  if (!n->queued) return;
  keep = std::move(*n->pos);
  queue.erase(n->pos);
  n->queued = false;
  n->complete(detail::WaitResult::cancelled);
  // A large request leaving the head may let the ones behind it through.
  grant_locked();
}

Semaphore::Semaphore(std::size_t permits) : state_(std::make_unique<State>()) { state_->permits = permits; }

Semaphore::~Semaphore() {
  Queue queue;
  {
    std::lock_guard lock(state_->m);
    queue.swap(state_->queue);
  }
  // A node may outlive the semaphore; with state null, its withdraw does not reach the freed
  // State.
  for (auto& n : queue) {
    n->queued = false;
    n->state = nullptr;
    n->abandon();
  }
}

namespace {

// Either takes the permits at once (nullptr) or queues a node to wait on.
std::shared_ptr<Node> enqueue(Semaphore::State& s, std::size_t n, bool& granted) {
  std::lock_guard lock(s.m);
  if (s.closed) throw Closed();
  // Enough free permits are not sufficient: a newcomer must not pass those already queued.
  if (s.queue.empty() && s.permits >= n) {
    s.permits -= n;
    granted = true;
    return nullptr;
  }
  auto node = std::make_shared<Node>(&s, n);
  node->pos = s.queue.insert(s.queue.end(), node);
  node->queued = true;
  return node;
}

}  // namespace

boost::asio::awaitable<Permit> Semaphore::acquire(std::size_t n) {
  bool granted = false;
  auto node = enqueue(*state_, n, granted);
  if (granted) co_return Permit(this, n);
  auto wait = detail::suspend(std::move(node), nullptr);
  auto r = co_await std::move(wait);
  detail::throw_unless_granted(r);
  co_return Permit(this, n);
}

boost::asio::awaitable<Permit> Semaphore::acquire(std::size_t n, CancelToken token) {
  // A token already cancelled throws here, before permits or a place in the queue are taken.
  token.throw_if_cancelled();
  bool granted = false;
  auto node = enqueue(*state_, n, granted);
  if (granted) co_return Permit(this, n);
  auto wait = detail::suspend(std::move(node), &token);
  auto r = co_await std::move(wait);
  detail::throw_unless_granted(r);
  co_return Permit(this, n);
}

Permit Semaphore::acquire_blocking(std::size_t n) {
  bool granted = false;
  auto node = enqueue(*state_, n, granted);
  if (!granted) detail::throw_unless_granted(detail::wait_blocking(node));
  return Permit(this, n);
}

std::optional<Permit> Semaphore::try_acquire(std::size_t n) {
  std::lock_guard lock(state_->m);
  // Fails when others wait, even if enough permits are free, and gives an empty result on a closed
  // semaphore instead of throwing.
  if (state_->closed || !state_->queue.empty() || state_->permits < n) return std::nullopt;
  state_->permits -= n;
  return Permit(this, n);
}

void Semaphore::add_permits(std::size_t n) {
  std::lock_guard lock(state_->m);
  state_->permits += n;
  state_->grant_locked();
}

std::size_t Semaphore::forget_permits(std::size_t n) {
  std::lock_guard lock(state_->m);
  // Takes free permits only and does not wait for those in use: asked for 5 with 3 free, it
  // removes 3 and returns 3.
  auto taken = std::min(n, state_->permits);
  state_->permits -= taken;
  return taken;
}

std::size_t Semaphore::available() const {
  std::lock_guard lock(state_->m);
  return state_->permits;
}

void Semaphore::close() {
  std::lock_guard lock(state_->m);
  // Later acquires throw Closed, while permits still held can be given back as before.
  state_->closed = true;
  while (!state_->queue.empty()) {
    auto node = std::move(state_->queue.front());
    state_->queue.pop_front();
    node->queued = false;
    node->complete(detail::WaitResult::closed);
  }
}

bool Semaphore::is_closed() const {
  std::lock_guard lock(state_->m);
  return state_->closed;
}

std::size_t Semaphore::waiters() const {
  std::lock_guard lock(state_->m);
  return state_->queue.size();
}

Permit::Permit(Permit&& o) noexcept : sem_(std::exchange(o.sem_, nullptr)), count_(std::exchange(o.count_, 0)) {}

Permit& Permit::operator=(Permit&& o) noexcept {
  if (this != &o) {
    // The permits held so far go back first; overwriting them would lose them for good.
    release();
    sem_ = std::exchange(o.sem_, nullptr);
    count_ = std::exchange(o.count_, 0);
  }
  return *this;
}

Permit::~Permit() { release(); }

void Permit::release() noexcept {
  if (sem_ && count_) sem_->add_permits(count_);
  // With the count cleared, a second release, or the destructor after one, gives nothing back.
  count_ = 0;
}

// The mutex is a semaphore of one permit, so it inherits its fairness and
// its cancellation.
boost::asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  auto acquire = sem_.acquire(1);
  auto p = co_await std::move(acquire);
  co_return Guard(std::move(p));
}

boost::asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock(CancelToken token) {
  auto acquire = sem_.acquire(1, token);
  auto p = co_await std::move(acquire);
  co_return Guard(std::move(p));
}

AsyncMutex::Guard AsyncMutex::lock_blocking() { return Guard(sem_.acquire_blocking(1)); }

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  auto p = sem_.try_acquire(1);
  if (!p) return std::nullopt;
  return Guard(std::move(*p));
}

}  // namespace runtime

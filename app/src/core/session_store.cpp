/*
 * Holds the callbacks that follow a session and runs them when a sign-in, a sign-out, a newly
 * stored session or a finished login is reported. Registering appends to a list under one mutex
 * shared by the four lists; reporting copies the list under that mutex and runs the copy, in
 * registration order, after unlocking. An observer added during a round is therefore first called
 * in the next one.
 */
#include "core/session_store.hpp"

#include <mutex>
#include <vector>

namespace orvane::core {

struct SessionStore::Observers {
  LockedStore<std::optional<std::string>> pending_login;
  std::mutex mutex;
  std::vector<SignedIn> signed_in;
  std::vector<SignedOut> signed_out;
  std::vector<SessionStarted> session_started;
  std::vector<LoginFinished> login_finished;
};

// on_session_started and session_started are free functions, so they reach the store's observers
// through this type.
struct SessionStarts {
  static SessionStore::Observers& of(const SessionStore& store) { return *store.observers_; }
};

SessionStore::SessionStore() : observers_(std::make_shared<Observers>()) {}

SessionStore::SessionStore(Session session)
    : LockedStore(std::move(session)), observers_(std::make_shared<Observers>()) {}

LockedStore<std::optional<std::string>>& SessionStore::pending_login() const { return observers_->pending_login; }

void SessionStore::on_signed_in(SignedIn fn) const {
  std::lock_guard lock(observers_->mutex);
  observers_->signed_in.push_back(std::move(fn));
}

void SessionStore::on_signed_out(SignedOut fn) const {
  std::lock_guard lock(observers_->mutex);
  observers_->signed_out.push_back(std::move(fn));
}

// Copied out first, so an observer may register another without deadlock.
void SessionStore::signed_in(const std::optional<std::string>& account) const {
  std::vector<SignedIn> fns;
  {
    std::lock_guard lock(observers_->mutex);
    fns = observers_->signed_in;
  }
  for (const auto& fn : fns) fn(account);
}

void SessionStore::signed_out(std::string_view reason) const {
  std::vector<SignedOut> fns;
  {
    std::lock_guard lock(observers_->mutex);
    fns = observers_->signed_out;
  }
  for (const auto& fn : fns) fn(reason);
}

void on_session_started(const SessionStore& store, SessionStarted fn) {
  auto& observers = SessionStarts::of(store);
  std::lock_guard lock(observers.mutex);
  observers.session_started.push_back(std::move(fn));
}

void SessionStore::on_login_finished(LoginFinished fn) const {
  std::lock_guard lock(observers_->mutex);
  observers_->login_finished.push_back(std::move(fn));
}

// The store is taken by value, so the coroutine frame keeps its own copy while suspended.
boost::asio::awaitable<void> session_started(SessionStore store) {
  std::vector<SessionStarted> fns;
  {
    auto& observers = SessionStarts::of(store);
    std::lock_guard lock(observers.mutex);
    fns = observers.session_started;
  }
  // The lock must be gone before the first co_await: a std::mutex has to be unlocked by the thread
  // that locked it, and a coroutine may resume on another. An exception from one observer ends the
  // loop, so later ones are not called.
  for (const auto& fn : fns) {
    auto observing = fn();
    co_await std::move(observing);
  }
}

void SessionStore::login_finished(bool failed) const {
  std::vector<LoginFinished> fns;
  {
    std::lock_guard lock(observers_->mutex);
    fns = observers_->login_finished;
  }
  for (const auto& fn : fns) fn(failed);
}

}  // namespace orvane::core

#include "core/session_store.hpp"

namespace orvane::core {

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

void SessionStore::on_session_started(SessionStarted fn) const {
  std::lock_guard lock(observers_->mutex);
  observers_->session_started.push_back(std::move(fn));
}

void SessionStore::on_login_finished(LoginFinished fn) const {
  std::lock_guard lock(observers_->mutex);
  observers_->login_finished.push_back(std::move(fn));
}

boost::asio::awaitable<void> SessionStore::session_started() const {
  std::vector<SessionStarted> fns;
  {
    std::lock_guard lock(observers_->mutex);
    fns = observers_->session_started;
  }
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

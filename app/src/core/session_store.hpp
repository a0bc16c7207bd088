#pragma once
// The signed-in session behind the session lock, the sign-in waiting for its
// deep link, and who wants to know when the account changes. Modules that
// react to a sign-in or sign-out register here at setup, so the sign-in code
// never calls them by name.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/locked_store.hpp"
#include "orvane-launcher-core/session.hpp"
#include "runtime/async_mutex.hpp"

namespace orvane::core {

class SessionStore : public LockedStore<orvane_launcher_core::session::Session> {
 public:
  using Session = orvane_launcher_core::session::Session;
  using SignedIn = std::function<void(const std::optional<std::string>& account)>;
  using SignedOut = std::function<void(std::string_view reason)>;
  using SessionStarted = std::function<boost::asio::awaitable<void>()>;
  using LoginFinished = std::function<void(bool failed)>;

  SessionStore() = default;
  explicit SessionStore(Session session) : LockedStore(std::move(session)) {}

  // The login state of the sign-in in flight, if any.
  LockedStore<std::optional<std::string>>& pending_login() const { return observers_->pending_login; }

  void on_signed_in(SignedIn fn) const;
  void on_signed_out(SignedOut fn) const;
  // Called by the sign-in code with the session lock held, before the new
  // session is stored, and after a session ended.
  void signed_in(const std::optional<std::string>& account) const;
  void signed_out(std::string_view reason) const;

  // A sign-in stored its new session: awaited one after another, before the
  // sign-in is reported finished.
  void on_session_started(SessionStarted fn) const;
  boost::asio::awaitable<void> session_started() const;
  // A sign-in attempt was reported finished to the page, `failed` or not.
  void on_login_finished(LoginFinished fn) const;
  void login_finished(bool failed) const;

 private:
  struct Observers {
    LockedStore<std::optional<std::string>> pending_login;
    std::mutex mutex;
    std::vector<SignedIn> signed_in;
    std::vector<SignedOut> signed_out;
    std::vector<SessionStarted> session_started;
    std::vector<LoginFinished> login_finished;
  };
  std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

}  // namespace orvane::core

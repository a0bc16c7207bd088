#pragma once
// The shared state's parts as handles: each holds a shared pointer to its
// part and declares what it offers, without the value's definition or the
// lock's, so a header that only holds or passes them (AppState) stays light.
// Using one takes its own header: core/settings_store.hpp,
// core/installed_store.hpp, core/session_store.hpp, core/endpoints.hpp or
// core/install_control.hpp.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/locked_store.hpp"

namespace boundary {
struct LauncherState;
}
namespace orvane_launcher_core::session {
struct Session;
}
namespace orvane_launcher_core::settings {
struct Settings;
}
namespace kdist_core::cdn {
class BandwidthLimiter;
}
namespace kdist_core::update {
class PauseFlag;
}
namespace orvane::config {
struct ApiConfig;
}

namespace orvane::core {

// The user's settings in force, behind the settings lock.
class SettingsStore : public LockedStore<orvane_launcher_core::settings::Settings> {
 public:
  using LockedStore::LockedStore;
};

// The installed apps and their state, behind the installed-apps lock.
class InstalledStore : public LockedStore<boundary::LauncherState> {
 public:
  using LockedStore::LockedStore;
};

// The signed-in session behind the session lock, the sign-in waiting for its
// deep link, and who wants to know when the account changes. Modules that
// react to a sign-in or sign-out register here at setup, so the sign-in code
// never calls them by name.
class SessionStore : public LockedStore<orvane_launcher_core::session::Session> {
 public:
  using Session = orvane_launcher_core::session::Session;
  using SignedIn = std::function<void(const std::optional<std::string>& account)>;
  using SignedOut = std::function<void(std::string_view reason)>;
  using LoginFinished = std::function<void(bool failed)>;

  SessionStore();
  explicit SessionStore(Session session);

  // The login state of the sign-in in flight, if any.
  LockedStore<std::optional<std::string>>& pending_login() const;

  void on_signed_in(SignedIn fn) const;
  void on_signed_out(SignedOut fn) const;
  // Called by the sign-in code with the session lock held, before the new
  // session is stored, and after a session ended.
  void signed_in(const std::optional<std::string>& account) const;
  void signed_out(std::string_view reason) const;

  // A sign-in attempt was reported finished to the page, `failed` or not.
  void on_login_finished(LoginFinished fn) const;
  void login_finished(bool failed) const;

 private:
  struct Observers;  // core/session_store.cpp
  // The awaited observers of a new session (core/session_store.hpp).
  friend struct SessionStarts;
  std::shared_ptr<Observers> observers_;
};

// The API endpoints in force and the defaults they started from, behind a
// blocking read-write lock held only for short reads and replacements.
class ApiEndpoints {
 public:
  // The defaults are the endpoints in force at start.
  ApiEndpoints();
  explicit ApiEndpoints(config::ApiConfig in_force);
  ApiEndpoints(config::ApiConfig in_force, config::ApiConfig defaults);

  config::ApiConfig get() const;
  std::string base_url() const;
  std::string auth_url() const;
  void replace(config::ApiConfig api) const;
  // What the configuration said before any override.
  const config::ApiConfig& defaults() const;

 private:
  struct Parts;  // core/endpoints.cpp
  std::shared_ptr<Parts> parts_;
};

// The limiter's smallest burst once a cap is set.
inline constexpr std::uint64_t limiter_min_burst = 4'194'304;

// What steers installs as a whole: the user's pause, the pause while a game
// runs, a discard request, the shared download cap, and the one relocation
// allowed at a time.
class InstallControl {
 public:
  InstallControl();

  LockedStore<kdist_core::update::PauseFlag>& pause() const;
  std::atomic<bool>& paused_for_game() const;
  std::atomic<bool>& discard_requested() const;
  // Shared with the download jobs, which keep it for their whole run.
  const std::shared_ptr<kdist_core::cdn::BandwidthLimiter>& limiter() const;
  std::atomic<bool>& relocating() const;
  // The launcher is ending: no install starts unpaused. Read and set under
  // the pause lock.
  std::atomic<bool>& stopping() const;

 private:
  struct Parts;  // core/install_control.cpp
  std::shared_ptr<Parts> parts_;
};

}  // namespace orvane::core

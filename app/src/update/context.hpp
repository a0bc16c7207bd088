#pragma once
// What checking for and installing a game's update reaches: the session and
// the service endpoints (and, for a session the service ended, what signing
// out needs), the settings and installed games, the install control, the
// branch of the configuration, the update and shortcut parts. Each member is
// a handle or lives for the whole run, so a task keeps its own copy.

#include <memory>
#include <string>

#include "auth/context.hpp"
#include "core/endpoints.hpp"
#include "core/event_sink.hpp"
#include "core/install_control.hpp"
#include "core/installed_store.hpp"
#include "core/session_store.hpp"
#include "core/settings_store.hpp"

namespace runtime {
class Runtime;
class Clock;
}  // namespace runtime
namespace orvane_launcher_core::hardware {
class HardwareIdCache;
}
namespace orvane::shortcuts {
struct ShortcutParts;
}

namespace orvane::update {

struct UpdateParts;

struct InstallContext {
  core::SessionStore session;
  core::ApiEndpoints endpoints;
  core::SettingsStore settings;
  core::InstalledStore installed;
  core::InstallControl installs;
  core::EventSink& events;
  runtime::Runtime& runtime;
  runtime::Clock& clock;
  orvane_launcher_core::hardware::HardwareIdCache& hardware;
  // The configuration's branch, for a game with none selected.
  std::string default_branch;
  std::shared_ptr<UpdateParts> update;
  std::shared_ptr<shortcuts::ShortcutParts> shortcuts;

  auth::AuthContext auth() const { return {session, endpoints, events, runtime, clock, hardware}; }
};

}  // namespace orvane::update

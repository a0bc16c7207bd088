#pragma once
// What starting a game reaches: the session, the settings and installed
// games, the install control the exit watcher steers, the runtime, and the
// attached programs with the anti-cheat hand-off list. Each member is a
// handle or lives for the whole run, so a task keeps its own copy.

#include <memory>

#include "core/install_control.hpp"
#include "core/installed_store.hpp"
#include "core/session_store.hpp"
#include "core/settings_store.hpp"
#include "ipc/clients.hpp"

namespace runtime {
class Runtime;
}
namespace orvane::ipc {
class Handoffs;
}

namespace orvane::game {

struct LaunchContext {
  core::SessionStore session;
  core::SettingsStore settings;
  core::InstalledStore installed;
  core::InstallControl installs;
  runtime::Runtime& runtime;
  std::shared_ptr<ipc::Sessions> sessions;
  std::shared_ptr<ipc::Handoffs> handoffs;
};

}  // namespace orvane::game

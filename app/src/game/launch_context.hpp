#pragma once
// What starting a game reaches: the session, the settings and installed
// games, the install control the exit watcher steers, the events of the
// programs it attaches, the runtime, and the local-program side (the attached
// programs, the anti-cheat hand-offs). Each member is a handle or lives for
// the whole run, so a task keeps its own copy.

#include <memory>

#include "core/event_sink.hpp"
#include "core/install_control.hpp"
#include "core/installed_store.hpp"
#include "core/session_store.hpp"
#include "core/settings_store.hpp"

namespace runtime {
class Runtime;
}
namespace orvane::ipc {
struct IpcParts;  // ipc/parts.hpp
}

namespace orvane::game {

struct LaunchParts {
  core::SessionStore session;
  core::SettingsStore settings;
  core::InstalledStore installed;
  core::InstallControl installs;
  core::EventSink& events;
  runtime::Runtime& runtime;
  std::shared_ptr<ipc::IpcParts> ipc;
};

}  // namespace orvane::game

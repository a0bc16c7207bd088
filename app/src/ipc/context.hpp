#pragma once
// What the local-program side reaches of the launcher beyond its own parts:
// the settings, the clock and runtime, the session code's context (for the
// programs' child sessions) and the package side's (for the project
// queries and update notices). Setup builds it once the stores are in
// place; every member is a handle or lives for the whole run.

#include "auth/context.hpp"
#include "core/handles.hpp"
#include "ipc/access_inputs.hpp"
#include "kpm/launcher_parts.hpp"

namespace runtime {
class Clock;
class Runtime;
}  // namespace runtime
namespace orvane {
struct AppState;
}

namespace orvane::ipc {

struct IpcContext {
  core::SettingsStore settings;
  runtime::Clock& clock;
  runtime::Runtime& runtime;
  auth::AuthContext auth;
  kpm::LauncherParts packages;

  AccessInputs access() const { return AccessInputs{settings, clock}; }
};

// Defined beside the command bodies, which hold the whole state.
IpcContext ipc_context(const AppState& state);

}  // namespace orvane::ipc

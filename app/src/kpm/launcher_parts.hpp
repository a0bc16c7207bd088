#pragma once
// What the package and project side uses of the launcher's shared state,
// taken from it when a command or a background task starts. Each member is a
// handle or lives for the whole run, so a task keeps its own copy.

#include <memory>

#include "core/handles.hpp"

namespace runtime {
class Clock;
class Runtime;
}  // namespace runtime
namespace orvane {
struct AppState;
}
namespace orvane::config {
struct AppConfig;
}
namespace orvane::core {
class EventSink;
}

namespace orvane::kpm {

struct KpmParts;

struct LauncherParts {
  core::SessionStore session;
  core::SettingsStore settings;
  core::InstalledStore installed;
  std::shared_ptr<const config::AppConfig> config;
  core::EventSink& events;
  runtime::Runtime& runtime;
  runtime::Clock& clock;
  KpmParts& kpm;
};

// Defined beside the command bodies, which hold the whole state.
LauncherParts launcher_parts(const AppState& state);

}  // namespace orvane::kpm

#pragma once
// The shared application state: created once by the setup hook, handed on
// by reference. Each part has its own lock; the parts background work needs
// are handles, so a task can keep a copy of just the part it uses. The parts a
// module owns are declared in that module, added by setup and held by type
// (core/module_parts.hpp), so this header names no module. It holds the
// shared parts as handles only (core/handles.hpp) and the events as a
// pointer: code that locks or reads a part, or sends an event, includes its
// header (core/event_sink.hpp for the events).

#include <memory>
#include <string_view>

#include "core/handles.hpp"
#include "core/log_target.hpp"
#include "core/module_parts.hpp"
#include "logging/log_reload.hpp"

namespace runtime {
class Clock;
class Runtime;
}
namespace orvane_launcher_core::hardware {
class HardwareIdCache;
}
namespace orvane::config {
struct AppConfig;
}

namespace orvane::core {
class Connectivity;
class EventSink;
}

namespace orvane {

using core::limiter_min_burst;

struct AppState {
  using SettingsRecord = orvane_launcher_core::settings::Settings;

  // `modules` holds what each module keeps for itself; setup adds them
  // (make_app_state). Throws without events.
  AppState(std::shared_ptr<core::EventSink> events, runtime::Runtime& runtime, core::ModuleParts modules);

  core::EventSink& events() const { return *events_; }
  runtime::Runtime& runtime;

  core::SessionStore session;
  // The built-in configuration until setup sets the one read.
  std::shared_ptr<const config::AppConfig> config;
  core::ApiEndpoints api_endpoints;
  core::SettingsStore settings;
  core::InstalledStore installed;
  core::InstallControl installs;
  logging::LogReload log_reload;
  // Installed by setup for the run: every request reports to it, and the
  // parts not handed the state reach it through core/connectivity.hpp.
  std::shared_ptr<core::Connectivity> connectivity;
  // Time and hardware identifiers come from here, so tests can swap them;
  // the system's clock and the process's cache until then.
  runtime::Clock* clock;
  orvane_launcher_core::hardware::HardwareIdCache* hardware;

  // A module's own part, by its type (its header defines it). Throws when
  // setup never added it: a programming error, which the start-up test
  // catches for every listed part (module_part_list.hpp).
  template <class Part>
  Part& part() const {
    return modules_.get<Part>();
  }
  // For background work that outlives the command that started it.
  template <class Part>
  std::shared_ptr<Part> shared_part() const {
    return modules_.shared<Part>();
  }
  // None for a part the run may go without: a test's stand-in, or a
  // module's value a hand-built state leaves out.
  template <class Part>
  std::shared_ptr<Part> find_part() const {
    return modules_.find<Part>();
  }
  // Every part, for the start-up check.
  const core::ModuleParts& modules() const { return modules_; }
  // A test's stand-in of a type the run has none of, added before any task
  // can read the parts. Throws for a type already there.
  template <class Part>
  void add_stand_in(std::shared_ptr<Part> part) {
    modules_.add(std::move(part));
  }

 private:
  std::shared_ptr<core::EventSink> events_;
  core::ModuleParts modules_;
};

}  // namespace orvane

#pragma once
// The shared application state: created once by the setup hook, handed on
// by reference. Each part has its own lock; the parts background work needs
// are handles, so a task can keep a copy of just the part it uses. The parts a
// module owns are declared in that module and built by setup, so this header
// names no module's headers. It holds the shared parts as handles only
// (core/handles.hpp): code that locks or reads a part includes its header.

#include <memory>
#include <string_view>

#include "core/event_sink.hpp"
#include "core/handles.hpp"
#include "core/log_target.hpp"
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
namespace orvane::ipc {
struct IpcParts;  // ipc/parts.hpp
}
namespace orvane::kpm {
struct KpmParts;  // kpm/parts.hpp
}
namespace orvane::steamvr {
struct SteamVrParts;  // steamvr/parts.hpp
}
namespace orvane::shortcuts {
struct ShortcutParts;  // shortcuts/parts.hpp
}
namespace orvane::update {
struct UpdateParts;  // update/parts.hpp
}

namespace orvane {

using core::limiter_min_burst;

struct AppState {
  using SettingsRecord = orvane_launcher_core::settings::Settings;

  // What each module keeps for itself; setup builds them (make_app_state).
  struct ModuleParts {
    std::shared_ptr<ipc::IpcParts> ipc;
    std::shared_ptr<kpm::KpmParts> kpm;
    std::shared_ptr<steamvr::SteamVrParts> steamvr;
    std::shared_ptr<shortcuts::ShortcutParts> shortcuts;
    std::shared_ptr<update::UpdateParts> update;
  };

  // Throws when a part is missing: a state without one is a programming error.
  AppState(std::shared_ptr<core::EventSink> events, runtime::Runtime& runtime, ModuleParts modules);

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
  // Time and hardware identifiers come from here, so tests can swap them;
  // the system's clock and the process's cache until then.
  runtime::Clock* clock;
  orvane_launcher_core::hardware::HardwareIdCache* hardware;

  ipc::IpcParts& ipc() const { return *modules_.ipc; }
  kpm::KpmParts& kpm() const { return *modules_.kpm; }
  steamvr::SteamVrParts& steamvr() const { return *modules_.steamvr; }
  const std::shared_ptr<steamvr::SteamVrParts>& steamvr_shared() const { return modules_.steamvr; }
  const std::shared_ptr<shortcuts::ShortcutParts>& shortcuts_shared() const { return modules_.shortcuts; }
  const std::shared_ptr<update::UpdateParts>& update_shared() const { return modules_.update; }
  // For background work that outlives the command that started it.
  const std::shared_ptr<ipc::IpcParts>& ipc_shared() const { return modules_.ipc; }

 private:
  std::shared_ptr<core::EventSink> events_;
  ModuleParts modules_;
};

}  // namespace orvane

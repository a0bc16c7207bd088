/*
 * Builds the shared state around the events and module parts it is given, with the built-in
 * configuration, system clock and process-wide hardware cache already in place.
 */
#include "core/app_state.hpp"

#include <stdexcept>

#include "core/config.hpp"
#include "core/install_control.hpp"
#include "core/installed_store.hpp"
#include "core/session_store.hpp"
#include "core/settings_store.hpp"
#include "orvane-launcher-core/hardware.hpp"
#include "runtime/clock.hpp"

namespace orvane {

AppState::AppState(std::shared_ptr<core::EventSink> events, runtime::Runtime& rt, core::ModuleParts modules)
    : runtime(rt),
      config(std::make_shared<const config::AppConfig>(config::builtin_config())),
      clock(&runtime::SystemClock::instance()),
      hardware(&orvane_launcher_core::hardware::HardwareIdCache::process()),
      events_(std::move(events)),
      modules_(std::move(modules)) {
  // Tests the member, since the parameter was moved from above; events() later dereferences it
  // unchecked.
  if (!events_) throw std::invalid_argument("the application state needs its events");
}

}  // namespace orvane

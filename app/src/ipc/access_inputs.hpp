#pragma once
// What the access checks read besides their own records: the settings
// (developer mode, the always-allowed projects) and the clock.

#include "core/handles.hpp"

namespace runtime {
class Clock;
}

namespace orvane::ipc {

struct AccessInputs {
  core::SettingsStore settings;
  runtime::Clock& clock;
};

}  // namespace orvane::ipc

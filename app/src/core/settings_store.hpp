#pragma once
// The user's settings in force, behind the settings lock.

#include "core/locked_store.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "runtime/async_mutex.hpp"

namespace orvane::core {

class SettingsStore : public LockedStore<orvane_launcher_core::settings::Settings> {
 public:
  using LockedStore::LockedStore;
};

}  // namespace orvane::core

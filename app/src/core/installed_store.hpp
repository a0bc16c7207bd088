#pragma once
// The installed apps and their state, behind the installed-apps lock.

#include "core/locked_store.hpp"
#include "runtime/async_mutex.hpp"
#include "state/launcher_state.hpp"

namespace orvane::core {

class InstalledStore : public LockedStore<state::LauncherState> {
 public:
  using LockedStore::LockedStore;
};

}  // namespace orvane::core

#pragma once
// The installed-apps store with what locking it and reading the registry
// take.

#include "core/handles.hpp"
#include "runtime/async_mutex.hpp"
#include "state/launcher_state.hpp"

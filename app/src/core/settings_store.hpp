#pragma once
// The settings store with what locking it and reading the settings take.

#include "core/handles.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "runtime/async_mutex.hpp"

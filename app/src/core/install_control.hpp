#pragma once
// The install controls with what pausing and capping installs take.

#include "core/handles.hpp"
#include "kdist-core/cdn/limiter.hpp"
#include "kdist-core/update/pause_flag.hpp"
#include "runtime/async_mutex.hpp"

#pragma once

// The installer: its handle, progress interface and pause switch.
#include "kdist-core/update/pause_flag.hpp"
#include "kdist-core/update/progress.hpp"
#include "kdist-core/update/updater.hpp"

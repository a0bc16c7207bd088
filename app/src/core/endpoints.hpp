#pragma once
// The endpoints handle with the configuration records it hands out.

#include "core/config.hpp"
#include "core/handles.hpp"

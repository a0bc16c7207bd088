#pragma once
// The shared download rate cap; see rate_limiter.hpp.
#include "kdist-core/cdn/rate_limiter.hpp"

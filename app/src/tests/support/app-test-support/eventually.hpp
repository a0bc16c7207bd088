#pragma once
#include "test-support/eventually.hpp"

namespace app_test {
using test_support::eventually;
}  // namespace app_test

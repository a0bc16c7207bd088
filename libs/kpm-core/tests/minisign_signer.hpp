#pragma once

// The shared test signer, under the name these tests use.

#include "test-support/minisign_signer.hpp"

namespace kpm_test {
using namespace test_support::minisign;
}  // namespace kpm_test

#pragma once
// Waits up to a minute for something another thread or process brings about.

#include <chrono>
#include <thread>

namespace test_support {

template <class P>
bool eventually(P pred) {
  for (int i = 0; i < 60000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return pred();
}

}  // namespace test_support

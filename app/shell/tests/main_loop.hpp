#pragma once
// The window tests' wait: serves GLib's main loop until a condition holds.

#include <chrono>
#include <functional>
#include <thread>

#include <glib.h>

namespace shell_test {

// The limit only keeps a broken run from hanging the suite; nothing is timed.
inline bool pump_until(const std::function<bool()>& cond, std::chrono::seconds limit = std::chrono::seconds(90)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace shell_test

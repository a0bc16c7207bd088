#pragma once
// A shared state over a test's runtime whose events go nowhere, for tests of
// one part that need no shell.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_sink.hpp"
#include "setup.hpp"

namespace test_state {

struct QuietEvents final : orvane::core::EventSink {
  void send(std::string_view, std::string) override {}
  void send_to(std::string_view, std::string_view, std::string) override {}
  void notify(std::string, std::optional<std::string>) override {}
  void show_main_window() override {}
  void raise_main_window() override {}
};

inline std::shared_ptr<orvane::AppState> quiet_state(runtime::Runtime& rt) {
  return orvane::make_app_state(std::make_shared<QuietEvents>(), rt);
}

}  // namespace test_state

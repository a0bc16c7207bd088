#pragma once
// An event sink that keeps every event the back end sends, in order, for
// tests that read what the page was told.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/event_sink.hpp"

namespace app_test {

class RecordedEvents final : public orvane::core::EventSink {
 public:
  // The payloads of one event, in the order sent.
  std::vector<std::string> named(std::string_view event) const {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [e, p] : events_)
      if (e == event) out.push_back(p);
    return out;
  }
  std::size_t count(std::string_view event) const { return named(event).size(); }
  // Every event as "NAME PAYLOAD".
  std::vector<std::string> sent() const {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(events_.size());
    for (const auto& [e, p] : events_) {
      std::string line = e;
      line += ' ';
      line += p;
      out.push_back(std::move(line));
    }
    return out;
  }
  void notify(std::string, std::optional<std::string>) override {}
  void show_main_window() override {}
  void raise_main_window() override {}

 protected:
  void send(std::string_view event, std::string payload) override {
    const std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(payload));
  }
  void send_to(std::string_view, std::string_view event, std::string payload) override {
    send(event, std::move(payload));
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace app_test

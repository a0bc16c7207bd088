#pragma once
// Captures events for tests: installs its own stack for its lifetime and puts the
// previous one back afterwards.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logging/logging.hpp"

namespace logging {

struct CapturedEvent {
  Level level;
  std::string target;
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;

  // The formatted value of the first field with this name.
  std::optional<std::string> field(std::string_view name) const;
};

class LogCapture {
 public:
  explicit LogCapture(Filter filter = Filter::level(Level::trace));
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedEvent> events() const;
  // The events with this message.
  std::vector<CapturedEvent> find(std::string_view message) const;
  const LogReload& log_reload() const { return reload_; }

 private:
  struct Shared {
    mutable std::mutex mu;
    std::vector<CapturedEvent> events;
  };
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<void> previous_;
  LogReload reload_;
};

}  // namespace logging

#pragma once
// Desktop notifications.

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace shell {

class Notifications {
 public:
  virtual ~Notifications() = default;

  // Shows a desktop notification; `done` gets the failure when none could
  // be shown (no notification service, for one). Callable from any thread.
  using NotifyDone = std::function<void(std::expected<void, std::string>)>;
  virtual void show_notification(std::string title, std::optional<std::string> body, NotifyDone done) = 0;
  // Fire and forget: a failure is logged, as a warning the first time only.
  virtual void notify(std::string title, std::optional<std::string> body) = 0;
};

}  // namespace shell

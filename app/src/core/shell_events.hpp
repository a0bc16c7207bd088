#pragma once
// The back end's events, notifications and main window, through the shell.

#include <memory>

#include "core/event_sink.hpp"

namespace shell {
class Shell;
}

namespace orvane::core {

class ShellEvents final : public EventSink {
 public:
  explicit ShellEvents(shell::Shell& app) : app_(app) {}
  void notify(std::string title, std::optional<std::string> body) override;
  void show_main_window() override;
  void raise_main_window() override;

 private:
  void send(std::string_view event, std::string payload_json) override;
  void send_to(std::string_view window, std::string_view event, std::string payload_json) override;

  shell::Shell& app_;
};

}  // namespace orvane::core

#pragma once
// The page's commands the back end has taken and not yet answered, counted
// so that the end of a run can wait for them, and closed to new ones once
// that end has begun.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "shell/command_bridge.hpp"
#include "shell/poster.hpp"

namespace orvane {

// The answer of a command that arrives once the run is ending.
inline constexpr std::string_view stopping_text = "the launcher is stopping";

class CommandsInFlight {
 public:
  // `wake` reaches the event loop, where the end of the run waits.
  explicit CommandsInFlight(shell::Poster wake);

  // Counts every request `handler` takes until its responder is answered
  // or dropped unanswered; once closed, answers each new one stopping_text.
  shell::CommandHandler counting(shell::CommandHandler handler);
  // No request is taken from now on.
  void close();
  std::size_t count() const;

 private:
  struct Ticket;
  struct State {
    mutable std::mutex mutex;
    std::size_t count = 0;
    bool closed = false;
    shell::Poster wake;
  };
  std::shared_ptr<State> state_;
};

}  // namespace orvane

#include "commands_in_flight.hpp"

#include <utility>

namespace orvane {

// Held by the deliver function of one counted responder: it goes when the
// answer has been handed on, or with the last copy of an unanswered one.
struct CommandsInFlight::Ticket {
  std::shared_ptr<State> state;
  explicit Ticket(std::shared_ptr<State> s) : state(std::move(s)) {}
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  ~Ticket() {
    shell::Poster wake;
    {
      std::lock_guard lock(state->mutex);
      if (--state->count == 0) wake = state->wake;
    }
    // The waiting loop reads the count between tasks: give it one.
    if (wake) wake([](shell::Shell&) {});
  }
};

CommandsInFlight::CommandsInFlight(shell::Poster wake) : state_(std::make_shared<State>()) {
  state_->wake = std::move(wake);
}

shell::CommandHandler CommandsInFlight::counting(shell::CommandHandler handler) {
  return [state = state_, handler = std::move(handler)](shell::CommandRequest request, shell::Responder responder) {
    std::shared_ptr<Ticket> ticket;
    {
      std::lock_guard lock(state->mutex);
      if (!state->closed) {
        ++state->count;
        ticket = std::make_shared<Ticket>(state);
      }
    }
    if (!ticket) {
      responder.fail(stopping_text);
      return true;
    }
    shell::Responder counted(
        [responder, ticket = std::move(ticket)](shell::CommandReply reply) { responder.answer(std::move(reply)); });
    return handler(std::move(request), std::move(counted));
  };
}

void CommandsInFlight::close() {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
}

std::size_t CommandsInFlight::count() const {
  std::lock_guard lock(state_->mutex);
  return state_->count;
}

}  // namespace orvane

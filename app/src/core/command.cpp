/*
 * Resolves what a running body asks of its call: the call's own state comes first, then the parts
 * setup handed the dispatcher.
 */
#include "core/command.hpp"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "core/app_state.hpp"

namespace orvane {

std::string invalid_args(std::string_view name, std::string_view key, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, name, detail);
}

shell::CommandReply json_reply(std::string json) { return shell::CommandReply::result(std::move(json)); }

// Without a state, `parts` and its runtime pointer must be set.
runtime::Runtime& Call::runtime() const {
  if (state) return state->runtime;
  return *parts->runtime;
}

core::EventSink& Call::events() const {
  if (state) return state->events();
  return parts->state->events();
}

const core::ModuleParts& Call::modules() const {
  if (state) return state->modules();
  // Turns a missing state into an exception rather than a null dereference.
  if (!parts || !parts->state) throw std::logic_error("a command's module part was asked for without a state");
  return parts->state->modules();
}

}  // namespace orvane

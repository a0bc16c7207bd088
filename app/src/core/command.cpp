#include "core/command.hpp"

#include <utility>

#include <fmt/format.h>

#include "core/app_state.hpp"

namespace orvane {

std::string invalid_args(std::string_view name, std::string_view key, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, name, detail);
}

shell::CommandReply json_reply(std::string json) { return shell::CommandReply::result(std::move(json)); }

runtime::Runtime& Call::runtime() const {
  if (state) return state->runtime;
  return *parts->runtime;
}

core::EventSink& Call::events() const {
  if (state) return state->events();
  return parts->state->events();
}

}  // namespace orvane

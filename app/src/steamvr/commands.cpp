#include "steamvr/commands.hpp"

#include "core/app_state.hpp"
#include "steamvr/parts.hpp"

namespace orvane::steamvr {

namespace {

std::optional<shell::CommandReply> restart_steam(Call& call) {
  return reply_of(call.state->steamvr().steam->restart_steam());
}

std::optional<shell::CommandReply> steam_shortcut_status(Call& call) {
  return record_reply(call.state->steamvr().steam->steam_shortcut_status());
}

constexpr CommandBody bodies[] = {
    {"restart_steam", &restart_steam},
    {"steam_shortcut_status", &steam_shortcut_status},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::steamvr

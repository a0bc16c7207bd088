#include "steamvr/commands.hpp"

#include "steamvr/shortcut/coordination.hpp"

namespace orvane::steamvr {

namespace {

std::optional<shell::CommandReply> restart_steam(Call&) {
  return reply_of(shortcut::SteamCoordination::instance().restart_steam());
}

std::optional<shell::CommandReply> steam_shortcut_status(Call&) {
  return record_reply(shortcut::SteamCoordination::instance().steam_shortcut_status());
}

constexpr CommandBody bodies[] = {
    {"restart_steam", &restart_steam},
    {"steam_shortcut_status", &steam_shortcut_status},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::steamvr

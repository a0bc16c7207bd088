#include "ipc/commands.hpp"

#include <exception>

#include "core/app_state.hpp"
#include "ipc/parts.hpp"
#include "boundary/ipc_records.hpp"
#include "boundary/peer_records.hpp"
#include "ipc/access.hpp"
#include "ipc/clients.hpp"
#include "ipc/context.hpp"
#include "ipc/tcp.hpp"
#include "logging/logging.hpp"
#include "orvane-ipc/endpoint.hpp"
#include "orvane-launcher-core/settings.hpp"

namespace orvane::ipc {

IpcContext ipc_context(const AppState& state) {
  return IpcContext{state.settings, *state.clock, state.runtime, auth::AuthContext(state), kpm::launcher_parts(state)};
}

namespace {

std::optional<shell::CommandReply> game_session_attached(Call& call) {
  const bool attached = call.state->ipc().sessions->has_launched_game();
  return json_reply(attached ? "true" : "false");
}

// ---- Peer access: each answers the fresh view, or fails with a text.

AccessState& access_of(Call& call) { return *call.state->ipc().peer_access; }
// Read at each command, as the state holds them then.
AccessInputs inputs_of(Call& call) { return AccessInputs{call.state->settings, *call.state->clock}; }

shell::CommandReply view_reply(Call& call) { return record_reply(access_of(call).list(inputs_of(call))); }

std::optional<shell::CommandReply> list_peer_access(Call& call) { return view_reply(call); }

std::optional<shell::CommandReply> respond_peer_access(Call& call) {
  auto decision = parse_decision(call.get<std::string>("decision"));
  if (!decision) return shell::CommandReply::error_text(decision.error());
  if (auto done = access_of(call).respond(call.app, inputs_of(call), call.get<std::uint64_t>("requestId"), *decision);
      !done)
    return shell::CommandReply::error_text(done.error());
  return view_reply(call);
}

std::optional<shell::CommandReply> revoke_peer_access(Call& call) {
  auto started_at = parse_started_at(call.get<std::string>("startedAt"));
  if (!started_at) return shell::CommandReply::error_text(started_at.error());
  (void)access_of(call).revoke(call.app, ProcessKey{call.get<std::uint32_t>("pid"), *started_at});
  return view_reply(call);
}

std::optional<shell::CommandReply> remove_allowed_project(Call& call) {
  if (auto done = access_of(call).remove_allowed_project(call.app, inputs_of(call), call.get<std::string>("projectPath"));
      !done)
    return shell::CommandReply::error_text(done.error());
  return view_reply(call);
}

// ---- The session channel.

std::optional<shell::CommandReply> set_session_channel(Call& call) {
  AppState& state = *call.state;
  const bool enabled = call.get<bool>("enabled");
  {
    auto s = state.settings.lock_blocking();
    s->session_channel_enabled = enabled;
    if (auto saved = orvane_launcher_core::settings::save(*s); !saved)
      return shell::CommandReply::error_text(saved.error().message());
  }
  LOG_INFO("orvane_launcher::ipc::tcp", "session channel toggled", {{"enabled", enabled}});
  // The body already runs on the blocking pool.
  std::expected<void, std::string> switched;
  try {
    switched = set_enabled_blocking(call.app, state.ipc_shared(), state.events(), enabled);
  } catch (const std::exception& e) {
    switched = std::unexpected(std::string(e.what()));
  }
  if (!switched) return shell::CommandReply::error_text(switched.error());
  return record_reply(state.ipc().session_channel->status(enabled));
}

boost::asio::awaitable<std::optional<shell::CommandReply>> get_session_channel(Call& call) {
  std::shared_ptr<AppState> state = call.state;
  bool enabled = false;
  {
    auto locking = state->settings.lock();
    auto s = co_await std::move(locking);
    enabled = s->session_channel_enabled;
  }
  co_return record_reply(state->ipc().session_channel->status(enabled));
}

constexpr CommandBody bodies[] = {
    {"game_session_attached", &game_session_attached},
    {"get_session_channel", nullptr, &get_session_channel},
    {"list_peer_access", &list_peer_access},
    {"remove_allowed_project", &remove_allowed_project},
    {"respond_peer_access", &respond_peer_access},
    {"revoke_peer_access", &revoke_peer_access},
    {"set_session_channel", &set_session_channel},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::ipc

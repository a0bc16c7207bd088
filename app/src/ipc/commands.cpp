/*
 * Answers the page's commands about local programs: whether a launched game is attached, which
 * programs have access, and whether the session channel is on. Bodies reach the shared parts
 * through the application state in the call. A change to access goes through AccessState first and
 * then answers with a newly built view, so the page needs no second request. Bodies that block on
 * locks run in blocking mode, while get_session_channel is a task and awaits the settings lock
 * instead. The table at the end ties each name to its body, parameters and reply type.
 */
#include "ipc/commands.hpp"

#include <exception>

#include "boundary/ipc_records.hpp"
#include "boundary/peer_records.hpp"
#include "core/app_state.hpp"
#include "core/settings_store.hpp"
#include "ipc/access.hpp"
#include "ipc/clients.hpp"
#include "ipc/context.hpp"
#include "ipc/parts.hpp"
#include "ipc/tcp.hpp"
#include "logging/logging.hpp"
#include "orvane-ipc/endpoint.hpp"
#include "orvane-launcher-core/settings.hpp"

namespace orvane::ipc {

// The clock and runtime are kept as references, so the context must not outlive the objects behind
// them.
IpcContext ipc_context(const AppState& state) {
  return IpcContext{state.settings, *state.clock, state.runtime, auth::AuthContext(state), kpm::launcher_parts(state)};
}

namespace {

// The bare JSON word is the whole reply, matching the bool declared in the table.
Reply game_session_attached(Call& call) {
  const bool attached = call.state->part<ipc::IpcParts>().sessions->has_launched_game();
  return json_reply(attached ? "true" : "false");
}

// ---- Peer access: each answers the fresh view, or fails with a text.

AccessState& access_of(Call& call) { return *call.state->part<ipc::IpcParts>().peer_access; }
// Read at each command, as the state holds them then.
AccessInputs inputs_of(Call& call) { return AccessInputs{call.state->settings, *call.state->clock}; }

shell::CommandReply view_reply(Call& call) { return record_reply(access_of(call).list(inputs_of(call))); }

Reply list_peer_access(Call& call) { return view_reply(call); }

// The text is parsed before the request is touched, so a word such as "Once", with its capital,
// answers an error and leaves the prompt waiting.
Reply respond_peer_access(Call& call, std::uint64_t request_id, std::string decision_text) {
  auto decision = parse_decision(decision_text);
  if (!decision) return shell::CommandReply::error_text(decision.error());
  if (auto done = access_of(call).respond(call.events(), inputs_of(call), request_id, *decision); !done)
    return shell::CommandReply::error_text(done.error());
  return view_reply(call);
}

// As text the start time keeps all 64 bits, whereas a JavaScript number is exact only up to 2^53.
// Together with the pid it names one process instance, so a later process that reuses the pid does
// not lose its grant. Whether a grant was held makes no difference to the reply: the fresh view is
// sent either way.
Reply revoke_peer_access(Call& call, std::uint32_t pid, std::string started_at_text) {
  auto started_at = parse_started_at(started_at_text);
  if (!started_at) return shell::CommandReply::error_text(started_at.error());
  (void)access_of(call).revoke(call.events(), ProcessKey{pid, *started_at});
  return view_reply(call);
}

Reply remove_allowed_project(Call& call, std::string project_path) {
  if (auto done = access_of(call).remove_allowed_project(call.events(), inputs_of(call), project_path); !done)
    return shell::CommandReply::error_text(done.error());
  return view_reply(call);
}

// ---- The session channel.

Reply set_session_channel(Call& call, bool enabled) {
  AppState& state = *call.state;
  {
    // Held across both the change and the save, so no other holder of the lock can alter the
    // settings in between. It is released at the end of the block, and the switch below runs
    // without it.
    auto s = state.settings.lock_blocking();
    s->session_channel_enabled = enabled;
    if (auto saved = orvane_launcher_core::settings::save(*s); !saved)
      return shell::CommandReply::error_text(saved.error().message());
  }
  LOG_INFO("orvane_launcher::ipc::tcp", "session channel toggled", {{"enabled", enabled}});
  // The body already runs on the blocking pool.
  std::expected<void, std::string> switched;
  // An exception becomes an ordinary error text for the page. The setting is already saved by now,
  // so a failed switch does not undo the stored choice.
  try {
    switched = set_enabled_blocking(state.events(), state.shared_part<ipc::IpcParts>(), enabled);
  } catch (const std::exception& e) {
    switched = std::unexpected(std::string(e.what()));
  }
  if (!switched) return shell::CommandReply::error_text(switched.error());
  return record_reply(state.part<ipc::IpcParts>().session_channel->status(enabled));
}

boost::asio::awaitable<Reply> get_session_channel(Call& call) {
  // The coroutine keeps its own reference, so the state stays alive while it waits for the lock,
  // and call is not used after that.
  std::shared_ptr<AppState> state = call.state;
  bool enabled = false;
  {
    // Only the flag leaves this block; the guard is gone before the channel is asked for its
    // status.
    auto locking = state->settings.lock();
    auto s = co_await std::move(locking);
    enabled = s->session_channel_enabled;
  }
  co_return record_reply(state->part<ipc::IpcParts>().session_channel->status(enabled));
}

}  // namespace

std::span<const Command> commands() {
  constexpr unsigned handle_and_state = inject_handle | inject_app_state;
  // Built once, on the first call, and static, so the returned span stays valid after the function
  // returns. The param entries follow the body's own parameters in order and type, as pid and then
  // startedAt do for revoke_peer_access.
  static const Command list[] = {
      command<&game_session_attached>("game_session_attached", Section::local_programs, RunMode::at_once,
                                      handle_and_state)
          .answers<bool>(),
      command<&get_session_channel>("get_session_channel", Section::local_programs, RunMode::task, inject_app_state)
          .answers<boundary::SessionChannelStatus>(),
      command<&list_peer_access>("list_peer_access", Section::local_programs, RunMode::blocking, handle_and_state)
          .answers<boundary::PeerAccessView>(),
      command<&remove_allowed_project>("remove_allowed_project", Section::local_programs, RunMode::blocking,
                                       handle_and_state, param<std::string>("projectPath"))
          .answers<boundary::PeerAccessView>(),
      command<&respond_peer_access>("respond_peer_access", Section::local_programs, RunMode::blocking, handle_and_state,
                                    param<std::uint64_t>("requestId"), param<std::string>("decision"))
          .answers<boundary::PeerAccessView>(),
      command<&revoke_peer_access>("revoke_peer_access", Section::local_programs, RunMode::blocking, handle_and_state,
                                   param<std::uint32_t>("pid"), param<std::string>("startedAt"))
          .answers<boundary::PeerAccessView>(),
      command<&set_session_channel>("set_session_channel", Section::local_programs, RunMode::blocking, handle_and_state,
                                    param<bool>("enabled"))
          .answers<boundary::SessionChannelStatus>(),
  };
  return list;
}

}  // namespace orvane::ipc

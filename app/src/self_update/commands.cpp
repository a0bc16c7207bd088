/*
 * Connects the page's three self-update commands to the module's functions. Each body builds a
 * fresh `UpdaterConfig` from the call and passes it on with the shared `SelfUpdateState`; only
 * applying needs its outcome translated into a reply.
 */
#include "self_update/commands.hpp"

#include "core/app_state.hpp"
#include "ipc/clients.hpp"
#include "ipc/parts.hpp"
#include "self_update/launcher_config.hpp"
#include "self_update/self_update.hpp"
#include "self_update/staged_update.hpp"

namespace orvane::self_update {

namespace {

// Built anew for each command from the running app, so no command depends on a configuration left
// by an earlier one.
UpdaterConfig running_config(const Call& call) {
  return launcher_config(call.app.context(), call.app.process_args(), call.app, call.events(),
                         call.part<SelfUpdateState>().instance, call.runtime());
}

// Not a coroutine itself: the configuration is built during the call, and the result of
// `check_self_update` is passed on as it stands.
auto check_self_update_body(Call& call) {
  return check_self_update(running_config(call), call.part<SelfUpdateState>());
}

auto download_self_update_body(Call& call) {
  return download_self_update(running_config(call), call.part<SelfUpdateState>());
}

boost::asio::awaitable<Reply> apply_self_update_body(Call& call) {
  // The callback owns a share of the sessions, so it can ask about a launched game at whatever
  // point the apply work calls it.
  std::shared_ptr<ipc::Sessions> sessions = call.state->part<ipc::IpcParts>().sessions;
  auto work = apply_self_update(running_config(call), call.part<SelfUpdateState>(),
                                [sessions] { return sessions->has_launched_game(); });
  auto outcome = co_await std::move(work);
  if (!outcome) co_return shell::CommandReply::error_text(outcome.error().text);
  // The installer runs and the launcher is ending: the page's call ends with it.
  if (*outcome == ApplyOutcome::installer_started) co_return std::nullopt;
  // Reached for every successful outcome except a started installer; the command has no value to
  // give, so the page gets null.
  co_return json_reply("null");
}

}  // namespace

std::span<const Command> commands() {
  // Static, because the returned span refers to this array and must stay valid after the function
  // ends.
  static const Command list[] = {
      command<&apply_self_update_body>("apply_self_update", Section::app, RunMode::task,
                                       inject_handle | inject_app_state | inject_self_update)
          .answers<void>(),
      command<&check_self_update_body>("check_self_update", Section::app, RunMode::task,
                                       inject_handle | inject_self_update),
      command<&download_self_update_body>("download_self_update", Section::app, RunMode::task,
                                          inject_handle | inject_self_update),
  };
  return list;
}

}  // namespace orvane::self_update

/*
 * Turns the dispatcher's calls into calls of the module's functions and lists them in one table. A
 * handler takes what it needs of the runtime, event sink, config lock and machine parts from its
 * Call, and gives an error reply at the first step that fails. Handlers that change preferences or
 * links build the status last, so the reply shows the state after the change. Others, such as
 * clear and download, only pass arguments on and return the callee's awaitable.
 */
#include "accelerator/commands.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <type_traits>

#include "accelerator/admin_password.hpp"
#include "accelerator/clear.hpp"
#include "accelerator/download.hpp"
#include "accelerator/install.hpp"
#include "accelerator/link_and_notify.hpp"
#include "accelerator/machine.hpp"
#include "accelerator/open.hpp"
#include "accelerator/parts.hpp"
#include "accelerator/prefs.hpp"
#include "accelerator/service.hpp"
#include "accelerator/status.hpp"
#include "accelerator/unlink_job.hpp"
#include "boundary/accelerator_records.hpp"
#include "core/app_state.hpp"
#include "core/event_sink.hpp"
#include "kpm/parts.hpp"
#include "runtime/runtime.hpp"

// These specialisations have to stand before the table in commands(), whose param<> entries name
// the same types.
template <>
struct orvane::ParamKind<boundary::accelerator::ClearRequest> {
  static constexpr std::string_view text = "ClearRequest";
};
template <>
struct orvane::ParamKind<boundary::accelerator::InstallRequest> {
  static constexpr std::string_view text = "InstallRequest";
};
template <>
struct orvane::ParamKind<boundary::accelerator::PrefsUpdate> {
  static constexpr std::string_view text = "AcceleratorPrefsUpdate";
};

namespace orvane::accelerator {

namespace {

namespace ba = boundary::accelerator;

shell::CommandReply error_reply(std::string text) { return shell::CommandReply::error_text(std::move(text)); }

kpm::ConfigLock config_lock_of(const Call& call) { return call.state->part<kpm::KpmParts>().config_lock; }
AcceleratorParts parts_of(const Call& call) { return call.part<AcceleratorParts>(); }

// The last step of handlers that answer with a status. It takes no Call, only what status needs,
// and leaves both success and error to reply_of.
boost::asio::awaitable<Reply> answer_status(runtime::Runtime& rt, AcceleratorParts parts, bool light) {
  auto building = status(rt, light, std::move(parts));
  auto built = co_await std::move(building);
  co_return reply_of(built);
}

// Joins a sweep's lists to a full status in one record. If the status fails, the reply is that
// error and the lists are dropped, though the linking or unlinking itself has been done.
boost::asio::awaitable<Reply> answer_link_result(runtime::Runtime& rt, AcceleratorParts parts, SweepReport report) {
  auto building = status(rt, false, std::move(parts));
  auto view = co_await std::move(building);
  if (!view) co_return error_reply(std::move(view.error()));
  ba::AcceleratorLinkResult result{std::move(report.linked), std::move(report.unlinked), std::move(report.skipped),
                                   std::move(report.errors), std::move(*view)};
  co_return record_reply(result);
}

// Not a coroutine: everything is read from the Call before the awaitable is returned. An omitted
// light means false, the full status.
auto accelerator_status(Call& call, std::optional<bool> light) {
  return answer_status(call.runtime(), parts_of(call), light.value_or(false));
}

// The order matters: the preferences are stored first so that the sweep over all projects acts on
// them, and the status comes last to show both. A failed sweep gives an error reply, but nothing
// here takes the stored preferences back.
boost::asio::awaitable<Reply> accelerator_set_prefs(Call& call, ba::PrefsUpdate update) {
  runtime::Runtime* rt = &call.runtime();
  auto applying = on_pool(*rt, [lock = config_lock_of(call), update] { return apply_prefs(lock, update); });
  auto applied = co_await std::move(applying);
  if (!applied) co_return error_reply(std::move(applied.error()));
  auto sweeping = link_and_notify(call.events(), *rt, config_lock_of(call), std::nullopt);
  auto swept = co_await std::move(sweeping);
  if (!swept) co_return error_reply(std::move(swept.error()));
  auto answering = answer_status(*rt, parts_of(call), false);
  auto reply = co_await std::move(answering);
  co_return reply;
}

boost::asio::awaitable<Reply> accelerator_accept_terms(Call& call, bool accepted) {
  runtime::Runtime* rt = &call.runtime();
  // Passes false on as well as true; no sweep follows, unlike in accelerator_set_prefs.
  auto recording = on_pool(*rt, [lock = config_lock_of(call), accepted] { return set_terms_accepted(lock, accepted); });
  auto recorded = co_await std::move(recording);
  if (!recorded) co_return error_reply(std::move(recorded.error()));
  auto answering = answer_status(*rt, parts_of(call), false);
  auto reply = co_await std::move(answering);
  co_return reply;
}

boost::asio::awaitable<Reply> accelerator_link(Call& call, std::optional<std::string> path) {
  runtime::Runtime* rt = &call.runtime();
  // Stays empty without a path, which asks for a sweep of all projects instead of one.
  std::optional<std::filesystem::path> project;
  if (path) project = std::filesystem::path(*path);
  auto sweeping = link_and_notify(call.events(), *rt, config_lock_of(call), project);
  auto swept = co_await std::move(sweeping);
  if (!swept) co_return error_reply(std::move(swept.error()));
  auto answering = answer_link_result(*rt, parts_of(call), std::move(*swept));
  auto reply = co_await std::move(answering);
  co_return reply;
}

boost::asio::awaitable<Reply> accelerator_unlink_project(Call& call, std::string path) {
  runtime::Runtime* rt = &call.runtime();
  auto unlinking = on_pool(*rt, [lock = config_lock_of(call), path] { return unlink_project_blocking(lock, path); });
  auto unlinked = co_await std::move(unlinking);
  if (!unlinked) co_return error_reply(std::move(unlinked.error()));
  // Sent only after a successful unlink, and before the status is built, so a failing status does
  // not hold it back.
  call.events().emit(ba::changed_event);
  // Only the unlinked list is filled; the other lists stay empty, and the reply has the same shape
  // as accelerator_link's.
  SweepReport report;
  report.unlinked = std::move(*unlinked);
  auto answering = answer_link_result(*rt, parts_of(call), std::move(report));
  auto reply = co_await std::move(answering);
  co_return reply;
}

auto accelerator_download(Call& call) {
  return download_command(call.events(), call.runtime(), parts_of(call).machine);
}

auto accelerator_install(Call& call, ba::InstallRequest request) {
  return install(call.events(), call.runtime(), config_lock_of(call), parts_of(call), std::move(request));
}

auto accelerator_service(Call& call, std::string action) {
  return service_command(call.events(), call.runtime(), *call.state->clock, parts_of(call), std::move(action));
}

auto accelerator_clear(Call& call, ba::ClearRequest request) {
  return clear_command(call.events(), call.runtime(), parts_of(call), std::move(request));
}

boost::asio::awaitable<Reply> accelerator_open(Call& call, std::string what) {
  runtime::Runtime* rt = &call.runtime();
  // A full status is built on each call because open_target works from its view.
  auto building = status(*rt, false, parts_of(call));
  auto view = co_await std::move(building);
  if (!view) co_return error_reply(std::move(view.error()));
  auto opened = open_target(call.app, *view, what);
  if (!opened) co_return error_reply(std::move(opened.error()));
  co_return json_reply("null");
}

auto accelerator_admin_password(Call& call) {
  // The written-out return type wraps the optional as a success, so a missing password reaches the
  // caller as none and not as an error.
  return on_pool(call.runtime(),
                 []() -> std::expected<std::optional<std::string>, std::string> { return read_admin_password(); });
}

}  // namespace

std::span<const Command> commands() {
  constexpr auto acc = Section::accelerator;
  constexpr auto task = RunMode::task;
  // In the table, inject_handle goes with handlers that use call.events() or call.app, and
  // inject_app_state with those that reach call.state, through config_lock_of or for the clock.
  // Keep the flags in step when a handler changes.
  constexpr unsigned handle_and_state = inject_handle | inject_app_state;
  // Static because the returned span points into it. Handlers that return a Reply hide their value
  // type, so their entries add answers<>(); typed results, such as accelerator_clear's, go
  // without.
  static const Command list[] = {
      command<&accelerator_accept_terms>("accelerator_accept_terms", acc, task, inject_app_state,
                                         param<bool>("accepted"))
          .answers<ba::AcceleratorStatus>(),
      command<&accelerator_admin_password>("accelerator_admin_password", acc, task, 0),
      command<&accelerator_clear>("accelerator_clear", acc, task, inject_handle, param<ba::ClearRequest>("request")),
      command<&accelerator_download>("accelerator_download", acc, task, inject_handle),
      command<&accelerator_install>("accelerator_install", acc, task, handle_and_state,
                                    param<ba::InstallRequest>("request")),
      command<&accelerator_link>("accelerator_link", acc, task, handle_and_state,
                                 param<std::optional<std::string>>("path"))
          .answers<ba::AcceleratorLinkResult>(),
      command<&accelerator_open>("accelerator_open", acc, task, inject_handle, param<std::string>("what"))
          .answers<void>(),
      command<&accelerator_service>("accelerator_service", acc, task, handle_and_state, param<std::string>("action")),
      command<&accelerator_set_prefs>("accelerator_set_prefs", acc, task, handle_and_state,
                                      param<ba::PrefsUpdate>("update"))
          .answers<ba::AcceleratorStatus>(),
      command<&accelerator_status>("accelerator_status", acc, task, 0, param<std::optional<bool>>("light"))
          .answers<ba::AcceleratorStatus>(),
      command<&accelerator_unlink_project>("accelerator_unlink_project", acc, task, handle_and_state,
                                           param<std::string>("path"))
          .answers<ba::AcceleratorLinkResult>(),
  };
  return list;
}

}  // namespace orvane::accelerator

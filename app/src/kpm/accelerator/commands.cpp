/*
 * Answers the accelerator commands, which a table at the end maps from name to coroutine. Each
 * coroutine takes its arguments from the Call, awaits a helper or a job on the pool, and turns the
 * result or the error text into a reply. Commands that change preferences or links pass on the
 * config lock. Several end by building a full status, so the caller sees the state after its
 * change without asking again.
 */
#include "kpm/accelerator/commands.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <type_traits>

#include "boundary/accelerator_records.hpp"
#include "core/app_state.hpp"
#include "kpm/accelerator/admin_password.hpp"
#include "kpm/accelerator/clear.hpp"
#include "kpm/accelerator/download.hpp"
#include "kpm/accelerator/install.hpp"
#include "kpm/accelerator/link_and_notify.hpp"
#include "kpm/accelerator/machine.hpp"
#include "kpm/accelerator/open.hpp"
#include "kpm/accelerator/parts.hpp"
#include "kpm/accelerator/prefs.hpp"
#include "kpm/accelerator/service.hpp"
#include "kpm/accelerator/status.hpp"
#include "kpm/accelerator/unlink_job.hpp"
#include "kpm/parts.hpp"
#include "runtime/runtime.hpp"

namespace orvane::kpm::accelerator {

namespace {

namespace ba = boundary::accelerator;
using Reply = std::optional<shell::CommandReply>;

shell::CommandReply error_reply(std::string text) { return shell::CommandReply::error_text(std::move(text)); }

// Handed over by value, so a pool job can hold it in its own capture instead of reaching back into
// the call.
ConfigLock config_lock_of(const Call& call) { return call.state->kpm().config_lock; }
// What setup registered; a back end built without setup gets the real
// machine, with a version cache of the call's own.
AcceleratorParts parts_of(const Call& call) {
  // The registered parts are copied out, so a command can move its parts into a helper without
  // touching the registered ones.
  if (auto registered = call.app.state<AcceleratorParts>()) return *registered;
  return AcceleratorParts::real();
}

// Shared ending of the commands that reply with a status alone. The light flag is passed through
// to status, and reply_of handles both outcomes.
boost::asio::awaitable<Reply> answer_status(runtime::Runtime& rt, AcceleratorParts parts, bool light) {
  auto building = status(rt, light, std::move(parts));
  auto built = co_await std::move(building);
  co_return reply_of(built);
}

// Shared ending of the link and unlink commands: joins what the sweep did with a full status. The
// sweep is over by now, so an error reply from here means that the status failed, not that the
// links were left alone.
boost::asio::awaitable<Reply> answer_link_result(runtime::Runtime& rt, AcceleratorParts parts, SweepReport report) {
  auto building = status(rt, false, std::move(parts));
  auto view = co_await std::move(building);
  if (!view) co_return error_reply(std::move(view.error()));
  // Filled by position, so the order must match the record's fields: linked, unlinked, skipped,
  // errors, then the status.
  ba::AcceleratorLinkResult result{std::move(report.linked), std::move(report.unlinked), std::move(report.skipped),
                                   std::move(report.errors), std::move(*view)};
  co_return record_reply(result);
}

// The one command that lets the caller choose a light status; the others ask for the full one.
boost::asio::awaitable<Reply> accelerator_status(Call& call) {
  runtime::Runtime* rt = &call.runtime();
  auto answering = answer_status(*rt, parts_of(call), call.get<bool>("light"));
  auto reply = co_await std::move(answering);
  co_return reply;
}

// Three steps in a fixed order: store the preferences, sweep with them, then report. Each step
// returns early on error, so when the sweep fails the preferences are already stored.
boost::asio::awaitable<Reply> accelerator_set_prefs(Call& call) {
  runtime::Runtime* rt = &call.runtime();
  const auto update = call.get<ba::PrefsUpdate>("update");
  // The job owns copies of the lock and the update, so it does not depend on this coroutine's
  // locals.
  auto applying = on_pool(*rt, [lock = config_lock_of(call), update] { return apply_prefs(lock, update); });
  auto applied = co_await std::move(applying);
  if (!applied) co_return error_reply(std::move(applied.error()));
  // Passes no project, as accelerator_link does when it is called without a path.
  auto sweeping = link_and_notify(call.app, *rt, config_lock_of(call), std::nullopt);
  auto swept = co_await std::move(sweeping);
  if (!swept) co_return error_reply(std::move(swept.error()));
  auto answering = answer_status(*rt, parts_of(call), false);
  auto reply = co_await std::move(answering);
  co_return reply;
}

// Stores the answer either way, so false withdraws an earlier acceptance. No sweep follows, only a
// fresh status.
boost::asio::awaitable<Reply> accelerator_accept_terms(Call& call) {
  runtime::Runtime* rt = &call.runtime();
  const bool accepted = call.get<bool>("accepted");
  auto recording = on_pool(*rt, [lock = config_lock_of(call), accepted] { return set_terms_accepted(lock, accepted); });
  auto recorded = co_await std::move(recording);
  if (!recorded) co_return error_reply(std::move(recorded.error()));
  auto answering = answer_status(*rt, parts_of(call), false);
  auto reply = co_await std::move(answering);
  co_return reply;
}

boost::asio::awaitable<Reply> accelerator_link(Call& call) {
  runtime::Runtime* rt = &call.runtime();
  std::optional<std::filesystem::path> project;
  // Without a path the optional stays empty, and the sweep is not narrowed to one project.
  if (auto path = call.opt_text("path")) project = std::filesystem::path(*path);
  auto sweeping = link_and_notify(call.app, *rt, config_lock_of(call), project);
  auto swept = co_await std::move(sweeping);
  if (!swept) co_return error_reply(std::move(swept.error()));
  auto answering = answer_link_result(*rt, parts_of(call), std::move(*swept));
  auto reply = co_await std::move(answering);
  co_return reply;
}

boost::asio::awaitable<Reply> accelerator_unlink_project(Call& call) {
  runtime::Runtime* rt = &call.runtime();
  const std::string path = call.get<std::string>("path");
  auto unlinking = on_pool(*rt, [lock = config_lock_of(call), path] { return unlink_project_blocking(lock, path); });
  auto unlinked = co_await std::move(unlinking);
  if (!unlinked) co_return error_reply(std::move(unlinked.error()));
  // Sent only once the unlink has succeeded, and before the status is built, so listeners hear of
  // the change even if the status then fails.
  call.app.emit(ba::changed_event);
  // Only the unlinked list is filled. The other lists stay empty, which gives the reply the same
  // shape as that of accelerator_link.
  SweepReport report;
  report.unlinked = std::move(*unlinked);
  auto answering = answer_link_result(*rt, parts_of(call), std::move(report));
  auto reply = co_await std::move(answering);
  co_return reply;
}

boost::asio::awaitable<Reply> accelerator_download(Call& call) {
  runtime::Runtime* rt = &call.runtime();
  // Downloading needs just the machine part, not the whole set.
  auto downloading = download_command(call.app, *rt, parts_of(call).machine);
  auto downloaded = co_await std::move(downloading);
  co_return reply_of(downloaded);
}

boost::asio::awaitable<Reply> accelerator_install(Call& call) {
  runtime::Runtime* rt = &call.runtime();
  auto installing = install(call.app, *rt, config_lock_of(call), parts_of(call), call.get<ba::InstallRequest>("request"));
  auto installed = co_await std::move(installing);
  co_return reply_of(installed);
}

boost::asio::awaitable<Reply> accelerator_service(Call& call) {
  runtime::Runtime* rt = &call.runtime();
  // The clock comes from the application state, so a test can put its own in place of real time.
  auto acting = service_command(call.app, *rt, *call.state->clock, parts_of(call), call.get<std::string>("action"));
  auto acted = co_await std::move(acting);
  co_return reply_of(acted);
}

boost::asio::awaitable<Reply> accelerator_clear(Call& call) {
  runtime::Runtime* rt = &call.runtime();
  auto clearing = clear_command(call.app, *rt, parts_of(call), call.get<ba::ClearRequest>("request"));
  auto cleared = co_await std::move(clearing);
  co_return reply_of(cleared);
}

boost::asio::awaitable<Reply> accelerator_open(Call& call) {
  runtime::Runtime* rt = &call.runtime();
  // The full status comes first because open_target works from that view. If it cannot be built,
  // nothing is opened.
  auto building = status(*rt, false, parts_of(call));
  auto view = co_await std::move(building);
  if (!view) co_return error_reply(std::move(view.error()));
  auto opened = open_target(call.app, *view, call.get<std::string>("what"));
  if (!opened) co_return error_reply(std::move(opened.error()));
  // Success carries no data, so the reply is a plain JSON null.
  co_return json_reply("null");
}

boost::asio::awaitable<Reply> accelerator_admin_password(Call& call) {
  runtime::Runtime* rt = &call.runtime();
  // The return type is spelled out so that reply_of can tell three outcomes apart: an error, no
  // password, and a password.
  auto reading = on_pool(*rt, []() -> std::expected<std::optional<std::string>, std::string> {
    return read_admin_password();
  });
  auto read = co_await std::move(reading);
  co_return reply_of(read);
}

// Adding a command means adding its name and coroutine here. The middle column is null throughout,
// as every body here is a coroutine. The entries are kept in name order.
constexpr CommandBody bodies[] = {
    {"accelerator_accept_terms", nullptr, &accelerator_accept_terms},
    {"accelerator_admin_password", nullptr, &accelerator_admin_password},
    {"accelerator_clear", nullptr, &accelerator_clear},
    {"accelerator_download", nullptr, &accelerator_download},
    {"accelerator_install", nullptr, &accelerator_install},
    {"accelerator_link", nullptr, &accelerator_link},
    {"accelerator_open", nullptr, &accelerator_open},
    {"accelerator_service", nullptr, &accelerator_service},
    {"accelerator_set_prefs", nullptr, &accelerator_set_prefs},
    {"accelerator_status", nullptr, &accelerator_status},
    {"accelerator_unlink_project", nullptr, &accelerator_unlink_project},
};

}  // namespace

// The span points at a constant array with static storage, so callers may keep it for as long as
// the program runs.
std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::kpm::accelerator

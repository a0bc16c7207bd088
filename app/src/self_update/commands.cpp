#include "self_update/commands.hpp"

#include "core/app_state.hpp"
#include "ipc/parts.hpp"
#include "self_update/self_update.hpp"
#include "self_update/state.hpp"

namespace orvane::self_update {

namespace {

boost::asio::awaitable<std::optional<shell::CommandReply>> check_self_update_body(Call& call) {
  auto work = check_self_update(call.app, *call.su);
  const boundary::SelfUpdateStatus status = co_await std::move(work);
  co_return record_reply(status);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> download_self_update_body(Call& call) {
  auto work = download_self_update(call.app, *call.su);
  auto status = co_await std::move(work);
  if (!status) co_return shell::CommandReply::error_text(status.error());
  co_return record_reply(*status);
}

boost::asio::awaitable<std::optional<shell::CommandReply>> apply_self_update_body(Call& call) {
  std::shared_ptr<ipc::Sessions> sessions = call.state->ipc().sessions;
  auto work = apply_self_update(call.app, *call.su, [sessions] { return sessions->has_launched_game(); });
  auto outcome = co_await std::move(work);
  if (!outcome) co_return shell::CommandReply::error_text(outcome.error());
  // The installer runs and the launcher is ending: the page's call ends with it.
  if (*outcome == ApplyOutcome::installer_started) co_return std::nullopt;
  co_return json_reply("null");
}

constexpr CommandBody bodies[] = {
    {"apply_self_update", nullptr, &apply_self_update_body},
    {"check_self_update", nullptr, &check_self_update_body},
    {"download_self_update", nullptr, &download_self_update_body},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::self_update

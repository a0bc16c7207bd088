/*
 * Turns a package-update check or a chat target into a notification and hands it to attached
 * clients. The update path is a chain of coroutines: it reads the developer-mode flag, uses it to
 * decide whether the client's project path may be had, computes that project's updates under a
 * deadline, and sends only a non-empty report. The listener hook and the sweep over peers both end
 * in the same single-client routine. The chat path runs synchronously and addresses the clients
 * that the sweep skips.
 */
#include "ipc/notices.hpp"

#include "core/settings_store.hpp"
#include "ipc/clients.hpp"
#include "ipc/deadline.hpp"
#include "ipc/methods.hpp"
#include "ipc/parts.hpp"
#include "kpm/updates.hpp"
#include "logging/logging.hpp"
#include "orvane-ipc/targets.hpp"
#include "records/records.hpp"

namespace orvane::ipc {

namespace {

// Copies the one flag out, so the settings lock is not held across the package query that follows.
boost::asio::awaitable<bool> developer_mode(core::SettingsStore settings_store) {
  auto locking = settings_store.lock();
  auto settings = co_await std::move(locking);
  co_return settings->dev_mode;
}

std::optional<records::Value> updates_params(const kpm::UpdatesReport& report) {
  auto updates = records::to_value(report.updates);
  if (!updates) return std::nullopt;
  records::Object params;
  params.set("projectPath", report.project_path);
  params.set("updates", std::move(*updates));
  return records::Value(std::move(params));
}

}  // namespace

boost::asio::awaitable<void> notify_updates_available(IpcContext context, std::shared_ptr<Sessions> sessions,
                                                      Client client) {
  auto reading = developer_mode(context.settings);
  const bool dev_mode = co_await std::move(reading);
  auto path = peer_project_path(*client, dev_mode);
  if (!path) co_return;
  auto computing = kpm::project_updates(context.packages, *path);
  auto bounded = within_deadline(context.clock, method_deadline, std::move(computing));
  auto report = co_await std::move(bounded);
  // Unwrapped from the outside in: the deadline's result, the query's own result, then the list.
  // Each dereference relies on the check before it.
  if (!report || !*report || (*report)->updates.empty()) co_return;
  auto params = updates_params(**report);
  if (!params) co_return;
  orvane_ipc::Notification notice;
  notice.method = "kpm/updatesAvailable";
  notice.params = std::move(*params);
  // The client is addressed by id after a query that may have run long; when the registry does not
  // take the notice, the success line below is not logged.
  if (!sessions->notify(client->id(), notice)) co_return;
  const std::size_t count = (*report)->updates.size();
  LOG_INFO(methods_log_target, "told a peer about package updates", {{"client", client->id()}, {"count", count}});
}

boost::asio::awaitable<void> notify_updates_if_connected(IpcContext context, std::shared_ptr<Sessions> sessions) {
  for (const Client& client : sessions->clients()) {
    if (!client->peer()) continue;
    // Awaited one at a time, each with its own deadline: at 35 seconds per query, the third peer
    // may wait 70 seconds on the first two.
    auto telling = notify_updates_available(context, sessions, client);
    co_await std::move(telling);
  }
}

boost::asio::awaitable<void> PeerUpdateNotices::updates_changed() {
  auto context = parts_.context();
  if (!context) co_return;
  auto telling = notify_updates_if_connected(*context, parts_.sessions);
  co_await std::move(telling);
}

boost::asio::awaitable<void> notify_updates_task(IpcContext context, std::shared_ptr<Sessions> sessions,
                                                 Client client) {
  auto telling = notify_updates_available(std::move(context), std::move(sessions), std::move(client));
  co_await std::move(telling);
}

std::size_t show_chat_in_game(Sessions& sessions, const orvane_ipc::ChatTarget& target) {
  auto params = records::to_value(target);
  if (!params) return 0;
  orvane_ipc::Notification notice;
  notice.method = "chat/show";
  notice.params = std::move(*params);
  std::size_t delivered = 0;
  // Only deliveries the registry accepted are counted, so 0 also covers having no games attached.
  for (const Client& client : sessions.clients())
    if (!client->peer() && sessions.notify(client->id(), notice)) ++delivered;
  return delivered;
}

}  // namespace orvane::ipc

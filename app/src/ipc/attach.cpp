/*
 * Turns a connected byte channel into a registered client with a reader thread of its own. The
 * registry takes the writing end and the close action; the reader thread feeds frames from the
 * reading end to dispatch_request until the pump returns. A child pipe takes the same path, only
 * without an identity.
 */
#include "ipc/attach.hpp"

#include <fmt/format.h>

#include "boundary/peer_records.hpp"
#include "core/event_sink.hpp"
#include "ipc/methods.hpp"
#include "ipc/notices.hpp"
#include "ipc/parts.hpp"
#include "logging/logging.hpp"
#include "orvane-ipc/session/frames.hpp"
#include "runtime/runtime.hpp"

namespace orvane::ipc {

namespace session = orvane_ipc::session;

std::uint64_t attach_channel(core::EventSink& events, std::shared_ptr<IpcParts> parts, std::string label,
                             std::shared_ptr<const orvane_ipc::identity::PeerIdentity> peer, session::CloseAction close,
                             std::unique_ptr<session::ByteSource> reader, std::unique_ptr<session::ByteSink> writer,
                             session::HangUpCheck hung_up) {
  std::shared_ptr<Sessions> sessions = parts->sessions;
  // Read before peer is moved into the registry call below, after which it can no longer be
  // tested.
  const bool identified = peer != nullptr;
  Client client =
      sessions->attach(std::move(label), std::move(peer), std::move(close), std::move(writer), std::move(hung_up));
  const std::uint64_t id = client->id();
  if (identified) {
    // Without a context the client is still attached, but gets no update notices.
    if (auto context = parts->context()) context->runtime.spawn(notify_updates_task(*context, sessions, client));
  }

  // The reader is one of the registry's threads: whoever ends the run stops
  // and joins them before the shell and the state go.
  reader->stop_on(sessions->stop_signal());
  // The thread shares ownership of the parts, the registry and the client, but holds events by
  // reference, so the sink has to outlive every reader thread.
  auto started = sessions->start_thread(
      fmt::format("orvane-ipc-{}", id),
      [&events, parts = std::move(parts), sessions, client, reader = std::move(reader), identified]() mutable {
        session::pump_frames(*sessions, client, std::move(reader),
                             [&events, &parts](const Client& c, std::string_view frame) {
                               return dispatch_request(events, *parts, c, frame);
                             });
        if (identified) events.emit(boundary::peers_changed_event);
      });
  if (!started) {
    const std::string& e = started.error();
    LOG_WARN(session::log_target, "failed to start ipc reader; client will get no session", {{"error", e}});
    // The client was registered before its reader existed, so a failed start has to take it out
    // again. The caller still receives the id.
    sessions->remove(id);
  }
  LOG_INFO(session::log_target, "ipc channel attached", {{"client", id}, {"peer", identified}});
  return id;
}

std::uint64_t attach_child_pipe(core::EventSink& events, std::shared_ptr<IpcParts> parts, std::string label,
                                orvane_ipc::channel::ChildChannel channel) {
  auto [writer, reader] = std::move(channel).into_parent_ends();
  return attach_channel(events, std::move(parts), std::move(label), nullptr, {}, session::fd_source(std::move(reader)),
                        session::fd_sink(std::move(writer)));
}

}  // namespace orvane::ipc

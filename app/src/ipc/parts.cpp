/*
 * Builds the shared state of the local-program side and guards the one piece that changes during
 * the run, the context handle. Readers copy that handle under the mutex and work on the copy, so a
 * stop does not pull the context from under a call in progress. Session events reach the parts
 * through weak handles and do nothing once the parts are gone.
 */
#include "ipc/parts.hpp"

#include <boost/asio/awaitable.hpp>

#include "core/event_sink.hpp"
#include "core/session_store.hpp"
#include "ipc/access.hpp"
#include "ipc/child_refresh.hpp"
#include "ipc/clients.hpp"
#include "ipc/context.hpp"
#include "ipc/handoff.hpp"
#include "orvane-ipc/endpoint.hpp"
#include "runtime/clock.hpp"

namespace orvane::ipc {

namespace {

// Takes the weak handle by value and locks it when it runs; from then on the coroutine keeps both
// parts and context alive until the refresh ends.
boost::asio::awaitable<void> refresh_after_sign_in(std::weak_ptr<IpcParts> held) {
  auto parts = held.lock();
  if (!parts) co_return;
  auto context = parts->context();
  if (!context) co_return;
  auto refreshing = refresh_granted_clients(context->auth, parts->sessions);
  co_await std::move(refreshing);
}

}  // namespace

IpcParts::IpcParts() : IpcParts(runtime::SystemClock::instance()) {}

// The access state is built from the two members before it, so their declaration order in the
// struct must stay as it is.
IpcParts::IpcParts(runtime::Clock& clock)
    : sessions(std::make_shared<Sessions>(clock)),
      session_channel(std::make_shared<orvane_ipc::endpoint::Endpoint>()),
      peer_access(std::make_shared<AccessState>(*sessions, *session_channel)),
      handoffs(std::make_shared<Handoffs>(clock)) {}

void IpcParts::connect(IpcContext context) {
  auto made = std::make_shared<const IpcContext>(std::move(context));
  std::lock_guard lock(context_mutex_);
  context_ = std::move(made);
}

void IpcParts::stop() {
  // Declared before the lock, hence destroyed after it: if this is the last handle, the context is
  // torn down with the mutex already released.
  std::shared_ptr<const IpcContext> gone;
  std::lock_guard lock(context_mutex_);
  gone = std::move(context_);
}

std::shared_ptr<const IpcContext> IpcParts::context() const {
  std::lock_guard lock(context_mutex_);
  return context_;
}

void observe_session(core::EventSink& events, const core::SessionStore& session,
                     const std::shared_ptr<IpcParts>& parts) {
  // The parts hold the session store through their context: the observers,
  // which the store keeps, hold them weakly.
  std::weak_ptr<IpcParts> held = parts;
  session.on_signed_in([&events, held](const std::optional<std::string>& account) {
    if (auto p = held.lock()) p->peer_access->account_signed_in(events, account);
  });
  core::on_session_started(session, [held] { return refresh_after_sign_in(held); });
  session.on_signed_out([held](std::string_view reason) {
    if (auto p = held.lock()) p->sessions->end_all(reason);
  });
}

}  // namespace orvane::ipc

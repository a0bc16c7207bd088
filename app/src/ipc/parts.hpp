#pragma once
// What the local-program side keeps for the whole run: the attached programs,
// the session channel, the access grants and the game hand-offs, and the
// launcher's parts its own threads (the programs' readers, the channel's
// accept thread) work with.

#include <memory>
#include <mutex>

#include "ipc/clients_fwd.hpp"

namespace orvane::core {
class EventSink;
class SessionStore;
}  // namespace orvane::core
namespace orvane_ipc::endpoint {
class Endpoint;
}
namespace runtime {
class Clock;
}

namespace orvane::ipc {

class AccessState;  // ipc/access.hpp
class Handoffs;     // ipc/handoff.hpp
struct IpcContext;  // ipc/context.hpp

struct IpcParts {
  // On the system clock.
  IpcParts();
  explicit IpcParts(runtime::Clock& clock);
  IpcParts(const IpcParts&) = delete;
  IpcParts& operator=(const IpcParts&) = delete;

  std::shared_ptr<Sessions> sessions;
  std::shared_ptr<orvane_ipc::endpoint::Endpoint> session_channel;
  std::shared_ptr<AccessState> peer_access;
  std::shared_ptr<Handoffs> handoffs;

  // Setup hands over the launcher's parts once the stores are in place,
  // before any program can attach. Whoever owns the runtime and the shared
  // state takes them back before they go: from then on the programs are
  // told the launcher is stopping. The lock is held only to copy the handle.
  void connect(IpcContext context);
  void stop();
  // None before `connect` and after `stop`.
  std::shared_ptr<const IpcContext> context() const;

 private:
  mutable std::mutex context_mutex_;
  std::shared_ptr<const IpcContext> context_;
};

// A sign-in moves the access grants to the new account and, once stored,
// gives the programs holding a grant a child of the new session; a session's
// end ends every attached program's session.
void observe_session(core::EventSink& events, const core::SessionStore& session,
                     const std::shared_ptr<IpcParts>& parts);

}  // namespace orvane::ipc

#include "ipc/tcp.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "boundary/peer_records.hpp"
#include "core/event_sink.hpp"
#include "ipc/access.hpp"
#include "ipc/admission_queue.hpp"
#include "ipc/attach.hpp"
#include "ipc/clients.hpp"
#include "ipc/context.hpp"
#include "ipc/first_request_wait.hpp"
#include "ipc/frame_deadline.hpp"
#include "ipc/handoff.hpp"
#include "ipc/parts.hpp"
#include "ipc/peer_slots.hpp"
#include "ipc/refusal.hpp"
#include "logging/logging.hpp"
#include "orvane-ipc/endpoint.hpp"
#include "orvane-ipc/policy.hpp"
#include "orvane-ipc/session/stream.hpp"

namespace orvane::ipc {

namespace {

namespace endpoint = orvane_ipc::endpoint;
namespace session = orvane_ipc::session;

constexpr std::string_view log_target = "orvane_launcher::ipc::tcp";

platform::UniqueFd duplicate(const platform::UniqueFd& fd) {
  return platform::UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
}

std::string peer_address(const platform::UniqueFd& connection) {
  return endpoint::remote_address(connection.get()).value_or(std::string());
}

// The game started through the anti-cheat launcher: its game's client, no identity.
void attach_handoff_game(core::EventSink& events, const std::shared_ptr<IpcParts>& parts, std::string game_id,
                         platform::UniqueFd connection) {
  platform::UniqueFd reader = duplicate(connection);
  if (!reader) {
    const std::string e = std::system_category().message(errno);
    LOG_WARN(log_target, "refusing the Easy Anti-Cheat game: could not duplicate its socket", {{"e", e}});
    return;
  }
  const auto id = attach_channel(events, parts, std::move(game_id), nullptr, {}, session::fd_source(std::move(reader)),
                                 session::fd_sink(std::move(connection)));
  LOG_INFO(log_target, "the game started through Easy Anti-Cheat connected on the session channel", {{"client", id}});
}

void refuse(const platform::UniqueFd& connection, const std::string& e) {
  const std::string peer = peer_address(connection);
  LOG_WARN(log_target, "refusing a peer", {{"peer", peer}, {"e", e}});
  answer_refusal(connection.get(), e);
}

void refuse_over_cap(const platform::UniqueFd& connection) {
  const std::string peer = peer_address(connection);
  LOG_WARN(log_target, "refusing a peer: too many connections open", {{"peer", peer}});
  answer_refusal(connection.get(), "too many connections open");
}

// Step 1, before the peer is identified: the cap on identified peers,
// unless a slot may yet be freed for it (a frame is unfinished, or a
// program holds more than its share).
bool over_peer_cap(IpcParts& parts, PeerSlots& slots, const platform::UniqueFd& connection) {
  if (parts.sessions->peer_count() < max_channel_peers || slots.may_free(*parts.sessions, max_peers_per_program))
    return false;
  refuse_over_cap(connection);
  return true;
}

// The slots a program's peers hold.
std::size_t held_by(IpcParts& parts, const std::string& program) {
  std::size_t held = 0;
  for (const auto& c : parts.sessions->clients())
    if (c->peer() && program_of(*c->peer()) == program) ++held;
  return held;
}

// Whether the newcomer whose first request is there has a slot: below the
// cap, or in place of one the channel may give up. It waits only while a
// frame's grace has yet to pass; with nothing to free, it is refused at once.
enum class Slot { Free, NotYet, Refused };
Slot slot_for(IpcParts& parts, PeerSlots& slots, const platform::UniqueFd& connection,
              const orvane_ipc::identity::PeerIdentity& peer, bool last_chance) {
  if (parts.sessions->peer_count() < max_channel_peers) {
    LOG_DEBUG(log_target, "a peer takes a free slot", {{"pid", peer.pid}});
    return Slot::Free;
  }
  const auto stalled_before = FrameProgress::Clock::now() - stalled_frame_grace;
  if (slots.push_out(*parts.sessions, program_of(peer), stalled_before, max_peers_per_program)) return Slot::Free;
  if (!last_chance && slots.grace_pending(*parts.sessions, stalled_before)) return Slot::NotYet;
  refuse_over_cap(connection);
  return Slot::Refused;
}

// What a peer has sent before it is queued: nothing and closed its end
// (it has nothing left to say; looking for its process would only cost
// time), something, or nothing yet.
enum class FirstBytes { Closed, Some, None };
FirstBytes first_bytes(const platform::UniqueFd& connection) {
  char c;
  ssize_t n;
  do n = ::recv(connection.get(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  return n == 0 ? FirstBytes::Closed : n > 0 ? FirstBytes::Some : FirstBytes::None;
}

// The peer has closed its end: a read would see the end of the stream.
bool hung_up(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  int ready;
  do ready = ::poll(&p, 1, 0);
  while (ready < 0 && errno == EINTR);
  return ready > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// The peer's port, which ties the line logged at accept to the one logged
// once the peer is identified.
unsigned remote_port(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

// An identified peer whose first request has arrived: attached as a client,
// the bytes read so far handed to its reader first.
// False while there is no slot for it yet.
bool attach_peer(core::EventSink& events, const std::shared_ptr<IpcParts>& held, PeerSlots& slots,
                 platform::UniqueFd& connection, std::string& read, const FirstRequestWait::Peer& peer,
                 bool last_chance) {
  IpcParts& parts = *held;
  // Peers that spoke while this one waited count too.
  if (const Slot slot = slot_for(parts, slots, connection, *peer, last_chance); slot != Slot::Free)
    return slot == Slot::Refused;
  const int no_delay = 1;
  (void)::setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);

  platform::UniqueFd reader = duplicate(connection);
  auto handle = std::make_shared<platform::UniqueFd>(duplicate(connection));
  if (!reader || !*handle) {
    LOG_WARN(log_target, "refusing a peer: could not duplicate its socket", {{"pid", peer->pid}});
    return true;
  }
  // The disconnect handle shuts the connection down both ways, which ends
  // the client's reader; its descriptor goes with the client's record.
  session::CloseAction disconnect = [handle] { (void)::shutdown(handle->get(), SHUT_RDWR); };
  session::HangUpCheck left = [handle] { return hung_up(handle->get()); };
  std::string label = peer->image_name ? *peer->image_name : fmt::format("pid-{}", peer->pid);
  auto progress = std::make_shared<FrameProgress>();
  const auto id =
      attach_channel(events, held, std::move(label), peer, std::move(disconnect),
                     frame_deadline_source(std::move(reader), std::move(read), partial_frame_deadline, progress),
                     session::fd_sink(std::move(connection)), std::move(left));
  slots.track(id, program_of(*peer), progress, handle);
  // A grant goes to this connection, the one identified, not to whatever
  // else claims the same process.
  const auto context = parts.context();
  if (context && parts.peer_access->standing_grant(context->access(), id, *peer)) {
    if (auto client = parts.sessions->find(id)) client->set_granted(true);
    LOG_INFO(log_target, "peer connected under an existing or standing grant", {{"client", id}, {"pid", peer->pid}});
  }
  events.emit(boundary::peers_changed_event);
  return true;
}

// Once identified: a peer of this user and login waits for its first
// request without holding a slot.
void admit_identified(FirstRequestWait& waiting, platform::UniqueFd connection,
                      std::expected<orvane_ipc::identity::PeerIdentity, std::string> identified) {
  // A program of another user or login session is refused like one that
  // cannot be identified: it must not reach the window or hold a slot.
  std::optional<std::string> refusal;
  if (!identified)
    refusal = std::move(identified.error());
  else if (auto mismatch = orvane_ipc::policy::account_mismatch(*identified))
    refusal = std::move(*mismatch);
  if (refusal) {
    refuse(connection, *refusal);
    return;
  }
  auto peer = std::make_shared<const orvane_ipc::identity::PeerIdentity>(std::move(*identified));
  {
    const std::string image = peer->image_path.value_or(peer->image_name.value_or(std::string()));
    const std::string signature = boundary::signer_label(peer->signature);
    LOG_INFO(log_target, "peer connected to the session channel",
             {{"pid", peer->pid},
              {"image", image},
              {"signature", signature},
              {"same_user", peer->same_user},
              {"same_session", peer->same_logon_session},
              {"port", remote_port(connection.get())}});
  }
  waiting.add(std::move(connection), std::move(peer));
}

// A connection whose first request did not come in time, or that a
// newcomer pushed out.
void refuse_waiting(const platform::UniqueFd& connection, const FirstRequestWait::Peer& peer, std::string_view why) {
  LOG_WARN(log_target, "refusing a peer: it sent no request", {{"pid", peer->pid}, {"why", why}});
  answer_refusal(connection.get(), why);
}

}  // namespace

void on_peer_connected(IpcParts& parts, PeerSlots& slots, AdmissionQueue& waiting, platform::UniqueFd connection) {
  LOG_DEBUG(log_target, "a peer's connection was accepted", {{"port", remote_port(connection.get())}});
  if (over_peer_cap(parts, slots, connection)) return;
  if (auto refusal = endpoint::address_refusal(connection.get())) {
    refuse(connection, *refusal);
    return;
  }
  const FirstBytes sent = first_bytes(connection);
  if (sent == FirstBytes::Closed) {
    refuse(connection, "the peer closed the connection before it could be identified");
    return;
  }
  if (auto pushed_out = waiting.push(std::move(connection), sent == FirstBytes::Some))
    refuse(pushed_out, std::string(FirstRequestWait::crowded));
}

void admit_waiting(core::EventSink& events, const std::shared_ptr<IpcParts>& parts, PeerSlots& slots,
                   FirstRequestWait& first_requests, AdmissionQueue::Batch batch) {
  std::vector<int> fds;
  fds.reserve(batch.size());
  for (const auto& c : batch) fds.push_back(c.get());
  auto owners = endpoint::peer_pids(fds);
  // The cap and the hand-off game first; then every owner left is identified
  // at once.
  std::vector<std::size_t> owned;
  std::vector<endpoint::Owner> to_identify;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    // Peers admitted while this one waited count too.
    if (over_peer_cap(*parts, slots, batch[i])) {
      batch[i].reset();
      continue;
    }
    if (!owners[i]) {
      admit_identified(first_requests, std::move(batch[i]), std::unexpected(std::move(owners[i].error())));
      continue;
    }
    if (auto game = parts->handoffs->take_for(owners[i]->pid)) {
      attach_handoff_game(events, parts, std::move(*game), std::move(batch[i]));
      continue;
    }
    owned.push_back(i);
    to_identify.push_back(*owners[i]);
  }
  auto identities = endpoint::identify_owners(to_identify);
  for (std::size_t k = 0; k < owned.size(); ++k)
    admit_identified(first_requests, std::move(batch[owned[k]]), std::move(identities[k]));
}

std::expected<void, std::string> start_session_channel(core::EventSink& events, std::shared_ptr<IpcParts> parts) {
  endpoint::Endpoint& channel = *parts->session_channel;
  // The queue and its worker live as long as the accept thread's callback;
  // the parts outlive the channel they hold. The channel keeps the callback,
  // so the queue holds the parts weakly.
  IpcParts& accepting = *parts;
  const std::weak_ptr<IpcParts> held = parts;
  auto slots = std::make_shared<PeerSlots>();
  auto first_requests = std::make_shared<FirstRequestWait>(
      [&events, held, slots](platform::UniqueFd& connection, std::string& read, const FirstRequestWait::Peer& peer,
                             bool last_chance) {
        auto admitting = held.lock();
        return !admitting || attach_peer(events, admitting, *slots, connection, read, peer, last_chance);
      },
      // A program that holds fewer slots goes first.
      [held](const FirstRequestWait::Peer& peer) {
        auto admitting = held.lock();
        return admitting ? held_by(*admitting, program_of(*peer)) : 0;
      },
      &refuse_waiting, max_connections_before_request, first_request_deadline);
  auto waiting = std::make_shared<AdmissionQueue>(
      [&events, held, slots, first_requests](AdmissionQueue::Batch batch) {
        if (auto admitting = held.lock()) admit_waiting(events, admitting, *slots, *first_requests, std::move(batch));
      },
      max_waiting_connections);
  return channel.start(channel.port(), [&accepting, slots, waiting](platform::UniqueFd connection) {
    on_peer_connected(accepting, *slots, *waiting, std::move(connection));
  });
}

void on_channel_closed(IpcParts& parts, core::EventSink& events) {
  if (!parts.session_channel->stop()) return;
  const std::size_t ended = parts.sessions->revoke_all();
  LOG_INFO(log_target, "session channel closed", {{"peers", ended}});
  events.emit(boundary::peers_changed_event);
}

std::expected<void, std::string> set_enabled_blocking(core::EventSink& events, std::shared_ptr<IpcParts> parts,
                                                      bool enabled) {
  if (enabled) return start_session_channel(events, std::move(parts));
  on_channel_closed(*parts, events);
  return {};
}

}  // namespace orvane::ipc

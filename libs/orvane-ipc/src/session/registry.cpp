/*
 * Keeps the connected clients and delivers messages to them through one queue and one writer
 * thread each. A send only puts a frame in the queue; the writer takes it out, writes it and
 * counts it as settled, which is how a caller can wait until everything has gone out. The registry
 * lock covers the client and queue lists and is released before anything is sent, because a
 * refused send removes the client under that same lock. Stopping marks every queue, lets the
 * writers finish what is queued and joins all threads.
 */
#include "orvane-ipc/session/registry.hpp"

#include <condition_variable>
#include <deque>

#include <fmt/format.h>

#include "logging/logging.hpp"
#include "orvane-ipc/session/frames.hpp"
#include "orvane-ipc/session/threads.hpp"

namespace orvane_ipc::session {

// A client's queue and delivery counters, shared by its handle and its
// writer thread. The queue lock and the delivery lock are never held
// together.
struct Outbox {
  // Guards the frames and the three flags below; the counters have their own lock.
  std::mutex queue_mutex;
  std::condition_variable queue_changed;
  std::deque<std::string> frames;
  bool senders_gone = false;   // the last handle is gone
  bool receiver_gone = false;  // the writer thread stopped (or never started)
  bool stopping = false;       // the channels stop: write what is left, then end

  // `settled` counts frames written, failed, or never queued; the queue is
  // idle when it has caught up with `queued`.
  std::mutex delivery_mutex;
  std::condition_variable delivery_changed;
  std::uint64_t queued = 0;
  std::uint64_t settled = 0;

  // Waiters are woken on every step because wait_idle compares the totals itself.
  void settle(std::uint64_t n = 1) {
    std::lock_guard lock(delivery_mutex);
    settled += n;
    delivery_changed.notify_all();
  }
};

namespace {

void run_writer(const std::shared_ptr<Outbox>& box, std::unique_ptr<ByteSink> writer, std::uint64_t id) {
  for (;;) {
    std::string frame;
    {
      std::unique_lock lock(box->queue_mutex);
      box->queue_changed.wait(lock, [&] { return !box->frames.empty() || box->senders_gone || box->stopping; });
      // An empty queue here means the senders are gone or the channels stop. Frames still queued
      // are written first, one per turn, before the thread ends.
      if (box->frames.empty()) break;
      frame = std::move(box->frames.front());
      box->frames.pop_front();
    }
    // Written without the queue lock, so a slow client does not block those who queue more frames.
    auto written = writer->write_all(frame);
    if (!written) {
      // Settled below, once later sends are refused.
      const std::string& e = written.error();
      LOG_DEBUG(log_target, "ipc write failed; writer stopping", {{"client", id}, {"error", e}});
      break;
    }
    box->settle();
  }
  {
    std::lock_guard lock(box->queue_mutex);
    // Set under the same lock as the clearing, so no frame can enter the queue after it was
    // emptied.
    box->receiver_gone = true;
    box->frames.clear();
  }
  {
    std::lock_guard lock(box->delivery_mutex);
    // Accounts for the failed frame and those thrown away: with queued 5 and settled 2 it becomes
    // 5, and waiters wake. A send refused at the same moment still adds its own one, so settled
    // can pass queued; max keeps it from going back.
    box->settled = std::max(box->settled, box->queued);
    box->delivery_changed.notify_all();
  }
  LOG_DEBUG(log_target, "ipc writer thread ended", {{"client", id}});
  writer.reset();
}

// Gives nothing when the message cannot be written as JSON; end_session turns the logging off and
// ends the session without it.
std::optional<std::string> serialised(const Notification& n, bool log_failure) {
  auto text = to_text(n);
  if (text) return std::move(*text);
  if (log_failure) {
    const std::string e = text.error().message();
    LOG_WARN(log_target, "failed to serialise ipc notification", {{"error", e}});
  }
  return std::nullopt;
}

}  // namespace

std::string SendError::message() const {
  if (kind == Kind::QueueFull)
    return fmt::format("client is not draining its channel ({} frames queued)", queue_frames);
  return "client channel is closed";
}

Notification session_ended(std::string_view reason) {
  records::Object params;
  params.set("reason", records::Value(reason));
  return Notification{records::Value(std::move(params)), "2.0", "session/ended"};
}

Notification token_updated(std::string_view credential, std::int64_t expires_at) {
  records::Object params;
  params.set("credential", records::Value(credential));
  params.set("expiresAt", records::Value(expires_at));
  return Notification{records::Value(std::move(params)), "2.0", "session/tokenUpdated"};
}

// ---- ClientHandle -----------------------------------------------------------

ClientHandle::ClientHandle(std::uint64_t id, std::string app, std::shared_ptr<const identity::PeerIdentity> peer,
                           CloseAction close, std::shared_ptr<Outbox> outbox, HangUpCheck hung_up)
    : id_(id),
      app_(std::move(app)),
      peer_(std::move(peer)),
      close_(std::move(close)),
      outbox_(std::move(outbox)),
      hung_up_(std::move(hung_up)) {
  // A handle made without an outbox gets one whose receiver is already gone, so sends fail as
  // closed and the other methods need no null test.
  if (!outbox_) {
    outbox_ = std::make_shared<Outbox>();
    outbox_->receiver_gone = true;
  }
}

// Lets the writer end once it has emptied the queue. The outbox outlives the handle, as the writer
// thread holds a share of it.
ClientHandle::~ClientHandle() {
  std::lock_guard lock(outbox_->queue_mutex);
  outbox_->senders_gone = true;
  outbox_->queue_changed.notify_all();
}

bool ClientHandle::hung_up() const {
  {
    std::lock_guard lock(outbox_->queue_mutex);
    if (outbox_->stopping) return true;
  }
  // The check supplied by the caller runs after the queue lock is released.
  return hung_up_ && hung_up_();
}

// Success means the frame was queued, not that it was written. The newline added here ends the
// frame, so the text must contain none of its own.
std::expected<void, SendError> ClientHandle::send(std::string_view text) const {
  std::string frame;
  frame.reserve(text.size() + 1);
  frame.append(text);
  frame.push_back('\n');
  {
    std::lock_guard lock(outbox_->delivery_mutex);
    // Counted before it is queued; otherwise the writer could settle the frame first and wait_idle
    // could see an idle queue too early.
    ++outbox_->queued;
  }
  std::optional<SendError> failed;
  {
    std::lock_guard lock(outbox_->queue_mutex);
    if (outbox_->receiver_gone) {
      failed = SendError{SendError::Kind::Closed};
    } else if (outbox_->frames.size() >= queue_frames) {
      failed = SendError{SendError::Kind::QueueFull};
    } else {
      outbox_->frames.push_back(std::move(frame));
      outbox_->queue_changed.notify_all();
    }
  }
  if (!failed) return {};
  // Balances the count made above for a frame that never entered the queue.
  outbox_->settle();
  return std::unexpected(*failed);
}

// Waits until the queue has caught up or the limit has passed. Frames sent meanwhile raise the
// target, so they lengthen the wait too.
bool ClientHandle::wait_idle(runtime::Clock& clock, runtime::Clock::duration limit) const {
  Outbox& box = *outbox_;
  bool expired = false;
  auto alarm = clock.alarm_at(clock.now() + limit, [&] {
    std::lock_guard lock(box.delivery_mutex);
    expired = true;
    box.delivery_changed.notify_all();
  });
  bool idle = false;
  {
    std::unique_lock lock(box.delivery_mutex);
    box.delivery_changed.wait(lock, [&] { return box.settled >= box.queued || expired; });
    // Tested again after the wait, so a queue that caught up just as the alarm went off still
    // counts as idle.
    idle = box.settled >= box.queued;
  }
  // The callback refers to a local variable, so the alarm must go before this function returns,
  // and outside the delivery lock, which the callback takes.
  alarm.reset();
  return idle;
}

// ---- Sessions ---------------------------------------------------------------

Sessions::Sessions(runtime::Clock& clock) : clock_(clock) {}

Sessions::~Sessions() { stop(); }

Client Sessions::attach(std::string app, std::shared_ptr<const identity::PeerIdentity> peer, CloseAction close,
                        std::unique_ptr<ByteSink> writer, HangUpCheck hung_up) {
  const std::uint64_t id = next_id_.fetch_add(1);
  auto box = std::make_shared<Outbox>();
  {
    // Registered before its thread starts: either stop finds the box, or the
    // box finds the registry stopped.
    std::lock_guard lock(mutex_);
    // The list holds weak references only; those of finished clients are cleared out at each
    // attach.
    std::erase_if(outboxes_, [](const std::weak_ptr<Outbox>& b) { return b.expired(); });
    outboxes_.push_back(box);
    box->stopping = stopped_;
  }
  // Must come before the writer is moved into the thread's body below.
  writer->stop_on(stop_);
  auto started = threads_.start(fmt::format("orvane-ipc-w{}", id),
                                [box, w = std::move(writer), id]() mutable { run_writer(box, std::move(w), id); });
  if (!started) {
    const std::string& e = started.error();
    LOG_WARN(log_target, "failed to start ipc writer; the client will be dropped on its first frame",
             {{"error", e}, {"client", id}});
    // With no thread to empty the queue, every send must fail as closed instead of filling it.
    box->receiver_gone = true;
  }
  auto client = std::make_shared<ClientHandle>(id, std::move(app), std::move(peer), std::move(close), std::move(box),
                                               std::move(hung_up));
  std::lock_guard lock(mutex_);
  clients_.insert_or_assign(id, client);
  return client;
}

// Threads started here are joined by stop(), so their bodies must end once the channels stop.
std::expected<void, std::string> Sessions::start_thread(std::string name, std::move_only_function<void()> body) {
  return threads_.start(std::move(name), std::move(body));
}

void Sessions::stop() {
  std::vector<std::weak_ptr<Outbox>> boxes;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    boxes = outboxes_;
  }
  // Raised before the joins, since the writers were given this signal in attach and one may be
  // busy in a write.
  stop_->raise();
  for (const auto& held : boxes) {
    if (auto box = held.lock()) {
      std::lock_guard lock(box->queue_mutex);
      box->stopping = true;
      box->queue_changed.notify_all();
    }
  }
  // Joined without the registry lock: a thread on its way out may call remove(), which needs it.
  threads_.join_all();
  LOG_DEBUG(log_target, "ipc channel threads ended");
}

void Sessions::remove(std::uint64_t id) {
  // Locals go in reverse order, so being declared before the lock is what puts the release after
  // the unlock. An unknown id is ignored, so removing a client twice does no harm.
  Client gone;  // released outside the lock
  std::lock_guard lock(mutex_);
  if (auto it = clients_.find(id); it != clients_.end()) {
    gone = std::move(it->second);
    clients_.erase(it);
  }
}

Client Sessions::find(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = clients_.find(id);
  return it == clients_.end() ? nullptr : it->second;
}

// The predicate runs under the registry lock and must not call back into the registry. The result
// shares ownership, so the clients stay alive after the lock is released, even if removed.
template <class Pred>
std::vector<Client> Sessions::select(Pred pred) const {
  std::lock_guard lock(mutex_);
  std::vector<Client> out;
  for (const auto& [id, client] : clients_)
    if (pred(*client)) out.push_back(client);
  return out;
}

std::vector<Client> Sessions::clients() const {
  return select([](const ClientHandle&) { return true; });
}

std::vector<Client> Sessions::granted_clients() const {
  return select([](const ClientHandle& c) { return c.may_receive_credentials(); });
}

// Any refusal drops the client, a full queue as much as a closed channel.
bool Sessions::send_or_drop(const ClientHandle& client, std::string_view text) {
  auto sent = client.send(text);
  if (sent) return true;
  const std::uint64_t id = client.id();
  const std::string e = sent.error().message();
  LOG_DEBUG(log_target, "ipc client closed its end during notify; dropping it", {{"client", id}, {"error", e}});
  remove(id);
  return false;
}

// False covers an unknown id, a message that cannot be serialised and a refused send; only the
// last removes the client.
bool Sessions::notify(std::uint64_t id, const Notification& notification) {
  Client client;
  {
    std::lock_guard lock(mutex_);
    if (auto it = clients_.find(id); it != clients_.end()) client = it->second;
  }
  if (!client) return false;
  auto text = serialised(notification, true);
  if (!text) return false;
  return send_or_drop(*client, *text);
}

// Only announces the end: clients that take the message stay registered and their channels stay
// open, unlike in end_session.
void Sessions::end_all(std::string_view reason) {
  auto text = serialised(session_ended(reason), true);
  if (!text) return;
  const auto all = clients();
  for (const auto& client : all) send_or_drop(*client, *text);
  LOG_DEBUG(log_target, "local sessions ended", {{"reason", reason}, {"clients", all.size()}});
}

void Sessions::end_for_peer(std::uint32_t pid, std::uint64_t started_at, std::string_view reason) {
  end_session(select([&](const ClientHandle& c) {
                // The start time is compared along with the pid because the system reuses pids for
                // later processes.
                return c.peer() && c.peer()->pid == pid && c.peer()->started_at == started_at;
              }),
              reason);
}

// Clients without a peer identity are left alone. The count is of the peers found, whether or not
// the message reached them.
std::size_t Sessions::revoke_all() {
  const auto peers = select([](const ClientHandle& c) { return c.peer() != nullptr; });
  end_session(peers, access_revoked);
  return peers.size();
}

// The order matters: the grant goes first so push_token refuses, the message is queued, the client
// leaves the registry, and the channel closes only after the queue had time to empty. Clients are
// handled in turn, so three slow ones can take three times end_session_wait.
void Sessions::end_session(const std::vector<Client>& clients, std::string_view reason) {
  const auto text = serialised(session_ended(reason), false);
  for (const auto& client : clients) {
    client->set_granted(false);
    if (text) (void)client->send(*text);
    remove(client->id());
    client->wait_idle(clock_, end_session_wait);
    if (client->peer() && client->close_) client->close_();
  }
}

bool Sessions::push_token(std::uint64_t id, std::string_view credential, std::int64_t expires_at) {
  Client client;
  {
    std::lock_guard lock(mutex_);
    if (auto it = clients_.find(id); it != clients_.end()) client = it->second;
  }
  if (!client) {
    LOG_DEBUG(log_target, "no such client to push a credential to", {{"client", id}});
    return false;
  }
  // The grant is asked only of clients with a peer identity; one without it goes straight to the
  // send.
  if (const auto& peer = client->peer()) {
    if (!client->granted()) {
      LOG_DEBUG(log_target, "not pushing a credential to a peer without a grant", {{"client", id}});
      return false;
    }
    // exchange returns the old value, so the warning appears on the first push to a client and not
    // on later ones.
    if (!client->credential_announced_.exchange(true)) {
      const std::string image = peer->image_path.value_or(peer->image_name.value_or(""));
      LOG_WARN(log_target, "pushing a live credential to a granted peer",
               {{"client", id}, {"pid", peer->pid}, {"image", image}});
    }
  }
  auto text = serialised(token_updated(credential, expires_at), true);
  if (!text) return false;
  return send_or_drop(*client, *text);
}

bool Sessions::process_connected(std::uint32_t pid, std::uint64_t started_at) const {
  return !select([&](const ClientHandle& c) {
            return c.peer() && c.peer()->pid == pid && c.peer()->started_at == started_at;
          }).empty();
}

// A client attached without a peer identity is what counts as a game client here.
bool Sessions::has_game_client() const {
  return !select([](const ClientHandle& c) { return c.peer() == nullptr; }).empty();
}

std::size_t Sessions::peer_count() const {
  return select([](const ClientHandle& c) { return c.peer() != nullptr; }).size();
}

// Applies to every connection the process has now; one attached later is not touched by this call.
void Sessions::set_granted(std::uint32_t pid, std::uint64_t started_at, bool granted) {
  for (const auto& c : select([&](const ClientHandle& c) {
         return c.peer() && c.peer()->pid == pid && c.peer()->started_at == started_at;
       }))
    c->set_granted(granted);
}

}  // namespace orvane_ipc::session

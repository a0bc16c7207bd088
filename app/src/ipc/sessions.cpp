#include "ipc/sessions.hpp"

#include "logging/logging.hpp"
#include "records/value.hpp"
#include "records/writer.hpp"

namespace orvane::ipc {

namespace {

constexpr std::string_view session_ended = "session/ended";
constexpr std::string_view token_updated = "session/tokenUpdated";

// A JSON-RPC notification; params members in ascending key order.
std::expected<std::string, records::Error> notification(std::string_view method, const records::Object& params) {
  records::Writer w;
  w.begin_object();
  w.key("jsonrpc");
  w.string("2.0");
  w.key("method");
  w.string(method);
  w.key("params");
  w.value(records::Value(params));
  w.end_object();
  return std::move(w).finish();
}

}  // namespace

ClientHandle::ClientHandle(std::uint64_t id, std::string app, std::shared_ptr<const boundary::PeerIdentity> peer,
                           NotificationSink sink, bool granted)
    : id_(id), app_(std::move(app)), peer_(std::move(peer)), sink_(std::move(sink)), granted_(granted) {}

bool ClientHandle::send(std::string_view frame) const { return sink_ && sink_(frame); }

std::shared_ptr<ClientHandle> Sessions::attach(std::string app, std::shared_ptr<const boundary::PeerIdentity> peer,
                                               NotificationSink sink, bool granted) {
  const std::uint64_t id = next_id_.fetch_add(1);
  auto client = std::make_shared<ClientHandle>(id, std::move(app), std::move(peer), std::move(sink), granted);
  std::lock_guard lock(mutex_);
  clients_.insert_or_assign(id, client);
  return client;
}

void Sessions::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  clients_.erase(id);
}

std::vector<std::shared_ptr<const ClientHandle>> Sessions::granted_clients() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<const ClientHandle>> out;
  for (const auto& [id, client] : clients_) {
    if (client->may_receive_credentials()) out.push_back(client);
  }
  return out;
}

bool Sessions::send_or_drop(const ClientHandle& client, std::string_view frame) {
  if (client.send(frame)) return true;
  const std::uint64_t id = client.id();
  LOG_DEBUG(log_target, "ipc client closed its end during notify; dropping it", {{"client", id}});
  remove(id);
  return false;
}

bool Sessions::push_token(std::uint64_t id, std::string_view credential, std::int64_t expires_at) {
  std::shared_ptr<ClientHandle> client;
  {
    std::lock_guard lock(mutex_);
    if (auto it = clients_.find(id); it != clients_.end()) client = it->second;
  }
  if (!client) {
    LOG_DEBUG(log_target, "no such client to push a credential to", {{"client", id}});
    return false;
  }
  if (const auto& peer = client->peer()) {
    if (!client->granted()) {
      LOG_DEBUG(log_target, "not pushing a credential to a peer without a grant", {{"client", id}});
      return false;
    }
    if (!client->credential_announced_.exchange(true)) {
      const std::string image = peer->image_path.value_or(peer->image_name.value_or(""));
      LOG_WARN(log_target, "pushing a live credential to a granted peer",
               {{"client", id}, {"pid", peer->pid}, {"image", image}});
    }
  }
  records::Object params;
  params.set("credential", std::string(credential));
  params.set("expiresAt", records::Value(expires_at));
  auto frame = notification(token_updated, params);
  if (!frame) {
    const std::string e = frame.error().message();
    LOG_WARN(log_target, "failed to serialise ipc notification", {{"error", e}});
    return false;
  }
  return send_or_drop(*client, *frame);
}

bool Sessions::has_launched_game() const {
  std::lock_guard lock(mutex_);
  return false;
}

bool Sessions::show_chat(const boundary::ChatTarget&) {
  std::lock_guard lock(mutex_);
  return false;
}

void Sessions::end_all(std::string_view reason) {
  records::Object params;
  params.set("reason", std::string(reason));
  auto frame = notification(session_ended, params);
  if (!frame) {
    const std::string e = frame.error().message();
    LOG_WARN(log_target, "failed to serialise ipc notification", {{"error", e}});
    return;
  }
  std::vector<std::shared_ptr<ClientHandle>> clients;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, client] : clients_) clients.push_back(client);
  }
  for (const auto& client : clients) send_or_drop(*client, *frame);
  LOG_DEBUG(log_target, "local sessions ended", {{"reason", reason}, {"clients", clients.size()}});
}

std::size_t Handoffs::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::optional<std::string> SessionChannelSlot::address() const {
  std::lock_guard lock(mutex_);
  return address_;
}

std::expected<void, std::string> start_session_channel(shell::Shell&) {
  return std::unexpected(std::string("the session channel is not available in this build"));
}

}  // namespace orvane::ipc

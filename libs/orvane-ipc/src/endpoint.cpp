#include "orvane-ipc/endpoint.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "logging/logging.hpp"
#include "platform/process.hpp"
#include "session/late_joins.hpp"

namespace orvane_ipc::endpoint {

namespace {

constexpr std::uint32_t loopback = INADDR_LOOPBACK;  // 127.0.0.1, host order

std::string system_text(int error) { return std::system_category().message(error); }

std::string address_text(const sockaddr_in& a) {
  char host[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
  return fmt::format("{}:{}", host, ntohs(a.sin_port));
}

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(loopback);
  return a;
}

}  // namespace

SessionChannelStatus Endpoint::status(bool enabled) const {
  SessionChannelStatus out;
  out.enabled = enabled;
  std::lock_guard running(running_mutex_);
  if (running_) out.address = running_->address;
  std::lock_guard error(error_mutex_);
  out.error = last_error_;
  return out;
}

std::expected<void, std::string> Endpoint::start(std::uint16_t port, ConnectionCallback callback) {
  session::prepare_late_joins();
  join_retired();
  std::lock_guard running(running_mutex_);
  if (running_) return {};

  platform::UniqueFd listener;
  sockaddr_in bound{};
  std::string failure;
  const sockaddr_in wanted = loopback_address(port);
  listener = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int yes = 1;
  if (!listener || ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
      ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&wanted), sizeof wanted) != 0 ||
      ::listen(listener.get(), SOMAXCONN) != 0) {
    failure = fmt::format("could not listen on 127.0.0.1:{}: {}", port, system_text(errno));
  } else {
    socklen_t len = sizeof bound;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &len) != 0)
      failure = "could not read the bound address: " + system_text(errno);
  }
  if (!failure.empty()) {
    listener.reset();
    LOG_WARN(log_target, "the session channel is not available", {{"error", failure}});
    std::lock_guard error(error_mutex_);
    last_error_ = failure;
    return std::unexpected(std::move(failure));
  }

  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread accept;
  try {
    // The listener stays the endpoint's: stop shuts it down to wake the
    // thread (no descriptor needed, so it works with none left) and closes
    // it once the thread has ended.
    accept = std::thread([fd = listener.get(), stop, callback = std::move(callback)]() mutable {
      ::pthread_setname_np(::pthread_self(), "orvane-ipc-acce");
      accept_loop(fd, std::move(stop), std::move(callback));
    });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("could not start the accept thread: ") + e.what());
  }

  const std::string address = address_text(bound);
  LOG_INFO(log_target, "session channel listening on TCP", {{"addr", address}});
  {
    std::lock_guard error(error_mutex_);
    last_error_.reset();
  }
  running_ = Running{address, std::move(stop), std::move(accept), std::move(listener)};
  return {};
}

bool Endpoint::stop() {
  std::optional<Running> was;
  {
    std::lock_guard running(running_mutex_);
    was = std::exchange(running_, std::nullopt);
  }
  join_retired();
  if (!was) return false;
  was->stop->store(true);
  // A shut listener ends a waiting accept at once, and every later one.
  (void)::shutdown(was->listener.get(), SHUT_RDWR);
  if (was->accept.get_id() == std::this_thread::get_id()) {
    // Stopped from its own callback: the thread ends when that returns, and
    // whoever stops or starts next, or the destructor, joins it.
    std::lock_guard running(running_mutex_);
    retired_ = std::move(was);
  } else {
    was->accept.join();
  }
  return true;
}

void Endpoint::join_retired() {
  std::optional<Running> retired;
  {
    std::lock_guard running(running_mutex_);
    if (!retired_ || retired_->accept.get_id() == std::this_thread::get_id()) return;
    retired = std::exchange(retired_, std::nullopt);
  }
  retired->accept.join();
}

Endpoint::~Endpoint() {
  stop();
  // Gone on its own accept thread (its callback held the last reference).
  if (retired_) session::join_at_exit(std::move(retired_->accept));
}

void accept_loop(int listener, std::shared_ptr<std::atomic<bool>> stop, ConnectionCallback callback) {
  // The flag is read before each accept too: after a callback that stopped
  // the endpoint the listener may already be closed.
  while (!stop->load()) {
    int fd;
    do fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    const int error = errno;
    platform::UniqueFd connection(fd);
    if (stop->load()) break;
    if (!connection) {
      const std::string e = system_text(error);
      LOG_WARN(log_target, "session channel accept failed; no longer listening", {{"error", e}});
      (void)::shutdown(listener, SHUT_RDWR);
      break;
    }
    callback(std::move(connection));
  }
  // What the callback holds (the admission queue and its workers) goes on
  // this thread, before stop's join returns.
  callback = nullptr;
  LOG_DEBUG(log_target, "session channel accept loop ended");
}

// ---- Who is at the other end --------------------------------------------------

std::optional<std::uint32_t> read_tcp_table(std::uint16_t peer_port, std::uint16_t local_port) {
  auto owner = platform::tcp_socket_owner({loopback, peer_port}, {loopback, local_port});
  if (!owner) return std::nullopt;
  return static_cast<std::uint32_t>(*owner);
}

std::expected<Owner, std::string> peer_pid(int connection) {
  return std::move(peer_pids(std::span(&connection, 1)).front());
}

std::vector<std::expected<Owner, std::string>> peer_pids(std::span<const int> connections) {
  std::vector<std::expected<Owner, std::string>> out(connections.size(), std::unexpected(std::string()));
  std::vector<platform::TcpConnection> wanted;
  std::vector<std::size_t> asked;  // indexes into `connections` of the rows of `wanted`
  for (std::size_t i = 0; i < connections.size(); ++i) {
    sockaddr_in remote{}, local{};
    socklen_t len = sizeof remote;
    if (::getpeername(connections[i], reinterpret_cast<sockaddr*>(&remote), &len) != 0) {
      out[i] = std::unexpected("the peer has no address: " + system_text(errno));
      continue;
    }
    len = sizeof local;
    if (::getsockname(connections[i], reinterpret_cast<sockaddr*>(&local), &len) != 0) {
      out[i] = std::unexpected("the accepted socket has no local address: " + system_text(errno));
      continue;
    }
    const std::uint16_t peer_port = ntohs(remote.sin_port);
    out[i] = std::unexpected(fmt::format("no process owns the connecting port {}", peer_port));
    // Only a peer on 127.0.0.1 can own a row the table lookup accepts.
    if (ntohl(remote.sin_addr.s_addr) != loopback) continue;
    wanted.push_back({{loopback, peer_port}, {loopback, ntohs(local.sin_port)}});
    asked.push_back(i);
  }
  const auto owners = platform::tcp_socket_owners(wanted);
  const auto self = static_cast<std::uint32_t>(::getpid());
  for (std::size_t k = 0; k < asked.size(); ++k) {
    if (!owners[k]) continue;
    const auto owner = static_cast<std::uint32_t>(owners[k]->pid);
    // The entry still holds its "no process owns" error: only the text changes.
    if (owner == self)
      out[asked[k]].error() = "the connection is from the launcher itself";
    else
      out[asked[k]] = Owner{owner, owners[k]->inode};
  }
  return out;
}

std::expected<identity::PeerIdentity, std::string> identify_owner(const Owner& owner) {
  auto peer = identity::PeerIdentity::of_process(owner.pid);
  if (!peer) return std::unexpected(fmt::format("process {} could not be identified: {}", owner.pid, peer.error()));
  // Read after the identity: the process the identity describes (same pid,
  // same start time) held the socket once the identity was read.
  if (!platform::holds_socket(static_cast<pid_t>(owner.pid), owner.socket) ||
      !identity::still_running(owner.pid, peer->started_at))
    return std::unexpected(fmt::format("process {} no longer holds the connection", owner.pid));
  return peer;
}

std::vector<std::expected<identity::PeerIdentity, std::string>> identify_owners(std::span<const Owner> owners) {
  std::vector<std::expected<identity::PeerIdentity, std::string>> out;
  out.reserve(owners.size());
  struct Read {
    std::expected<identity::PeerIdentity, std::string> peer;
    std::vector<std::uint64_t> sockets;  // held once the identity was read
    bool running = false;
  };
  std::map<std::uint32_t, Read> read;
  for (const Owner& owner : owners) {
    auto it = read.find(owner.pid);
    if (it == read.end()) {
      Read r{identity::PeerIdentity::of_process(owner.pid), {}, false};
      // Read after the identity, as identify_owner does.
      if (r.peer) {
        r.sockets = platform::held_sockets(static_cast<pid_t>(owner.pid));
        r.running = identity::still_running(owner.pid, r.peer->started_at);
      }
      it = read.emplace(owner.pid, std::move(r)).first;
    }
    const Read& r = it->second;
    if (!r.peer)
      out.emplace_back(std::unexpect, fmt::format("process {} could not be identified: {}", owner.pid, r.peer.error()));
    else if (!r.running || !std::binary_search(r.sockets.begin(), r.sockets.end(), owner.socket))
      out.emplace_back(std::unexpect, fmt::format("process {} no longer holds the connection", owner.pid));
    else
      out.emplace_back(*r.peer);
  }
  return out;
}

std::expected<identity::PeerIdentity, std::string> identify_peer(int connection) {
  auto owner = peer_pid(connection);
  if (!owner) return std::unexpected(std::move(owner.error()));
  return identify_owner(*owner);
}

std::optional<std::string> address_refusal(int connection) {
  sockaddr_in remote{};
  socklen_t len = sizeof remote;
  if (::getpeername(connection, reinterpret_cast<sockaddr*>(&remote), &len) != 0)
    return "the peer has no address: " + system_text(errno);
  if (ntohl(remote.sin_addr.s_addr) != loopback)
    return fmt::format("no process owns the connecting port {}", ntohs(remote.sin_port));
  return std::nullopt;
}

std::optional<std::string> remote_address(int connection) {
  sockaddr_in remote{};
  socklen_t len = sizeof remote;
  if (::getpeername(connection, reinterpret_cast<sockaddr*>(&remote), &len) != 0) return std::nullopt;
  return address_text(remote);
}

}  // namespace orvane_ipc::endpoint

#include "orvane-ipc/endpoint.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "logging/logging.hpp"
#include "platform/process.hpp"

namespace orvane_ipc::endpoint {

namespace {

constexpr std::uint32_t loopback = INADDR_LOOPBACK;  // 127.0.0.1, host order
constexpr int wake_timeout_ms = 2000;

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

// Connects to `to` within the time limit; the error is the system's text.
std::expected<void, std::string> connect_within(const sockaddr_in& to, int timeout_ms) {
  platform::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s) return std::unexpected(system_text(errno));
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return {};
  if (errno != EINPROGRESS) return std::unexpected(system_text(errno));
  pollfd p{s.get(), POLLOUT, 0};
  int ready;
  do ready = ::poll(&p, 1, timeout_ms);
  while (ready < 0 && errno == EINTR);
  if (ready < 0) return std::unexpected(system_text(errno));
  if (ready == 0) return std::unexpected(system_text(ETIMEDOUT));
  int error = 0;
  socklen_t len = sizeof error;
  ::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &len);
  if (error != 0) return std::unexpected(system_text(error));
  return {};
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
  platform::UniqueFd waker(::fcntl(listener.get(), F_DUPFD_CLOEXEC, 0));
  std::thread accept;
  try {
    accept = std::thread([listener = std::move(listener), stop, callback = std::move(callback)]() mutable {
      ::pthread_setname_np(::pthread_self(), "orvane-ipc-acce");
      accept_loop(std::move(listener), std::move(stop), std::move(callback));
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
  running_ = Running{address, bound, std::move(stop), std::move(accept), std::move(waker)};
  return {};
}

bool Endpoint::stop() {
  std::optional<Running> was;
  {
    std::lock_guard running(running_mutex_);
    was = std::exchange(running_, std::nullopt);
  }
  if (!was) return false;
  was->stop->store(true);
  // A shut listener ends a waiting accept at once; a connection only wakes
  // it once the backlog before it is taken, and may not get in at all.
  std::expected<void, std::string> woke;
  if (!was->listener || ::shutdown(was->listener.get(), SHUT_RDWR) != 0)
    woke = connect_within(was->bound, wake_timeout_ms);
  if (!woke) {
    const std::string& e = woke.error();
    LOG_WARN(log_target, "could not wake the accept thread", {{"error", e}, {"addr", was->address}});
  }
  // Left to end on its own when it cannot be woken, or when its own callback
  // stopped the channel.
  if (!woke || was->accept.get_id() == std::this_thread::get_id())
    was->accept.detach();
  else
    was->accept.join();
  return true;
}

Endpoint::~Endpoint() { stop(); }

void accept_loop(platform::UniqueFd listener, std::shared_ptr<std::atomic<bool>> stop, ConnectionCallback callback) {
  for (;;) {
    int fd;
    do fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    const int error = errno;
    platform::UniqueFd connection(fd);
    if (stop->load()) break;
    if (!connection) {
      const std::string e = system_text(error);
      LOG_WARN(log_target, "session channel accept failed; no longer listening", {{"error", e}});
      break;
    }
    callback(std::move(connection));
  }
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

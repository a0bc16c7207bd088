#pragma once
// The local TCP session channel: a listener on 127.0.0.1 only, its accept
// thread "orvane-ipc-accept" (joined when it stops), and the record of whether it listens, where,
// and why its last start failed. One per launcher, held whether the channel
// is on or not. The running state and the last error each have their own
// mutex; whoever needs both takes the running state first.
//
//   endpoint.start(endpoint.port(), [&](platform::UniqueFd c) { admit(std::move(c)); });
//   auto status = endpoint.status(settings.session_channel_enabled);
//   endpoint.stop();

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "orvane-ipc/identity.hpp"
#include "platform/unique_fd.hpp"
#include "records/records.hpp"

namespace orvane_ipc::endpoint {

inline constexpr std::string_view log_target = "orvane_ipc::endpoint";
inline constexpr std::uint16_t default_port = 23100;

// What the page sees of the channel.
struct SessionChannelStatus {
  bool enabled = false;                // switched on in the settings
  std::optional<std::string> address;  // "127.0.0.1:23100" while listening
  std::optional<std::string> error;    // the last failure to listen
  friend bool operator==(const SessionChannelStatus&, const SessionChannelStatus&) = default;
};

// Called on the accept thread with each accepted connection; the next one
// is accepted when it returns.
using ConnectionCallback = std::function<void(platform::UniqueFd connection)>;

class Endpoint {
 public:
  Endpoint() = default;
  // Stops it, as stop does.
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // The port it listens on when started (tests pick a free one).
  std::uint16_t port() const noexcept { return port_; }
  void set_port(std::uint16_t port) noexcept { port_ = port; }

  // Listens on 127.0.0.1:`port` unless it already runs. The error is
  // "could not listen on 127.0.0.1:PORT: ...", "could not read the bound
  // address: ..." (both kept as the last error) or "could not start the
  // accept thread: ...".
  std::expected<void, std::string> start(std::uint16_t port, ConnectionCallback callback);
  // Stops listening, wakes the accept thread and waits for it to end (with
  // the admission work its callback holds), also with no descriptor left to
  // open; true when it was running. From the callback itself the thread is
  // joined by the next start or stop, or the destructor.
  bool stop();
  // The status for the saved switch `enabled`.
  SessionChannelStatus status(bool enabled) const;

 private:
  struct Running {
    std::string address;  // host:port as bound
    std::shared_ptr<std::atomic<bool>> stop;
    std::thread accept;
    // Closed only once the accept thread has ended, so its number is never
    // another file's while the thread may use it.
    platform::UniqueFd listener;
  };
  void join_retired();

  std::uint16_t port_ = default_port;
  mutable std::mutex running_mutex_;
  std::optional<Running> running_;
  std::optional<Running> retired_;  // stopped from its own callback, not joined yet
  mutable std::mutex error_mutex_;
  std::optional<std::string> last_error_;
};

// The accept thread's body: reads the stop flag before and after every
// accept; a failed accept shuts the listener down and ends it. The listener
// stays open: its owner closes it after the thread.
void accept_loop(int listener, std::shared_ptr<std::atomic<bool>> stop, ConnectionCallback callback);

// The process at the other end of an accepted loopback connection: the
// single owner of the socket whose local end is 127.0.0.1 with the peer's
// port and whose remote end is 127.0.0.1 with ours, and that socket's
// inode. Errors: "the peer has no address: ...", "no process owns the
// connecting port N", "the connection is from the launcher itself".
struct Owner {
  std::uint32_t pid = 0;
  std::uint64_t socket = 0;  // the inode of the peer's end
};
std::expected<Owner, std::string> peer_pid(int connection);
// The owners of several connections, in order, with one read of the table.
std::vector<std::expected<Owner, std::string>> peer_pids(std::span<const int> connections);
// Its identity; "process N could not be identified: ..." when unreadable.
std::expected<identity::PeerIdentity, std::string> identify_peer(int connection);
// The identity of an owner found before, read only when that very process
// still holds the socket after the read: a socket handed on by a process
// that then exited is never taken for whoever got its pid. Errors: "process
// N could not be identified: ...", "process N no longer holds the
// connection".
std::expected<identity::PeerIdentity, std::string> identify_owner(const Owner& owner);
// The same for many owners, in order: each process is read once, and its
// descriptors walked once, however many of the sockets it holds.
std::vector<std::expected<identity::PeerIdentity, std::string>> identify_owners(std::span<const Owner> owners);
// What refuses a connection before any process is looked at: the peer has
// no address, or one no owner lookup can accept (not 127.0.0.1); none when
// it may be identified.
std::optional<std::string> address_refusal(int connection);
// The owner of that socket, from the kernel's table of IPv4 connections.
std::optional<std::uint32_t> read_tcp_table(std::uint16_t peer_port, std::uint16_t local_port);
// "host:port" of the other end, for log lines.
std::optional<std::string> remote_address(int connection);

}  // namespace orvane_ipc::endpoint

namespace records {

template <>
struct Codec<orvane_ipc::endpoint::SessionChannelStatus> : Record<orvane_ipc::endpoint::SessionChannelStatus> {
  using T = orvane_ipc::endpoint::SessionChannelStatus;
  static constexpr std::string_view name = "SessionChannelStatus";
  static constexpr auto fields =
      std::tuple(field<&T::enabled>("enabled"), field<&T::address>("address"), field<&T::error>("error"));
};

}  // namespace records

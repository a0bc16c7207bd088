#pragma once
// Identified connections of the session channel that have not sent their
// first request yet. They hold no peer slot while they wait: one thread
// reads them all side by side, and a connection is attached as a client
// only once its first non-blank line has arrived and is a JSON-RPC request
// and a slot is there for it. Those whose request is there and whose slot
// is not wait on, until their deadline, and are asked again in the order
// `rank` gives (lowest first, then the first to arrive), so whoever holds
// least goes before a crowd that holds more; none is asked while one placed
// before it waits on.
// Any other first line is refused; a line over the frame cap is answered
// as the frame reader answers it and closed; so is a connection that has
// not got that far by its deadline, however it trickles. When
// `max_waiting` wait, a newcomer pushes the oldest out.
//
//   FirstRequestWait waiting(attach, slots_held, refuse, 64, std::chrono::seconds(5));
//   waiting.add(std::move(connection), peer);

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "orvane-ipc/identity.hpp"
#include "platform/unique_fd.hpp"

namespace orvane::ipc {

class FirstRequestWait {
 public:
  using Peer = std::shared_ptr<const orvane_ipc::identity::PeerIdentity>;
  // On the wait's thread: the connection, the bytes read so far (its first
  // request included) and its peer; true when it took the connection on
  // (attached or refused it; what is left is closed), false when there is
  // no slot for it yet. `last_chance` at its deadline: it must decide.
  using Ready =
      std::function<bool(platform::UniqueFd& connection, std::string& read, const Peer& peer, bool last_chance)>;
  // Where a connection whose request is there stands among the others.
  using Rank = std::function<std::size_t(const Peer& peer)>;
  // On the wait's thread: a connection given up, with why; it is closed
  // when this returns.
  using Refuse = std::function<void(const platform::UniqueFd& connection, const Peer& peer, std::string_view why)>;

  FirstRequestWait(Ready ready, Rank rank, Refuse refuse, std::size_t max_waiting, std::chrono::milliseconds deadline);
  FirstRequestWait(const FirstRequestWait&) = delete;
  FirstRequestWait& operator=(const FirstRequestWait&) = delete;
  // Stops the thread; connections still waiting are closed.
  ~FirstRequestWait();

  void add(platform::UniqueFd connection, Peer peer);

  // What the bytes a connection has sent so far say.
  enum class Outcome { More, Request, NotARequest, OverCap, Gone };
  // The first line that is more than white space decides; blank lines
  // before it are dropped from `read`, so the cap counts that line alone.
  static Outcome first_line(std::string& read);
  // Reads what `connection` has without waiting, never past the frame
  // cap, and decides; Gone when it ended or failed first.
  static Outcome read_more(int connection, std::string& read);

  // The reasons a waiting connection is refused.
  static constexpr std::string_view too_late = "no request arrived in time";
  static constexpr std::string_view crowded = "too many connections waiting";
  static constexpr std::string_view not_a_request = "the first line is not a JSON-RPC request";

 private:
  struct Waiting {
    platform::UniqueFd connection;
    Peer peer;
    std::string read;
    std::chrono::steady_clock::time_point deadline;
    std::uint64_t arrival = 0;
    std::size_t rank = 0;
  };
  void work();
  // The steps of one round of `work`, in order.
  bool take_added();  // false once stopping
  void serve_with_request(std::chrono::steady_clock::time_point now);
  bool poll_waiting();  // false when poll fails
  void read_waiting();
  void decided(Waiting& w, Outcome outcome);
  void settle(Waiting& w, Outcome outcome);

  Ready ready_;
  Rank rank_;
  Refuse refuse_;
  const std::size_t max_waiting_;
  const std::chrono::milliseconds deadline_;
  platform::UniqueFd wake_read_, wake_write_;
  std::mutex mutex_;
  std::vector<Waiting> added_;  // handed to the thread at its next turn
  bool stopping_ = false;
  // The wait's thread alone touches these.
  std::vector<Waiting> waiting_;       // no request yet
  std::vector<Waiting> with_request_;  // request there, no slot yet
  std::uint64_t arrivals_ = 0;
  std::vector<pollfd> fds_;  // the wake pipe, then one per waiting connection
  std::thread worker_;
};

}  // namespace orvane::ipc

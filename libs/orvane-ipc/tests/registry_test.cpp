// The client registry: ids and writer threads, the bounded queue, ending
// sessions with the bounded wait, and the queries.
#include "orvane-ipc/session/registry.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "logging/capture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace orvane_ipc::session;
using orvane_ipc::identity::PeerIdentity;

// A transport whose writes wait until the test opens it (or fail when told).
struct Gate {
  // Guards the fields below, which the writer thread and the test both touch.
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  // Setting this wakes nobody, so it has to be in place before the write starts.
  bool fail = false;
  // Counts writes that have begun, finished or not, so a test can tell that the writer is inside
  // one.
  int entered = 0;
  std::vector<std::string> written;

  // Opens the gate for good: the waiting write goes through and later ones do not stop.
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
  void wait_entered(int n) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return entered >= n; });
  }
  std::vector<std::string> frames() {
    std::lock_guard lock(m);
    return written;
  }
};

// The gate is shared with the test, which can therefore still read what was written after the sink
// itself is gone.
class GateSink final : public ByteSink {
 public:
  explicit GateSink(std::shared_ptr<Gate> g) : g_(std::move(g)) {}
  std::expected<void, std::string> write_all(std::string_view bytes) override {
    std::unique_lock lock(g_->m);
    ++g_->entered;
    g_->cv.notify_all();
    // Waiting gives up the mutex, so the test can call release or frames while the writer is held
    // here.
    g_->cv.wait(lock, [&] { return g_->open || g_->fail; });
    // Failure wins over an open gate, and the bytes of a failed write are not recorded.
    if (g_->fail) return std::unexpected(std::string("Broken pipe"));
    g_->written.emplace_back(bytes);
    return {};
  }

 private:
  std::shared_ptr<Gate> g_;
};

std::unique_ptr<ByteSink> gate_sink(const std::shared_ptr<Gate>& g) { return std::make_unique<GateSink>(g); }

// A pid and a start time together stand for one process. Clients attached with a null identity
// instead are the ones the registry counts as the game.
std::shared_ptr<const PeerIdentity> peer(std::uint32_t pid, std::uint64_t started_at) {
  auto id = std::make_shared<PeerIdentity>();
  id->pid = pid;
  id->started_at = started_at;
  id->image_name = "Unity";
  return id;
}

// Reads the names from the kernel, which keeps at most 15 characters of each. "orvane-ipc-stop" is
// exactly 15, so a longer name would never compare equal. A thread that ends during the walk may
// leave an empty name.
std::vector<std::string> thread_names() {
  std::vector<std::string> out;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (auto* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      out.push_back(name);
    }
    ::closedir(d);
  }
  return out;
}

const orvane_ipc::Notification notice{records::Value(records::Object()), "2.0", "kpm/updatesAvailable"};

TEST(Registry, AClientThatNeverReadsIsDroppedAfter64QueuedFrames) {
  logging::LogCapture logs;
  Sessions sessions;
  auto gate = std::make_shared<Gate>();
  auto client = sessions.attach("tolmek", nullptr, {}, gate_sink(gate));
  EXPECT_EQ(client->id(), 0u);

  // The writer takes the first frame and waits in its write; 64 more fill the queue.
  ASSERT_TRUE(sessions.notify(0, notice));
  // Without this wait the first frame might still sit in the queue, and the 64 that follow would
  // overflow it one too early.
  gate->wait_entered(1);
  const auto names = thread_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "orvane-ipc-w0"), names.end());
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(sessions.notify(0, notice)) << i;
  auto full = client->send("{}");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "client is not draining its channel (64 frames queued)");
  EXPECT_TRUE(sessions.has_game_client()) << "a refused send alone drops nobody";
  // The same full queue now costs the client its place, because notify drops a client whose send
  // is refused.
  EXPECT_FALSE(sessions.notify(0, notice));
  EXPECT_TRUE(sessions.clients().empty());
  auto dropped = logs.find("ipc client closed its end during notify; dropping it");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].field("error"), "client is not draining its channel (64 frames queued)");

  // What was queued is still written once the transport moves.
  gate->release();
  EXPECT_TRUE(client->wait_idle(runtime::SystemClock::instance(), 60s));
  const auto frames = gate->frames();
  // One frame held in the write plus 64 queued. The refused send and the refused notify left
  // nothing behind.
  ASSERT_EQ(frames.size(), 65u);
  EXPECT_EQ(frames[0], "{\"jsonrpc\":\"2.0\",\"method\":\"kpm/updatesAvailable\",\"params\":{}}\n");
}

TEST(Registry, AFailedWriteStopsTheWriterAndLaterSendsFail) {
  Sessions sessions;
  auto gate = std::make_shared<Gate>();
  // Set before the client is attached, so the first write fails at once instead of waiting.
  gate->fail = true;
  auto client = sessions.attach("tolmek", nullptr, {}, gate_sink(gate));
  // Sending only queues the frame, so it succeeds although the write behind it is going to fail.
  ASSERT_TRUE(client->send("{}"));
  // A writer that has stopped after a failure counts as idle too, so this returns instead of
  // running out the minute.
  EXPECT_TRUE(client->wait_idle(runtime::SystemClock::instance(), 60s));
  auto later = client->send("{}");
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message(), "client channel is closed");
  EXPECT_FALSE(sessions.notify(client->id(), notice));
  EXPECT_FALSE(sessions.notify(99, notice)) << "unknown client";
}

TEST(Registry, EndingAPeerThatDoesNotDrainWaits500msOfClockTimeThenCloses) {
  runtime::ManualClock clock;
  Sessions sessions(clock);
  auto stuck = std::make_shared<Gate>();
  // Atomic because the close action runs on the thread that ends the session, not on this one.
  std::atomic<int> closed{0};
  auto client = sessions.attach("Unity", peer(4242, 77), [&] { ++closed; }, gate_sink(stuck));
  client->set_granted(true);
  ASSERT_TRUE(client->send("{}"));
  stuck->wait_entered(1);

  // The call blocks until the peer drains or the time is up, so it needs its own thread while this
  // one moves the clock.
  auto ended = std::async(std::launch::async, [&] { sessions.end_for_peer(4242, 77, access_revoked); });
  // The clock may only move once the call sleeps on it. Advanced earlier, the 499 ms could pass
  // before the wait had begun, and the sums below would be off.
  clock.wait_for_sleepers(1);
  EXPECT_FALSE(client->granted());
  EXPECT_FALSE(sessions.process_connected(4242, 77)) << "removed before the wait";
  clock.advance(499ms);
  // These 50 ms are real time, giving a call that returns too early the chance to show itself; on
  // the manual clock it still has 1 ms to go.
  EXPECT_EQ(ended.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(closed, 0);
  clock.advance(1ms);
  ended.get();
  EXPECT_EQ(closed, 1);

  // The notice is still written when the transport moves.
  stuck->release();
  // The manual clock no longer moves by itself, so if the writer is not yet done the second
  // attempt waits in real time.
  EXPECT_TRUE(client->wait_idle(clock, 0ms) || client->wait_idle(runtime::SystemClock::instance(), 60s));
  EXPECT_EQ(stuck->frames().back(),
            "{\"jsonrpc\":\"2.0\",\"method\":\"session/ended\",\"params\":{\"reason\":\"access-revoked\"}}\n");
}

TEST(Registry, EndingSessionsPicksByProcessAndLeavesTheGameAlone) {
  runtime::ManualClock clock;  // never advanced: draining clients need no time
  Sessions sessions(clock);
  auto open = std::make_shared<Gate>();
  // All clients here write through this one open gate, so frames() counts what was sent to any of
  // them.
  open->release();
  std::vector<std::string> order;
  std::mutex m;
  auto log_close = [&](const char* what) {
    // The name is copied because the parameter is gone once log_close returns. The action notes
    // how many frames were out at the moment of closing, which is how the order of notice and
    // close becomes visible.
    return [&, what] {
      std::lock_guard lock(m);
      order.push_back(std::string(what) + " after " + std::to_string(open->frames().size()) + " frames");
    };
  };
  auto game = sessions.attach("tolmek", nullptr, log_close("game"), gate_sink(open));
  auto a = sessions.attach("Unity", peer(10, 1), log_close("a"), gate_sink(open));
  // Same pid but another start time, so it is a different process and must be left alone when the
  // first one is granted or ended.
  auto same_pid_other_start = sessions.attach("Unity", peer(10, 2), log_close("b"), gate_sink(open));
  auto c = sessions.attach("tool", peer(11, 1), log_close("c"), gate_sink(open));
  // The game is not counted as a peer.
  EXPECT_EQ(sessions.peer_count(), 3u);

  sessions.set_granted(10, 1, true);
  EXPECT_TRUE(a->granted());
  EXPECT_FALSE(same_pid_other_start->granted());
  EXPECT_EQ(sessions.granted_clients().size(), 2u);  // the game and a

  sessions.end_for_peer(10, 1, access_revoked);
  EXPECT_EQ(order, std::vector<std::string>{"a after 1 frames"}) << "the notice is written before the close";
  EXPECT_TRUE(sessions.process_connected(10, 2));
  EXPECT_FALSE(sessions.process_connected(10, 1));

  // A new connection of the ended process starts without a grant.
  auto again = sessions.attach("Unity", peer(10, 1), {}, gate_sink(open));
  // The grant went with the ended session, so a token is refused although pid and start time are
  // the same as before.
  EXPECT_FALSE(sessions.push_token(again->id(), "ovc_x", 1));

  sessions.revoke_all();
  EXPECT_EQ(sessions.peer_count(), 0u);
  EXPECT_TRUE(sessions.has_game_client());
  EXPECT_TRUE(sessions.has_launched_game());
  // These are a, b and c. The reconnected client is closed as well, but it was attached without an
  // action and so adds no entry.
  EXPECT_EQ(order.size(), 3u) << "the game's close action is never called";

  // With only the game left, revoking changes nothing.
  const auto written = open->frames().size();
  sessions.revoke_all();
  EXPECT_TRUE(game->wait_idle(clock, 0ms));
  EXPECT_EQ(open->frames().size(), written);
  EXPECT_TRUE(sessions.has_game_client());
}

// Ending every session tells each client, the game too, and leaves them
// connected with their grants.
TEST(Registry, EndingEverySessionTellsEachClientAndKeepsItConnected) {
  runtime::ManualClock clock;  // never advanced: the writers drain at once
  Sessions sessions(clock);
  std::vector<std::shared_ptr<Gate>> gates;
  std::atomic<int> closed = 0;
  std::vector<Client> clients;
  // The null identity makes the first client the game. Each client gets its own gate, so the
  // frames can be checked one by one.
  for (const auto& id : {std::shared_ptr<const PeerIdentity>(), peer(10, 1), peer(11, 1)}) {
    gates.push_back(std::make_shared<Gate>());
    gates.back()->release();
    clients.push_back(sessions.attach(id ? "Unity" : "tolmek", id, [&] { ++closed; }, gate_sink(gates.back())));
  }
  sessions.set_granted(10, 1, true);

  sessions.end_all("signed-out");
  for (std::size_t i = 0; i < clients.size(); ++i) {
    // The hour cannot run out on a clock that never moves, so this returns only when the writer
    // has drained.
    ASSERT_TRUE(clients[i]->wait_idle(clock, 1h));
    EXPECT_EQ(gates[i]->frames(),
              std::vector<std::string>{R"({"jsonrpc":"2.0","method":"session/ended","params":{"reason":"signed-out"}})"
                                       "\n"})
        << i;
  }
  EXPECT_EQ(sessions.clients().size(), 3u);
  EXPECT_TRUE(clients[1]->granted());
  EXPECT_EQ(closed, 0);
}

// Stop ends the threads whatever their peers do: a reader whose peer never
// writes, a writer whose peer never reads (its pipe full), a client whose
// handle is still held. Threads asked for afterwards are refused.
TEST(Registry, StopEndsEveryChannelThreadWhateverThePeersDo) {
  logging::LogCapture logs;
  Sessions sessions;
  auto count = [] {
    const auto names = thread_names();
    return std::count(names.begin(), names.end(), "orvane-ipc-stop");
  };
  // Keeps the far end of each pipe open. If they closed, reads would see end of file and writes
  // would fail, and the threads would end without any help from stop.
  std::vector<platform::UniqueFd> peers;
  std::vector<Client> held;
  // The first two clients are each sent 64 × 4096 = 262,144 bytes, more than the 65,536 a Linux
  // pipe usually holds, so their writers stay blocked in a write.
  for (int i = 0; i < 4; ++i) {
    int to_peer[2], from_peer[2];
    ASSERT_EQ(::pipe2(to_peer, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(from_peer, O_CLOEXEC), 0);
    peers.emplace_back(to_peer[0]);
    peers.emplace_back(from_peer[1]);
    Client client = sessions.attach("game", nullptr, {}, fd_sink(platform::UniqueFd(to_peer[1])));
    auto reader = fd_source(platform::UniqueFd(from_peer[0]));
    // Must come before the thread starts reading: nothing is ever written to this pipe, so the
    // stop signal is what ends the read.
    reader->stop_on(sessions.stop_signal());
    // A unique_ptr alone would make the lambda below impossible to copy. The shared_ptr around it
    // allows copies and keeps the source alive as long as one of them exists.
    auto source = std::make_shared<std::unique_ptr<ByteSource>>(std::move(reader));
    ASSERT_TRUE(sessions.start_thread("orvane-ipc-stop", [source] {
      char c;
      (void)(*source)->read(&c, 1);
    }));
    // The first two never read what they are sent: their pipes fill.
    if (i < 2)
      for (int k = 0; k < 64; ++k) (void)client->send(std::string(4096, 'x'));
    held.push_back(std::move(client));
  }
  // Polls for up to about a minute, because a thread carries its name only some time after
  // start_thread returns.
  for (int i = 0; i < 60'000 && count() != 4; ++i) std::this_thread::sleep_for(1ms);  // named once running
  EXPECT_EQ(count(), 4);
  sessions.stop();
  // Checked straight after stop with no further polling, so stop must return only once the threads
  // have ended.
  EXPECT_EQ(count(), 0);
  // Every writer has ended: nothing can be queued any more.
  for (const auto& client : held) EXPECT_FALSE(client->send("after"));
  EXPECT_FALSE(sessions.start_thread("orvane-ipc-late", [] {}));
}

TEST(Registry, ACallWaitingForTheUserSeesTheChannelsStop) {
  Sessions sessions;
  auto gate = std::make_shared<Gate>();
  gate->release();
  Client client = sessions.attach("game", nullptr, {}, gate_sink(gate));
  // No hang-up check: only the stop can end its wait.
  EXPECT_FALSE(client->hung_up());
  sessions.stop();
  EXPECT_TRUE(client->hung_up());
}

}  // namespace

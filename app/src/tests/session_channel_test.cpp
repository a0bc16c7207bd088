// The TCP session channel: switching it from the page, who it admits (real
// programs connecting over loopback, the launcher's own connections, a game
// handed off by the anti-cheat launcher) and what switching off ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app-test-support/eventually.hpp"
#include "boundary/peer_records.hpp"
#include "ipc/access.hpp"
#include "ipc/handoff.hpp"
#include "ipc/tcp.hpp"
#include "ipc/tests/ipc_wire.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "peer_access_fixture.hpp"
#include "platform/unique_fd.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/temp_env.hpp"

namespace {

using namespace std::chrono_literals;
namespace settings = orvane_launcher_core::settings;

constexpr std::string_view game_id = "TolmekVr0Catalogue0Id";
constexpr std::string_view hello = R"({"jsonrpc":"2.0","id":1,"method":"session/hello"})";
constexpr std::string_view ended = R"({"jsonrpc":"2.0","method":"session/ended","params":{"reason":"access-revoked"}})";

using app_test::eventually;

// A listening socket on a port the system picked.
platform::UniqueFd listener_on_free_port(std::uint16_t& port) {
  platform::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  EXPECT_EQ(::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::listen(s.get(), 4), 0);
  EXPECT_EQ(::getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &len), 0);
  port = ntohs(a.sin_port);
  return s;
}

platform::UniqueFd connect_to(std::uint16_t port) {
  platform::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return s;
}

// True when the other end closes before sending anything.
bool closed_without_a_frame(const platform::UniqueFd& s) {
  pollfd p{s.get(), POLLIN, 0};
  if (::poll(&p, 1, 60'000) <= 0) return false;
  char c;
  return ::read(s.get(), &c, 1) == 0;
}

struct SessionChannel : peer_test::PeerAccessFixture {
  std::uint16_t port = 0;

  SessionChannel() {
    {
      auto free = listener_on_free_port(port);
    }  // closed: free for the channel
    state->part<orvane::ipc::IpcParts>().session_channel->set_port(port);
    orvane::config::AppConfig config;
    config.content.game_id = std::string(game_id);
    state->config = std::make_shared<const orvane::config::AppConfig>(config);
  }
  ~SessionChannel() override { state->part<orvane::ipc::IpcParts>().session_channel->stop(); }

  std::string address() const { return fmt::format("127.0.0.1:{}", port); }
  std::string status(bool enabled, bool listening, std::string_view error = {}) const {
    return fmt::format(R"({{"enabled":{},"address":{},"error":{}}})", enabled,
                       listening ? fmt::format(R"("{}")", address()) : "null",
                       error.empty() ? "null" : shell::json_quote(error));
  }
  shell::CommandReply set_channel(bool enabled) {
    return command("set_session_channel", fmt::format(R"({{"enabled":{}}})", enabled));
  }
  // Whether the peer of process `pid` has been attached, from the channel's
  // own log (the line may follow the answer it logs).
  bool attached_since(const std::string& pid) const {
    std::uint64_t client = 0;
    for (const auto& c : state->part<orvane::ipc::IpcParts>().sessions->clients())
      if (c->peer() && std::to_string(c->peer()->pid) == pid) client = c->id();
    const auto attached = logs.find("ipc channel attached");
    return client != 0 && std::any_of(attached.begin(), attached.end(),
                                      [&](const auto& e) { return e.field("client") == std::to_string(client); });
  }
  // Identified peers the channel has attached so far, from its own log.
  std::size_t attached_peers() const {
    const auto attached = logs.find("ipc channel attached");
    return static_cast<std::size_t>(
        std::count_if(attached.begin(), attached.end(), [](const auto& e) { return e.field("peer") == "true"; }));
  }
  std::vector<std::string> peer_argv() const {
    return {test_support::program_path("orvane-ipc-peer"), "--tcp", std::to_string(port), "--control"};
  }
  test_support::Conversation peer_program() { return test_support::Conversation(peer_argv()); }
  bool saved_switch() {
    auto saved = settings::read_file(settings::settings_path());
    return std::get<settings::Settings>(saved).session_channel_enabled;
  }
};

// A refused program hears why before the connection closes.
std::string refused_for(std::string_view why) {
  return fmt::format(R"({{"jsonrpc":"2.0","id":null,"error":{{"code":-32000,"message":"Server error: {}"}}}})", why);
}

// The first frame the launcher sends on `s` within `limit`, or "closed".
std::string first_frame(const platform::UniqueFd& s, std::chrono::milliseconds limit) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{s.get(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "timed out: " + got;
    char c;
    if (::read(s.get(), &c, 1) != 1) return got.empty() ? "closed" : got;
    if (c == '\n') return got;
    got.push_back(c);
  }
}

// Served: hello is answered on the connection.
void expect_served(test_support::Conversation& peer) {
  peer.send(std::string(hello));
  EXPECT_TRUE(
      peer.wait_for([](const std::string& l) { return l.starts_with(R"({"jsonrpc":"2.0","id":1,"result":)"); }));
}

TEST_F(SessionChannel, AdmitsProgramsAndEndsThemWhenSwitchedOff) {
  ASSERT_EQ(set_channel(true).json, status(true, true));
  EXPECT_TRUE(saved_switch());
  EXPECT_EQ(set_channel(true).json, status(true, true)) << "already listening";
  EXPECT_EQ(logs.find("session channel listening on TCP").size(), 1u);
  EXPECT_EQ(command("get_session_channel").json, status(true, true));

  // The launcher's own connection is refused before any frame is read.
  auto own = connect_to(port);
  EXPECT_EQ(first_frame(own, 60s), refused_for("the connection is from the launcher itself"));
  EXPECT_TRUE(closed_without_a_frame(own));
  ASSERT_TRUE(eventually([&] { return !logs.find("refusing a peer").empty(); }));
  EXPECT_EQ(logs.find("refusing a peer")[0].field("e"), "the connection is from the launcher itself");

  // A program of this user: attached under its image name, the page told.
  auto tool = peer_program();
  expect_served(tool);
  auto clients = state->part<orvane::ipc::IpcParts>().sessions->clients();
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0]->app(), "orvane-ipc-peer");
  ASSERT_TRUE(clients[0]->peer());
  EXPECT_EQ(clients[0]->peer()->image_name, "orvane-ipc-peer");
  // Told once attached, so it may come after the program's first answer.
  EXPECT_TRUE(eventually([&] { return events(boundary::peers_changed_event.name).size() == 1u; }));
  EXPECT_EQ(logs.find("peer connected to the session channel").size(), 1u);

  // A game the anti-cheat launcher started: the script stands for that
  // launcher; its child is recorded as the game and attached as such.
  test_support::Conversation eac({"/bin/sh", "-c", "echo $$; read go; \"$0\" --tcp \"$1\" --control; :",
                                  test_support::program_path("orvane-ipc-peer"), std::to_string(port)});
  auto launcher_pid = eac.wait_for([](const std::string&) { return true; });
  ASSERT_TRUE(launcher_pid);
  state->part<orvane::ipc::IpcParts>().handoffs->push(static_cast<std::uint32_t>(std::stoul(*launcher_pid)),
                                                      "ORVANE-IPC-PEER", std::string(game_id));
  eac.send("go");
  expect_served(eac);
  EXPECT_TRUE(state->part<orvane::ipc::IpcParts>().sessions->has_game_client());
  // Logged once attached, so it may come after the game's first answer.
  EXPECT_TRUE(eventually([&] {
    return logs.find("the game started through Easy Anti-Cheat connected on the session channel").size() == 1u;
  }));
  EXPECT_EQ(events(boundary::peers_changed_event.name).size(), 1u) << "the game is no peer";

  // Off: the identified peer's session ends and it is disconnected; the game stays.
  EXPECT_EQ(set_channel(false).json, status(false, false));
  EXPECT_FALSE(saved_switch());
  EXPECT_TRUE(tool.wait_for([](const std::string& l) { return l == ended; }));
  EXPECT_TRUE(tool.wait_for([](const std::string& l) { return l == "closed"; }));
  const auto closed = logs.find("session channel closed");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].field("peers"), "1");
  expect_served(eac);
  EXPECT_TRUE(state->part<orvane::ipc::IpcParts>().sessions->has_game_client());
  EXPECT_EQ(state->part<orvane::ipc::IpcParts>().sessions->peer_count(), 0u);
  ASSERT_TRUE(eventually([&] { return events(boundary::peers_changed_event.name).size() == 3; }))
      << "the switch, then the peer's reader";

  // Off while not listening only saves the switch.
  EXPECT_EQ(set_channel(false).json, status(false, false));
  EXPECT_EQ(logs.find("session channel closed").size(), 1u);
}

TEST_F(SessionChannel, APortTakenByAnotherSocket) {
  std::uint16_t taken = 0;
  auto holder = listener_on_free_port(taken);
  port = taken;
  state->part<orvane::ipc::IpcParts>().session_channel->set_port(taken);
  const std::string error =
      fmt::format("could not listen on 127.0.0.1:{}: {}", taken, std::system_category().message(EADDRINUSE));
  EXPECT_EQ(set_channel(true).json, shell::json_quote(error));
  EXPECT_TRUE(saved_switch());
  EXPECT_EQ(command("get_session_channel").json, status(true, false, error));
  EXPECT_EQ(logs.find("the session channel is not available")[0].field("error"), error);
}

TEST_F(SessionChannel, SixteenPeersAtMost) {
  ASSERT_TRUE(set_channel(true).ok);
  auto wire = std::make_shared<ipc_test::Wire>();
  for (int i = 0; i < 16; ++i) {
    auto id = std::make_shared<boundary::PeerIdentity>();
    id->pid = 100000 + i;
    state->part<orvane::ipc::IpcParts>().sessions->attach("tool", id, {}, wire->sink(std::to_string(i)));
  }
  state->part<orvane::ipc::IpcParts>().sessions->attach(std::string(game_id), nullptr, {},
                                                        wire->sink("game"));  // not counted
  auto seventeenth = peer_program();
  EXPECT_TRUE(seventeenth.wait_for([](const std::string& l) { return l == refused_for("too many connections open"); }));
  EXPECT_TRUE(seventeenth.wait_for([](const std::string& l) { return l == "closed"; }));
  EXPECT_EQ(logs.find("refusing a peer: too many connections open").size(), 1u);
  EXPECT_EQ(state->part<orvane::ipc::IpcParts>().sessions->peer_count(), 16u);
}

// A burst of connections that close at once is refused without holding up
// a real peer that connects behind it.
TEST_F(SessionChannel, ABurstOfShortConnectionsDoesNotHoldUpARealPeer) {
  ASSERT_TRUE(set_channel(true).ok);
  constexpr std::size_t burst = 1000;
  for (std::size_t i = 0; i < burst; ++i) (void)connect_to(port);
  auto tool = peer_program();
  expect_served(tool);
  EXPECT_EQ(state->part<orvane::ipc::IpcParts>().sessions->peer_count(), 1u);
  EXPECT_TRUE(eventually([&] {
    return logs.find("refusing a peer").size() + logs.find("refusing a peer: too many connections waiting").size() >=
           burst;
  }));
  EXPECT_EQ(logs.find("peer connected to the session channel").size(), 1u);
}

namespace {

// Connections from one process that never finish a first request: 16 say
// nothing, 16 trickle blank lines. Prints "open" once all are, then each
// connection's first line from the launcher ("idle LINE", "trickling LINE")
// and "closed idle" or "closed trickling" when it ends.
constexpr std::string_view strangers = R"(
import selectors, socket, sys
port = int(sys.argv[1])
sel = selectors.DefaultSelector()
trickling = []
for kind in ["idle"] * 16 + ["trickling"] * 16:
    s = socket.create_connection(("127.0.0.1", port))
    sel.register(s, selectors.EVENT_READ, [kind, b""])
    if kind == "trickling":
        trickling.append(s)
print("open", flush=True)
while sel.get_map():
    for key, _ in sel.select(0.2):
        try:
            data = key.fileobj.recv(4096)
        except OSError:  # reset: the blanks it had not read yet
            data = b""
        if not data:
            print("closed " + key.data[0], flush=True)
            sel.unregister(key.fileobj)
            if key.fileobj in trickling:
                trickling.remove(key.fileobj)
            continue
        key.data[1] += data
        if b"\n" in key.data[1]:
            line, key.data[1] = key.data[1].split(b"\n", 1)
            print(key.data[0] + " " + line.decode(), flush=True)
    for s in trickling:
        try:
            s.sendall(b" \n")  # a blank line: no request
        except OSError:
            pass
)";

// A program already running that says hello on a connection of its own for
// each input line: its own start is no part of what the channel is asked.
// Prints its pid first, then "answered LINE" for each.
constexpr std::string_view hello_on_go = R"(
import os, socket, sys
port = int(sys.argv[1])
held = []
print(os.getpid(), flush=True)
for _ in sys.stdin:
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b'{"jsonrpc":"2.0","id":1,"method":"session/hello"}\n')
    held.append(s)
    print("answered " + s.makefile("rb").readline().decode().rstrip("\n"), flush=True)
)";

// Where the first entry with `message` (and the field, when given) stands
// in the channel's own log; npos when it is not there.
std::size_t log_position(const std::vector<logging::CapturedEvent>& log, std::string_view message,
                         std::string_view field = {}, std::string_view value = {}, std::size_t from = 0) {
  for (std::size_t i = from; i < log.size(); ++i)
    if (log[i].message == message && (field.empty() || log[i].field(field) == value)) return i;
  return std::string::npos;
}

}  // namespace

// Connections that never finish a first request hold no slot: a real peer
// beside 16 silent ones and 16 that trickle blanks is served while they all
// still wait, and the strangers are told why they are cut off at their
// deadline.
TEST_F(SessionChannel, ConnectionsThatSayNothingHoldNoSlot) {
  ASSERT_TRUE(set_channel(true).ok);
  test_support::Conversation tool({"/usr/bin/python3", "-c", std::string(hello_on_go), std::to_string(port)});
  const auto tool_pid = tool.wait_for([](const std::string&) { return true; });
  ASSERT_TRUE(tool_pid);
  test_support::Conversation crowd({"/usr/bin/python3", "-c", std::string(strangers), std::to_string(port)});
  ASSERT_TRUE(crowd.wait_for([](const std::string& l) { return l == "open"; }));
  // Each of them is identified (or turned away) before the real peer comes.
  ASSERT_TRUE(eventually([&] {
    return logs.find("peer connected to the session channel").size() +
               logs.find("refusing a peer: too many connections open").size() >=
           32;
  }));
  EXPECT_EQ(logs.find("peer connected to the session channel").size(), 32u);
  EXPECT_EQ(state->part<orvane::ipc::IpcParts>().sessions->peer_count(), 0u);

  tool.send("go");
  auto answer = tool.wait_for([](const std::string& l) { return l.starts_with("answered "); });
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->starts_with(R"(answered {"jsonrpc":"2.0","id":1,"result":)")) << *answer;
  EXPECT_EQ(state->part<orvane::ipc::IpcParts>().sessions->peer_count(), 1u);
  // Attached while every stranger still held its connection: none was
  // waited for. The line may follow the answer it logs.
  ASSERT_TRUE(eventually([&] { return attached_peers() == 1; }));
  const auto log = logs.events();
  const std::size_t attached = log_position(log, "ipc channel attached", "peer", "true");
  ASSERT_NE(attached, std::string::npos);
  EXPECT_LT(log_position(log, "peer connected to the session channel", "pid", *tool_pid), attached);
  EXPECT_LT(attached, log_position(log, "refusing a peer: it sent no request"));

  // At their deadline the strangers hear why they are cut off.
  const std::string cut = refused_for("no request arrived in time");
  bool idle_cut = false, trickling_cut = false;
  EXPECT_TRUE(crowd.wait_for([&](const std::string& l) {
    idle_cut = idle_cut || l == "idle " + cut;
    trickling_cut = trickling_cut || l == "trickling " + cut;
    return idle_cut && trickling_cut;
  }));
  ASSERT_TRUE(eventually([&] { return logs.find("refusing a peer: it sent no request").size() == 32; }));
  EXPECT_EQ(state->part<orvane::ipc::IpcParts>().sessions->peer_count(), 1u);
}

// A first line that is no request is answered and the connection closed at
// once, with nothing else on the channel to wake it.
TEST_F(SessionChannel, AFirstLineThatIsNoRequestIsAnsweredAndClosed) {
  ASSERT_TRUE(set_channel(true).ok);
  for (const char* line : {"not json", R"({"jsonrpc":"2.0","id":1,"result":{}})"}) {
    test_support::Conversation peer(
        {test_support::program_path("orvane-ipc-peer"), "--tcp", std::to_string(port), "--send", line});
    const std::string why = refused_for("the first line is not a JSON-RPC request");
    EXPECT_TRUE(peer.wait_for([&](const std::string& l) { return l == why; })) << line;
    EXPECT_TRUE(peer.wait_for([](const std::string& l) { return l == "closed"; })) << line;
  }
}

// A first frame over the cap is answered as any frame over the cap is, and
// the channel closes at once, with nothing else on it to wake the wait.
TEST_F(SessionChannel, AFirstFrameOverTheCapIsAnsweredAndClosed) {
  ASSERT_TRUE(set_channel(true).ok);
  constexpr std::string_view over_cap = R"(
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.settimeout(60)
s.sendall(b"a" * 70000)
f = s.makefile("rb")
print(f.readline().decode().rstrip("\n"), flush=True)
print("closed" if f.read(1) == b"" else "more", flush=True)
)";
  test_support::Conversation peer({"/usr/bin/python3", "-c", std::string(over_cap), std::to_string(port)});
  EXPECT_TRUE(peer.wait_for([](const std::string& l) {
    return l ==
           R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: frame exceeds the 65536 byte limit"}})";
  }));
  EXPECT_TRUE(peer.wait_for([](const std::string& l) { return l == "closed"; }));
  EXPECT_EQ(logs.find("ipc frame exceeded the size cap; closing the channel").size(), 1u);
  EXPECT_EQ(state->part<orvane::ipc::IpcParts>().sessions->peer_count(), 0u);
}

// A program that leaves while its access prompt waits takes its prompt and
// its slot with it at once, not after the prompt's ten minutes.
TEST_F(SessionChannel, APromptWhoseAskerLeftEnds) {
  state->settings.lock_blocking()->dev_mode = true;  // the peer program is not signed
  ASSERT_TRUE(set_channel(true).ok);
  auto tool = peer_program();
  tool.send(R"({"jsonrpc":"2.0","id":7,"method":"session/getToken"})");
  ASSERT_TRUE(eventually([&] { return events(boundary::peer_access_request_event.name).size() == 1; }));
  ASSERT_EQ(state->part<orvane::ipc::IpcParts>().sessions->peer_count(), 1u);

  tool.send("close");
  // Well inside the prompt's ten minutes: eventually() gives up long before.
  EXPECT_TRUE(eventually([&] {
    return events(boundary::peer_access_withdrawn_event.name).size() == 1 &&
           state->part<orvane::ipc::IpcParts>().sessions->peer_count() == 0;
  }));
  const auto withdrawn = events(boundary::peer_access_withdrawn_event.name);
  ASSERT_EQ(withdrawn.size(), 1u);
  EXPECT_NE(withdrawn[0].find(R"("reason":"exited")"), std::string::npos);
  EXPECT_NE(command("list_peer_access").json.find(R"("pending":[])"), std::string::npos);
}

TEST_F(SessionChannel, APromptStillOpenWhenTheChannelsStopLetsItsReaderBeJoined) {
  state->settings.lock_blocking()->dev_mode = true;  // the peer program is not signed
  ASSERT_TRUE(set_channel(true).ok);
  auto tool = peer_program();
  tool.send(R"({"jsonrpc":"2.0","id":7,"method":"session/getToken"})");
  ASSERT_TRUE(eventually([&] { return events(boundary::peer_access_request_event.name).size() == 1; }));

  // As the end of the run does; the program stays connected and keeps asking.
  auto& parts = state->part<orvane::ipc::IpcParts>();
  parts.session_channel->stop();
  std::atomic<bool> stopped{false};
  std::thread stopping([&] {
    parts.sessions->stop();
    stopped.store(true);
  });
  const bool ended = eventually([&] { return stopped.load(); });
  tool.send("close");  // lets a reader that missed the stop go, so the test ends
  stopping.join();
  EXPECT_TRUE(ended) << "the channels' stop waited for the user's answer";
}

}  // namespace

namespace {

// Two real processes over the real channel. The child opens a connection
// and says hello on it, asks for access on a second one, then hands the
// first to its parent over a UNIX socket; the parent asks for a token on
// it. The child stays until its parent is done.
constexpr std::string_view handed_socket = R"(
import os, socket, sys
port = int(sys.argv[1])
ours, theirs = socket.socketpair()
def line(s):
    return s.makefile("rb").readline().decode().rstrip("\n")
if os.fork() == 0:
    ours.close()
    x = socket.create_connection(("127.0.0.1", port))
    x.sendall(b'{"jsonrpc":"2.0","id":1,"method":"session/hello"}\n')
    print("hello " + line(x), flush=True)
    y = socket.create_connection(("127.0.0.1", port))
    y.sendall(b'{"jsonrpc":"2.0","id":2,"method":"session/requestAccess"}\n')
    print("asked " + line(y), flush=True)
    socket.send_fds(theirs, [b"x"], [x.fileno()])
    x.close()
    theirs.recv(1)
    os._exit(0)
theirs.close()
_, fds, _, _ = socket.recv_fds(ours, 1, 1)
x = socket.socket(fileno=fds[0])
x.sendall(b'{"jsonrpc":"2.0","id":3,"method":"session/getToken"}\n')
print("token " + line(x), flush=True)
)";

}  // namespace

// The user's answer to one connection does not reach a socket the same
// process opened earlier and handed to another program.
TEST_F(SessionChannel, AGrantStaysWithTheConnectionThatAsked) {
  state->settings.lock_blocking()->dev_mode = true;  // the programs are not signed
  ASSERT_TRUE(set_channel(true).ok);
  test_support::Conversation programs({"/usr/bin/python3", "-c", std::string(handed_socket), std::to_string(port)});
  ASSERT_TRUE(programs.wait_for(
      [](const std::string& l) { return l.starts_with(R"(hello {"jsonrpc":"2.0","id":1,"result")"); }));
  ASSERT_TRUE(eventually([&] { return events(boundary::peer_access_request_event.name).size() == 1; }));
  ASSERT_TRUE(command("respond_peer_access", R"({"requestId":0,"decision":"once"})").ok);
  EXPECT_TRUE(programs.wait_for(
      [](const std::string& l) { return l == R"(asked {"jsonrpc":"2.0","id":2,"result":{"granted":true}})"; }));

  // The handed socket is another connection: its process is asked again.
  ASSERT_TRUE(eventually([&] { return events(boundary::peer_access_request_event.name).size() == 2; }));
  ASSERT_TRUE(command("respond_peer_access", R"({"requestId":1,"decision":"deny"})").ok);
  auto token = programs.wait_for([](const std::string& l) { return l.starts_with("token "); });
  ASSERT_TRUE(token);
  EXPECT_EQ(*token,
            R"(token {"jsonrpc":"2.0","id":3,"error":{"code":1006,"message":"access was declined in the launcher"}})");
}

namespace {

// Connections that stall in a given way, from one program: "partial" says
// hello, reads the answer and leaves a frame half sent; "x" sends the line
// "x"; "unread" says hello and never reads. Prints "stalled" once all are
// open, and keeps them until its input ends.
constexpr std::string_view stalling = R"(
import socket, sys
mode, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
hello = b'{"jsonrpc":"2.0","id":1,"method":"session/hello"}\n'
held = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    if mode == "partial":
        s.sendall(hello)
        s.makefile("rb").readline()
        s.sendall(b'{"jsonrpc":"2.0","id":8,"meth')
    elif mode == "x":
        s.sendall(b"x\n")
    else:
        s.sendall(hello)
    held.append(s)
print("stalled", flush=True)
sys.stdin.read()
)";

// Connections from one process that each say hello and read the answer,
// `count` of them: prints "answered" when every one was, else "not answered:"
// and the first other line ("closed" when there was none). Then, for each
// input line, "quiet" opens a connection that says nothing (and prints
// "quiet"), anything else one more hello ("one" and its line). Holds them all
// until its input ends.
constexpr std::string_view hellos = R"(
import socket, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
hello = b'{"jsonrpc":"2.0","id":1,"method":"session/hello"}\n'
answer = '{"jsonrpc":"2.0","id":1,"result"'
held = []
def say_hello():
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(hello)
    held.append(s)
    try:
        return s.makefile("rb").readline().decode().rstrip("\n") or "closed"
    except OSError:
        return "closed"
answers = [say_hello() for _ in range(count)]
other = [a for a in answers if not a.startswith(answer)]
print("not answered: " + other[0] if other else "answered", flush=True)
for line in sys.stdin:
    if line.strip() == "quiet":
        held.append(socket.create_connection(("127.0.0.1", port)))
        print("quiet", flush=True)
    else:
        print("one " + say_hello(), flush=True)
)";

constexpr std::string_view stalled_out =
    "pushing out a peer: its frame stayed unfinished and a newcomer needs its slot";
constexpr std::string_view beyond_share =
    "pushing out a peer: its program holds more than its share and another program needs a slot";

// Connections that say nothing and connect again as soon as they are
// pushed out, `count` at a time. Prints "flooding" once all are open, and
// ends when its input does.
constexpr std::string_view reconnecting = R"(
import resource, selectors, socket, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 100), hard))
sel = selectors.DefaultSelector()
def connect():
    s = socket.socket()
    s.setblocking(False)
    s.connect_ex(("127.0.0.1", port))
    sel.register(s, selectors.EVENT_READ)
for _ in range(count):
    connect()
sel.register(sys.stdin, selectors.EVENT_READ, "input")
print("flooding", flush=True)
while True:
    for key, _ in sel.select():
        if key.data == "input":
            sys.exit(0)
        sel.unregister(key.fileobj)
        key.fileobj.close()
        connect()
)";

std::unique_ptr<test_support::Conversation> python(std::string_view script, std::vector<std::string> args,
                                                   const std::string& program = "/usr/bin/python3") {
  std::vector<std::string> argv = {program, "-c", std::string(script)};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<test_support::Conversation>(argv);
}

// `count` programs of their own (executables the channel tells apart), each
// python under another name.
std::vector<std::string> programs(const test_support::TempDir& dir, int count) {
  std::vector<std::string> out;
  const auto python3 = std::filesystem::canonical("/usr/bin/python3");
  for (int i = 0; i < count; ++i) {
    const auto path = dir / fmt::format("program-{}", i);
    std::error_code ec;
    std::filesystem::create_hard_link(python3, path, ec);
    if (ec) std::filesystem::copy_file(python3, path, ec);
    EXPECT_FALSE(ec) << ec.message();
    out.push_back(path.string());
  }
  return out;
}

}  // namespace

// Connections that stall after or instead of a request do not keep a real
// program out: a first line that is no request is refused, the slots one
// program holds beyond its share give way to another program, and a frame
// left half sent is cut off at its deadline.
TEST_F(SessionChannel, StalledConnectionsDoNotHoldTheChannel) {
  ASSERT_TRUE(set_channel(true).ok);
  const std::string p = std::to_string(port);
  test_support::TempDir dir;
  const auto others = programs(dir, 1);
  std::vector<std::unique_ptr<test_support::Conversation>> stalls;
  auto stall = [&](std::string_view mode, int count, const std::string& program = "/usr/bin/python3") {
    stalls.push_back(python(stalling, {std::string(mode), p, std::to_string(count)}, program));
    ASSERT_TRUE(stalls.back()->wait_for([](const std::string& l) { return l == "stalled"; }));
  };
  // Eight processes of one program that never read: every slot, while the
  // channel has room.
  for (int i = 0; i < 8; ++i) stall("unread", 2);
  ASSERT_TRUE(eventually([&] { return state->part<orvane::ipc::IpcParts>().sessions->peer_count() == 16; }));
  for (int i = 0; i < 8; ++i) stall("x", 2);
  ASSERT_TRUE(eventually([&] { return logs.find("refusing a peer: it sent no request").size() == 16; }));
  EXPECT_EQ(logs.find("refusing a peer: it sent no request")[0].field("why"),
            "the first line is not a JSON-RPC request");
  // Another program's hello is answered in the place of one beyond the share
  // (its "stalled" follows the answer), then its half-sent frame is cut off.
  stall("partial", 1, others[0]);
  EXPECT_EQ(logs.find(beyond_share).size(), 1u);
  ASSERT_TRUE(eventually([&] { return logs.find("closing a peer: its frame stayed unfinished").size() == 1; }));
  ASSERT_TRUE(eventually([&] { return state->part<orvane::ipc::IpcParts>().sessions->peer_count() == 15; }));
  auto tool = peer_program();
  expect_served(tool);
  EXPECT_EQ(state->part<orvane::ipc::IpcParts>().sessions->peer_count(), 16u);
  EXPECT_EQ(logs.find("refusing a peer: too many connections open").size(), 0u);
}

// One process of one executable says hello on eight connections while the
// channel has room, another of the same on eight more: all are answered.
// The seventeenth, with nothing the channel may free, is refused at once:
// before a silent connection that came ahead of it reaches its deadline.
TEST_F(SessionChannel, OneProgramMayTakeEverySlotAndTheSeventeenthIsRefusedAtOnce) {
  ASSERT_TRUE(set_channel(true).ok);
  const std::string p = std::to_string(port);
  auto first = python(hellos, {p, "8"});
  ASSERT_TRUE(first->wait_for([](const std::string& l) { return l.starts_with("answered"); }));
  EXPECT_EQ(first->lines().back(), "answered");
  auto second = python(hellos, {p, "8"});
  ASSERT_TRUE(second->wait_for([](const std::string& l) { return l.starts_with("answered"); }));
  EXPECT_EQ(second->lines().back(), "answered");
  EXPECT_EQ(state->part<orvane::ipc::IpcParts>().sessions->peer_count(), 16u);

  second->send("quiet");
  ASSERT_TRUE(second->wait_for([](const std::string& l) { return l == "quiet"; }));
  ASSERT_TRUE(eventually([&] { return logs.find("peer connected to the session channel").size() == 17; }));
  second->send("one");
  EXPECT_TRUE(
      second->wait_for([](const std::string& l) { return l == "one " + refused_for("too many connections open"); }));
  ASSERT_TRUE(eventually([&] { return logs.find("refusing a peer: it sent no request").size() == 1; }));
  const auto log = logs.events();
  EXPECT_LT(log_position(log, "refusing a peer: too many connections open"),
            log_position(log, "refusing a peer: it sent no request"));
  EXPECT_EQ(state->part<orvane::ipc::IpcParts>().sessions->peer_count(), 16u);
  EXPECT_EQ(logs.find(beyond_share).size(), 0u);
}

// A full channel of one program's idle peers gives slots to other programs
// until each holds its share; then a newcomer finds nothing to free and is
// refused, and the first program keeps the slots of its share.
TEST_F(SessionChannel, SlotsBeyondAProgramsShareGiveWayToOtherPrograms) {
  ASSERT_TRUE(set_channel(true).ok);
  const std::string p = std::to_string(port);
  auto first = python(hellos, {p, "16"});
  ASSERT_TRUE(first->wait_for([](const std::string& l) { return l.starts_with("answered"); }));
  EXPECT_EQ(first->lines().back(), "answered");

  test_support::TempDir dir;
  const auto others = programs(dir, 4);
  std::vector<std::unique_ptr<test_support::Conversation>> held;
  for (std::size_t i = 0; i < 3; ++i) {
    held.push_back(python(hellos, {p, "4"}, others[i]));
    ASSERT_TRUE(held.back()->wait_for([](const std::string& l) { return l.starts_with("answered"); }));
    EXPECT_EQ(held.back()->lines().back(), "answered") << others[i];
  }
  EXPECT_EQ(logs.find(beyond_share).size(), 12u);

  auto fifth = python(hellos, {p, "1"}, others[3]);
  EXPECT_TRUE(fifth->wait_for(
      [](const std::string& l) { return l == "not answered: " + refused_for("too many connections open"); }));
  const auto python3 = std::filesystem::canonical("/usr/bin/python3").string();
  std::map<std::string, std::size_t> by_program;
  for (const auto& c : state->part<orvane::ipc::IpcParts>().sessions->clients())
    if (c->peer()) ++by_program[c->peer()->image_path.value_or("")];
  EXPECT_EQ(by_program.size(), 4u);
  for (const auto& [program, n] : by_program) EXPECT_EQ(n, 4u) << program;
  EXPECT_EQ(by_program[python3], 4u);
}

// Two thousand silent connections that come back as soon as they are pushed
// out do not put a real program behind them: it is identified ahead of the
// crowd that was queued before it.
TEST_F(SessionChannel, AReconnectingCrowdDoesNotQueueARealProgramBehindIt) {
  ASSERT_TRUE(set_channel(true).ok);
  auto crowd = python(reconnecting, {std::to_string(port), "2000"});
  ASSERT_TRUE(crowd->wait_for([](const std::string& l) { return l == "flooding"; }));
  ASSERT_TRUE(eventually([&] {
    return logs.find("refusing a peer").size() + logs.find("refusing a peer: it sent no request").size() >= 1000;
  })) << "the crowd churns";

  test_support::Conversation tool({"/bin/sh", "-c", "echo $$; read go; exec \"$0\" --tcp \"$1\" --control --print-fds",
                                   test_support::program_path("orvane-ipc-peer"), std::to_string(port)});
  const auto pid = tool.wait_for([](const std::string&) { return true; });
  ASSERT_TRUE(pid);
  tool.send("go");
  // Counted from the channel's accepting its connection, by the channel's
  // own log: the program's start and the kernel's accept queue are no part
  // of the wait.
  ASSERT_TRUE(tool.wait_for([](const std::string& l) { return l.starts_with("fds:"); }));
  expect_served(tool);
  ASSERT_TRUE(eventually([&] {
    return log_position(logs.events(), "peer connected to the session channel", "pid", *pid) != std::string::npos;
  }));
  const auto log = logs.events();
  const std::size_t mine = log_position(log, "peer connected to the session channel", "pid", *pid);
  const auto port = log[mine].field("port");
  ASSERT_TRUE(port);
  std::size_t accepted = std::string::npos;
  for (std::size_t i = 0; i < mine; ++i)
    if (log[i].message == "a peer's connection was accepted" && log[i].field("port") == port) accepted = i;
  ASSERT_NE(accepted, std::string::npos) << "its accept is logged before it is identified";
  const auto ahead = static_cast<std::size_t>(std::count_if(
      log.begin() + static_cast<std::ptrdiff_t>(accepted), log.begin() + static_cast<std::ptrdiff_t>(mine),
      [](const auto& e) { return e.message == "peer connected to the session channel"; }));
  // A batch's peers are logged together once the batch is identified, so
  // the batch under way when it was accepted counts whole.
  EXPECT_LE(ahead, 2 * orvane::ipc::max_waiting_connections) << "identified within two batches of its being accepted";
}

namespace {

// Connections that say hello, read the answer and stall mid-frame in a given
// way: "partial" leaves a request cut in its middle, "long" sends 60,000
// bytes of one without its line feed, "utf8" stops inside a UTF-8 sequence.
// Each one cut off or pushed out connects again at once. Prints "served"
// for every hello answered, and "stalled" once all are open; ends when its
// input does.
constexpr std::string_view restalling = R"(
import selectors, socket, sys
mode, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
hello = b'{"jsonrpc":"2.0","id":1,"method":"session/hello"}\n'
stall = {"partial": b'{"jsonrpc":"2.0","id":8,"meth',
         "long": b'{"jsonrpc":"2.0","id":8,"method":"' + b"a" * 60000,
         "utf8": b'{"jsonrpc":"2.0","id":8,"method":"\xe2\x82'}[mode]
sel = selectors.DefaultSelector()
def served():
    while True:
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(hello)
        if s.makefile("rb").readline().startswith(b'{"jsonrpc":"2.0","id":1,"result"'):
            print("served", flush=True)
            s.sendall(stall)
            sel.register(s, selectors.EVENT_READ)
            return
        s.close()
for _ in range(count):
    served()
sel.register(sys.stdin, selectors.EVENT_READ, "input")
print("stalled", flush=True)
while True:
    for key, _ in sel.select():
        if key.data == "input":
            sys.exit(0)
        sel.unregister(key.fileobj)
        key.fileobj.close()
        served()
)";

// A real program's hello: "answered PID LINE".
constexpr std::string_view timed_hello = R"(
import os, socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b'{"jsonrpc":"2.0","id":1,"method":"session/hello"}\n')
line = s.makefile("rb").readline().decode().rstrip("\n")
print("answered %d %s" % (os.getpid(), line), flush=True)
sys.stdin.read()
)";

// Connections that open and say nothing, `count` of them, held until the
// input ends. Prints "idle" once all are open.
constexpr std::string_view idle = R"(
import resource, socket, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 100), hard))
held = [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]
print("idle", flush=True)
sys.stdin.read()
)";

struct Stallers {
  test_support::TempDir dir;
  std::vector<std::unique_ptr<test_support::Conversation>> running;

  // Four programs of four connections each: every slot of the channel.
  void fill(std::uint16_t port) {
    const auto names = programs(dir, 4);
    const char* modes[] = {"partial", "long", "utf8", "partial"};
    for (std::size_t i = 0; i < names.size(); ++i) {
      running.push_back(python(restalling, {modes[i], std::to_string(port), "4"}, names[i]));
      ASSERT_TRUE(running.back()->wait_for([](const std::string& l) { return l == "stalled"; }));
    }
  }
};

}  // namespace

// Programs that say hello and stall mid-frame hold every slot, and connect
// again as soon as they are cut off: a real program still gets in, in the
// place of the frame stalled longest, long before any frame's deadline.
TEST_F(SessionChannel, StalledFramesGiveTheirSlotsToARealProgram) {
  ASSERT_TRUE(set_channel(true).ok);
  // Started first: its own start is no part of what the channel is asked.
  test_support::Conversation tool({"/usr/bin/python3", "-c", std::string(hello_on_go), std::to_string(port)});
  const auto pid = tool.wait_for([](const std::string&) { return true; });
  ASSERT_TRUE(pid);
  Stallers stallers;
  stallers.fill(port);
  // Held whole as the channel counts it (a staller cut off comes back at once).
  ASSERT_TRUE(eventually([&] { return state->part<orvane::ipc::IpcParts>().sessions->peer_count() == 16; }));

  // It waits for a stalled frame's grace if it must, never for a deadline,
  // and takes the slot of a stalled frame: pushed out between its request
  // and its attachment, in the log of the wait that does both. A staller
  // cut off at its deadline leaves a slot free until it is back; a hello
  // that found one proves nothing, so the program asks again.
  std::size_t asked = 0;
  bool pushed = false;
  for (int attempt = 0; attempt < 8 && !pushed; ++attempt) {
    tool.send("go");
    const auto answered = tool.wait_for([](const std::string& l) { return l.starts_with("answered "); });
    ASSERT_TRUE(answered);
    ASSERT_TRUE(answered->starts_with(R"(answered {"jsonrpc":"2.0","id":1,"result":)")) << *answered;
    ASSERT_TRUE(eventually([&] {
      const auto log = logs.events();
      const std::size_t at = log_position(log, "a peer's first request arrived", "pid", *pid, asked);
      return at != std::string::npos &&
             log_position(log, "ipc channel attached", "peer", "true", at) != std::string::npos;
    }));
    const auto log = logs.events();
    asked = log_position(log, "a peer's first request arrived", "pid", *pid, asked);
    const std::size_t attached = log_position(log, "ipc channel attached", "peer", "true", asked);
    const std::size_t free = log_position(log, "a peer takes a free slot", "pid", *pid, asked);
    pushed = log_position(log, stalled_out, {}, {}, asked) < attached;
    EXPECT_TRUE(pushed || free < attached) << "it waited for a deadline";
    ++asked;
  }
  EXPECT_TRUE(pushed);
  EXPECT_EQ(logs.find("refusing a peer: too many connections open").size(), 0u);
}

// Beside a thousand silent connections and the same stallers, the real
// program's hello is answered before any staller is served again: a program
// that holds no slot goes before those that hold some.
TEST_F(SessionChannel, ARealProgramIsAnsweredBeforeAnyStallerIsServedAgain) {
  ASSERT_TRUE(set_channel(true).ok);
  auto crowd = python(idle, {std::to_string(port), "1000"});
  ASSERT_TRUE(crowd->wait_for([](const std::string& l) { return l == "idle"; }));
  Stallers stallers;
  stallers.fill(port);
  ASSERT_TRUE(eventually([&] { return state->part<orvane::ipc::IpcParts>().sessions->peer_count() == 16; }));

  auto tool = python(timed_hello, {std::to_string(port)});
  const auto answered = tool->wait_for([](const std::string& l) { return l.starts_with("answered "); });
  ASSERT_TRUE(answered);
  std::istringstream fields(answered->substr(9));
  std::string pid, line;
  fields >> pid >> line;
  EXPECT_TRUE(line.starts_with(R"({"jsonrpc":"2.0","id":1,"result":)")) << *answered;

  // In the channel's own log (its first-request wait logs both): from the
  // real program's first request on, the first peer attached is the real
  // program; no staller (the one it pushed out comes back at once, the
  // others at their frames' deadline) was attached while it waited.
  std::uint64_t client = 0;
  for (const auto& c : state->part<orvane::ipc::IpcParts>().sessions->clients())
    if (c->peer() && std::to_string(c->peer()->pid) == pid) client = c->id();
  ASSERT_NE(client, 0u);
  // Its attachment is logged once its reader runs, so perhaps after its answer.
  ASSERT_TRUE(eventually([&] {
    const auto attached = logs.find("ipc channel attached");
    return std::any_of(attached.begin(), attached.end(),
                       [&](const auto& e) { return e.field("client") == std::to_string(client); });
  }));
  const auto log = logs.events();
  const std::size_t asked = log_position(log, "a peer's first request arrived", "pid", pid);
  ASSERT_NE(asked, std::string::npos);
  const auto next_attached =
      std::find_if(log.begin() + static_cast<std::ptrdiff_t>(asked), log.end(),
                   [](const auto& e) { return e.message == "ipc channel attached" && e.field("peer") == "true"; });
  ASSERT_NE(next_attached, log.end());
  EXPECT_EQ(next_attached->field("client"), std::to_string(client)) << "a staller was served while it waited";
}

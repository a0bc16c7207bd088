// Attaching channels: the launcher-started game over its pipe pair, played
// by a real peer program, and an identified peer whose end tells the page.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <future>
#include <thread>

#include "app-test-support/eventually.hpp"
#include "app_fixture.hpp"
#include "boundary/peer_records.hpp"
#include "dispatch.hpp"
#include "ipc/attach.hpp"
#include "platform/process.hpp"
#include "test-support/build_paths.hpp"

namespace {

using namespace std::chrono_literals;
namespace ipc = orvane::ipc;

using app_test::eventually;

// Takes one byte per read, so whatever follows the line feed stays in the pipe for the next call.
// Returns nullopt when nothing arrives for 60 seconds, on an error, or at end of file; a line cut
// off before its feed is dropped.
std::optional<std::string> read_line(int fd) {
  std::string line;
  char c;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 60'000) <= 0 || ::read(fd, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
}

struct IpcAttach : AppFixture {
  // Runs a page command and waits for its reply. The responder writes into a promise on this stack
  // frame, which stays valid because get() blocks until the reply is there. Only the JSON is
  // returned.
  std::string command(std::string_view name) {
    std::promise<shell::CommandReply> reply;
    shell::Responder respond([&](shell::CommandReply r) { reply.set_value(std::move(r)); });
    EXPECT_TRUE(orvane::dispatch(*app, std::make_shared<const orvane::CommandParts>(command_parts()),
                                 {std::string(name), "{}", "main"}, respond));
    return reply.get_future().get().json;
  }
};

TEST_F(IpcAttach, TheLaunchedGameIsServedOverItsPipesUntilItExits) {
  // Writing to a pipe or socket whose reader has gone would otherwise end the whole test process
  // by SIGPIPE; ignored, it shows up as a failed write.
  platform::ignore_sigpipe();
  auto channel = orvane_ipc::channel::ChildChannel::create();
  ASSERT_TRUE(channel) << channel.error();
  // Noted before the close below, so that the numbers can be probed afterwards.
  const auto child = channel->child_fds();
  // "in" feeds the game's stdin and "out" carries its stdout; in both pairs first is the read end
  // and second the write end.
  auto in = orvane_ipc::channel::create_pipe(), out = orvane_ipc::channel::create_pipe();
  ASSERT_TRUE(in && out);

  platform::SpawnOptions options;
  options.program = test_support::program_path("orvane-ipc-peer");
  options.args = {channel->argument(), "--control", "--send", R"({"jsonrpc":"2.0","id":1,"method":"session/hello"})"};
  options.inherit_fds = channel->child_fds();
  options.stdin_fd = in->first.get();
  options.stdout_fd = out->second.get();
  auto game = platform::spawn(options);
  ASSERT_TRUE(game) << game.error().message();
  // The spawned game has its own copies. While this process held out's write end, read_line could
  // not see end of file if the game died early.
  in->first.reset();
  out->second.reset();
  channel->close_child_ends();
  // The launcher keeps only its own two ends, neither inherited by later children.
  for (int fd : child) EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << fd;

  const auto id = ipc::attach_child_pipe(state->events(), state->shared_part<orvane::ipc::IpcParts>(), "tolmek",
                                         std::move(*channel));
  // The test has written nothing yet: the game sends the hello from its --send argument over the
  // channel and copies the answer to its stdout.
  EXPECT_EQ(read_line(out->first.get()),
            R"({"jsonrpc":"2.0","id":1,"result":{"methods":["session/hello","session/getToken",)"
            R"("session/requestAccess","kpm/projectStatus","kpm/checkUpdates","chat/open"],"protocol":"1.7.0"}})");
  auto clients = state->part<orvane::ipc::IpcParts>().sessions->clients();
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0]->id(), id);
  EXPECT_EQ(clients[0]->app(), "tolmek");
  EXPECT_EQ(clients[0]->peer(), nullptr);
  clients.clear();
  EXPECT_EQ(command("game_session_attached"), "true");
  // Its requests go on being answered by the dispatcher: signed out, no credential.
  const std::string ask = R"({"jsonrpc":"2.0","id":"x","method":"session/getToken"})"
                          "\n";
  // The line goes in through the game's stdin, over the channel to the launcher, and the answer
  // comes back the same way. The id "x" must return as a string, not a number.
  ASSERT_EQ(::write(in->second.get(), ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
  EXPECT_EQ(read_line(out->first.get()),
            R"({"jsonrpc":"2.0","id":"x","error":{"code":1001,"message":"launcher has no session"}})");

  in->second.reset();  // the game ends
  // Once the process is gone its channel ends are closed, but the launcher notices that on its own
  // time, so the client's removal is polled for and not checked at once.
  auto status = platform::wait_for_exit(game->pid);
  ASSERT_TRUE(status && status->success());
  ASSERT_TRUE(eventually([&] { return !state->part<orvane::ipc::IpcParts>().sessions->has_game_client(); }));
  EXPECT_EQ(command("game_session_attached"), "false");
  EXPECT_TRUE(events(boundary::peers_changed_event.name).empty()) << "the game is no identified peer";
  EXPECT_EQ(logs.find("ipc channel attached").size(), 1u);
}

TEST_F(IpcAttach, AnIdentifiedPeerThatLeavesTellsThePage) {
  platform::ignore_sigpipe();
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  auto identity = std::make_shared<boundary::PeerIdentity>();
  identity->pid = 4242;
  namespace session = orvane_ipc::session;
  // Source and sink each close the descriptor they own. The sink therefore gets a dup; the same
  // number in both would be closed twice.
  ipc::attach_channel(state->events(), state->shared_part<orvane::ipc::IpcParts>(), "Unity", identity, {},
                      session::fd_source(platform::UniqueFd(fds[1])),
                      session::fd_sink(platform::UniqueFd(::dup(fds[1]))));
  EXPECT_EQ(state->part<orvane::ipc::IpcParts>().sessions->peer_count(), 1u);
  // A client with an identity counts as a peer and not as the game's session.
  EXPECT_EQ(command("game_session_attached"), "false");
  ::close(fds[0]);
  ASSERT_TRUE(eventually([&] { return !events(boundary::peers_changed_event.name).empty(); }));
  // Exactly one event over the whole test, with no payload: the page is told that something
  // changed, not what.
  EXPECT_EQ(events(boundary::peers_changed_event.name), std::vector<std::string>{"null"});
  EXPECT_EQ(state->part<orvane::ipc::IpcParts>().sessions->peer_count(), 0u);
}

}  // namespace

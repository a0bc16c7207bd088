// The game's pipe pair: its argument, what the child inherits, what the
// launcher keeps, and a real program answering over it.
#include "orvane-ipc/channel.hpp"

#include <fcntl.h>
#include <sys/resource.h>

#include <thread>

#include <gtest/gtest.h>

#include "channel_fixture.hpp"
#include "platform/process.hpp"
#include "test-support/build_paths.hpp"

namespace {

using orvane_ipc::channel::ChildChannel;
namespace session = orvane_ipc::session;

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }
// Ask this only of an open descriptor: the -1 for a closed one has the flag's bit set too and
// would read as true.
bool close_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// Returns at end of file, which a pipe reports only once each copy of its write end is closed.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

TEST(ChildChannel, APeerProgramAnswersOverTheInheritedEnds) {
  platform::ignore_sigpipe();
  auto channel = ChildChannel::create();
  ASSERT_TRUE(channel) << channel.error();
  const auto child = channel->child_fds();
  ASSERT_EQ(child.size(), 2u);
  EXPECT_EQ(channel->argument(), "--orvane-launcher-ipc=" + std::to_string(child[0]) + "," + std::to_string(child[1]));
  for (int fd : child) EXPECT_TRUE(close_on_exec(fd)) << "inherited only by the spawn that names it";

  auto out = orvane_ipc::channel::create_pipe();
  ASSERT_TRUE(out);
  platform::SpawnOptions options;
  options.program = test_support::program_path("orvane-ipc-peer");
  options.args = {"-projectPath",
                  "/p",
                  channel->argument(),
                  "--print-fds",
                  "--expect",
                  "1",
                  "--send",
                  R"({"jsonrpc":"2.0","id":1,"method":"session/hello"})"};
  options.inherit_fds = channel->child_fds();
  options.stdout_fd = out->second.get();
  auto started = platform::spawn(options);
  ASSERT_TRUE(started) << started.error().message();
  // The child now has its own copy; while this one stayed open, read_all below would never see the
  // end of the output.
  out->second.reset();
  channel->close_child_ends();
  // Checked before anything else is opened, since a new descriptor could take the same numbers.
  for (int fd : child) EXPECT_FALSE(is_open(fd));

  auto [writer, reader] = std::move(*channel).into_parent_ends();
  EXPECT_TRUE(close_on_exec(writer.get()));
  EXPECT_TRUE(close_on_exec(reader.get()));

  session::Sessions sessions;
  auto client = sessions.attach("tolmek", nullptr, {}, session::fd_sink(std::move(writer)));
  // The client moves into the thread, so no reference to it stays behind in the test body when the
  // pump ends.
  std::thread pump([&, client = std::move(client), r = std::move(reader)]() mutable {
    session::pump_frames(sessions, client, session::fd_source(std::move(r)), ipc_test::hello_handler);
  });
  // The pump has to be running by now: the peer prints the reply it is sent, and this read blocks
  // until its output closes.
  const std::string printed = read_all(out->first.get());
  const auto lf = printed.find('\n');
  ASSERT_NE(lf, std::string::npos) << printed;
  // Commas on both sides make the search match whole numbers: in ",0,1,13," a search for ",3,"
  // finds nothing.
  const std::string fds = "," + printed.substr(4, lf - 4) + ",";
  for (int fd : child) EXPECT_NE(fds.find("," + std::to_string(fd) + ","), std::string::npos) << printed;
  EXPECT_EQ(printed.substr(lf + 1),
            R"({"jsonrpc":"2.0","id":1,"result":{"methods":["session/hello","session/getToken",)"
            R"("session/requestAccess","kpm/projectStatus","kpm/checkUpdates","chat/open"],)"
            R"("protocol":"1.7.0"}})"
            "\n");
  auto status = platform::wait_for_exit(started->pid);
  ASSERT_TRUE(status && status->success());
  pump.join();  // the game's exit closed its end: the channel closed
  EXPECT_FALSE(sessions.has_game_client());
}

TEST(ChildChannel, AFailedSecondPipeLeavesNothingOpen) {
  // Fill every gap below the highest open descriptor, so the first pipe takes
  // the next two numbers and the limit then refuses the second.
  std::vector<int> fillers;
  int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int highest = 0;
  for (int fd = 0; fd < 1024; ++fd)
    if (is_open(fd)) highest = fd;
  // open hands out the lowest free number. With 0, 1, 2 and 5 open, 3 and 4 become fillers and the
  // next open gives 6, which ends the loop and is closed again.
  while (next < highest) {
    fillers.push_back(next);
    next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  ::close(next);
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  rlimit tight = saved;
  // The limit is one above the highest number allowed: with next at 6 it is 8, so 6 and 7 go to
  // the first pipe and the second finds none.
  tight.rlim_cur = static_cast<rlim_t>(next) + 2;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  auto channel = ChildChannel::create();
  ::setrlimit(RLIMIT_NOFILE, &saved);
  // The limit and the fillers are undone before the assertions, because a failing ASSERT leaves
  // the test at once.
  for (int fd : fillers) ::close(fd);

  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error(), "Too many open files");
  // These are the two numbers the first pipe took; the fillers all lie below them.
  EXPECT_FALSE(is_open(next));
  EXPECT_FALSE(is_open(next + 1));
}

}  // namespace

/*
 * Exercises process handling against real children: starting them, inspecting them, waiting,
 * ending whole trees, tracing sockets to their owners and probing files for use. Most children are
 * a helper program that reports one line and then stays until its stdin closes, which lets a test
 * act while the child is known to be in a given state. Children that a test starts have to be
 * reaped, either by the test itself or by the wrapper that owns the pipes.
 */
#include "platform/process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <stop_token>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test-support/helper_program.hpp"
#include "test-support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path helper_path = test_support::helper_program();

// Reads one byte at a time so that nothing after the newline is taken from the pipe. End of input
// also ends the line, so text without a newline comes back once every writer has closed.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// A helper whose stdin we hold (it ends when we close it) and whose stdout we read.
struct Running {
  platform::Child child;
  int to_child = -1;
  int from_child = -1;
  std::string first_line;
  // The order matters: the helper leaves only when its stdin closes, so waiting before that close
  // would block forever. A test that has reaped the child itself sets the pid to 0 to skip the
  // wait.
  ~Running() {
    if (to_child >= 0) ::close(to_child);
    if (from_child >= 0) ::close(from_child);
    if (child.pid > 0) (void)platform::wait_for_exit(child.pid);
  }
  void finish() {
    ::close(to_child);
    // The number may be reused for another descriptor, so it is forgotten here and the destructor
    // cannot close it a second time.
    to_child = -1;
  }
};

// Starts the helper with pipes on stdin and stdout and returns once its first line has arrived or
// its output has ended. By then the helper has done its setup, which is what the tests rely on
// instead of sleeping.
std::unique_ptr<Running> start_helper(std::vector<std::string> args, const fs::path& program = helper_path) {
  int in[2], out[2];
  // Close-on-exec keeps these ends out of other children. A stray copy of a write end would hold
  // back the end of input that the helper waits for.
  EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  platform::SpawnOptions o;
  o.program = program;
  o.args = std::move(args);
  o.stdin_fd = in[0];
  o.stdout_fd = out[1];
  auto child = platform::spawn(o);
  ::close(in[0]);
  ::close(out[1]);
  auto r = std::make_unique<Running>();
  r->to_child = in[1];
  r->from_child = out[0];
  EXPECT_TRUE(child) << child.error().message();
  if (child) {
    r->child = *child;
    r->first_line = read_line(r->from_child);
  }
  return r;
}

TEST(Processes, ChildAnswersOverInheritedPipesAndIsInspected) {
  int down[2], up[2];
  ASSERT_EQ(::pipe2(down, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(up, O_CLOEXEC), 0);
  // Open without close-on-exec: must still not reach the child.
  int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);

  platform::SpawnOptions o;
  o.program = helper_path;
  // The helper is told the descriptor numbers as text, so inherited descriptors must keep their
  // numbers in the child.
  o.args = {"pipes", std::to_string(down[0]), std::to_string(up[1])};
  o.inherit_fds = {down[0], up[1]};
  auto child = platform::spawn(o);
  ASSERT_TRUE(child) << child.error().message();
  ::close(down[0]);
  ::close(up[1]);

  ASSERT_EQ(::write(down[1], "hello\n", 6), 6);
  std::string answer = read_line(up[0]);
  // The helper sorts its list, hence min and max. The stray descriptor would show up here as an
  // extra number.
  EXPECT_EQ(answer, fmt::format("echo:hello fds:0,1,2,{},{}", std::min(down[0], up[1]), std::max(down[0], up[1])));
  // Read back while it runs (after it answered: a process that is still
  // inside exec has no command line yet).
  auto info = platform::inspect_process(child->pid);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->image_path, fs::canonical(helper_path));
  // The name has 20 characters, while the kernel's short command name holds 15, so the full name
  // cannot come from there alone.
  EXPECT_EQ(info->name, "platform_test_helper");
  EXPECT_EQ(info->command_line,
            (std::vector<std::string>{helper_path.string(), "pipes", std::to_string(down[0]), std::to_string(up[1])}));
  EXPECT_EQ(info->uid, ::getuid());
  EXPECT_EQ(info->effective_uid, ::geteuid());
  EXPECT_EQ(info->parent_pid, ::getpid());
  EXPECT_EQ(info->cwd, fs::current_path());
  // Pid and start time together identify a process, because a pid can be given out again after its
  // owner is gone.
  EXPECT_EQ(info->start_time, child->start_time);
  EXPECT_NE(child->start_time, 0u);
  EXPECT_EQ(platform::process_entry(child->pid), std::make_pair(::getpid(), std::string("platform_test_helper")));
  EXPECT_TRUE(platform::still_running(child->pid, child->start_time));
  EXPECT_FALSE(platform::still_running(child->pid, child->start_time + 1));  // a reused pid

  ::close(down[1]);
  ::close(up[0]);
  ::close(stray);

  // The wait reaps the child, and only then does its pid stop being inspectable.
  auto status = platform::wait_for_exit(child->pid);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_FALSE(platform::still_running(child->pid, child->start_time));
  EXPECT_FALSE(platform::inspect_process(child->pid));
}

TEST(Processes, ZombieCountsAsExited) {
  platform::SpawnOptions o;
  o.program = helper_path;
  o.args = {"exit", "3"};
  auto child = platform::spawn(o);
  ASSERT_TRUE(child);
  // Not reaped yet: it stays a zombie until we wait.
  bool zombie = false;
  // Polls for at most 2000 steps of 5 ms, about ten seconds, since the moment of the child's exit
  // cannot be known beforehand.
  for (int i = 0; i < 2000 && !zombie; ++i) {
    auto info = platform::inspect_process(child->pid);
    zombie = info && info->zombie;
    if (!zombie) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(zombie);
  EXPECT_FALSE(platform::still_running(child->pid, child->start_time));
  // The running-image list leaves the zombie out and holds this process.
  const auto images = platform::list_process_images();
  const auto of = [&](pid_t pid) {
    return std::find_if(images.begin(), images.end(), [pid](const auto& p) { return p.pid == pid; });
  };
  EXPECT_EQ(of(child->pid), images.end());
  ASSERT_NE(of(::getpid()), images.end());
  EXPECT_EQ(of(::getpid())->image_path, std::filesystem::read_symlink("/proc/self/exe"));
  EXPECT_EQ(of(::getpid())->name, std::filesystem::read_symlink("/proc/self/exe").filename().string());
  // Looking at the zombie did not reap it, so its exit code can still be collected.
  EXPECT_EQ(platform::wait_for_exit(child->pid)->code, 3);
}

TEST(Processes, StoppableWaitReportsExitCodeOrSignal) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> code;
    std::optional<int> signal;
  };
  // Exactly one of code and signal is set: "exit 42" gives code 42 and no signal, "signal 9" gives
  // signal 9 and no code.
  const Case cases[] = {
      {{"exit", "0"}, 0, {}}, {{"exit", "42"}, 42, {}}, {{"signal", "9"}, {}, 9}, {{"signal", "15"}, {}, 15}};
  for (const auto& c : cases) {
    platform::SpawnOptions o;
    o.program = helper_path;
    o.args = c.args;
    auto child = platform::spawn(o);
    ASSERT_TRUE(child);
    const std::stop_source never;
    auto status = platform::wait_for_exit(child->pid, never.get_token());
    ASSERT_TRUE(status);
    // The result has two layers. The outer one is empty when the wait was stopped; the inner one
    // tells whether the wait itself succeeded.
    ASSERT_TRUE(*status);
    EXPECT_EQ((*status)->code, c.code) << c.args[0];
    EXPECT_EQ((*status)->signal, c.signal) << c.args[0];
  }
}

// A stop ends the wait of another thread at once and leaves the child
// running and unreaped, for a later wait to take.
TEST(Processes, StoppedWaitLeavesTheChildRunning) {
  auto helper = start_helper({"wait"});
  ASSERT_TRUE(helper);
  std::stop_source stop;
  std::promise<bool> stopped;
  // The stop may be requested before this thread has begun to wait or while it is waiting, and the
  // call has to return either way.
  std::thread waiter([&] { stopped.set_value(!platform::wait_for_exit(helper->child.pid, stop.get_token())); });
  stop.request_stop();
  waiter.join();
  EXPECT_TRUE(stopped.get_future().get());
  // The helper is still unreaped here; the wrapper's destructor closes its stdin and then takes
  // its exit status.
  EXPECT_TRUE(platform::still_running(helper->child.pid, helper->child.start_time));
}

TEST(Processes, SpawnSetsEnvironmentAndWorkingFolder) {
  test_support::TempEnv env;
  // Set in the parent first, so its absence in the child can only come from the nullopt entry
  // below.
  env.set("ORVANE_DROP_ME", "present");
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  platform::SpawnOptions o;
  o.program = "sh";  // looked up on PATH
  // The form ${NAME-unset} gives "unset" only for a variable that does not exist, so one that was
  // merely emptied would show up as an empty field.
  o.args = {"-c", "printf '%s|%s|%s' \"$ORVANE_SET\" \"${ORVANE_DROP_ME-unset}\" \"$(pwd)\""};
  o.env = {{"ORVANE_SET", "a b"}, {"ORVANE_DROP_ME", std::nullopt}};
  o.cwd = env.root();
  o.stdout_fd = out[1];
  auto child = platform::spawn(o);
  ::close(out[1]);
  ASSERT_TRUE(child);
  // The output has no newline, so this read ends only because the parent has closed its own copy
  // of the write end and the shell exits.
  std::string text = read_line(out[0]);
  ::close(out[0]);
  EXPECT_EQ(text, "a b|unset|" + fs::canonical(env.root()).string());
  EXPECT_EQ(platform::wait_for_exit(child->pid)->code, 0);

  platform::SpawnOptions missing;
  missing.program = "/nonexistent/program";
  auto failed = platform::spawn(missing);
  // A program that cannot be executed fails the spawn call itself, so there is no child to wait
  // for.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "could not start /nonexistent/program: No such file or directory");
}

TEST(Processes, DetachedChildHasItsOwnSessionAndNoStreamsOfOurs) {
  platform::SpawnOptions o;
  o.program = "sleep";
  o.args = {"30"};
  o.detached = true;
  auto child = platform::spawn(o);
  ASSERT_TRUE(child) << child.error().message();
  std::ifstream stat_file(fmt::format("/proc/{}/stat", child->pid));
  std::string stat_text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself contain spaces or a closing parenthesis,
  // so the fields are counted from the last one: state, parent, group, session.
  std::istringstream rest(stat_text.substr(stat_text.rfind(')') + 1));
  std::string state, ppid, pgrp, session;
  rest >> state >> ppid >> pgrp >> session;
  // A session bears the pid of the process that created it, so equality means the child leads its
  // own.
  EXPECT_EQ(session, std::to_string(child->pid));
  for (int fd : {0, 1, 2}) {
    EXPECT_EQ(fs::read_symlink(fmt::format("/proc/{}/fd/{}", child->pid, fd)), "/dev/null") << fd;
  }
  // Reaped by us: once killed it does not linger as a zombie of ours.
  ASSERT_TRUE(platform::end_process_tree(child->pid));
  bool gone = false;
  for (int i = 0; i < 2000 && !gone; ++i) {
    // Looks for the /proc entry because still_running() already counts a zombie as exited and
    // would hide a child that was never reaped.
    gone = !fs::exists(fmt::format("/proc/{}", child->pid));
    if (!gone) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(gone);
}

TEST(Processes, RunCaptureCollectsBothStreamsAndStopsAtTheTimeOut) {
  auto r = platform::run_capture(helper_path, {"print", "to out", "to err"}, 30s);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->out, "to out\n");
  EXPECT_EQ(r->err, "to err\n");
  EXPECT_EQ(r->status.code, 0);

  // The command would take 30 seconds against a limit of 200 ms, so it cannot finish in time by
  // chance.
  auto slow = platform::run_capture("sleep", {"30"}, 200ms);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, platform::CaptureError::Kind::TimedOut);

  auto missing = platform::run_capture("/nonexistent/program", {}, 1s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, platform::CaptureError::Kind::StartFailed);
}

TEST(Processes, LoopbackConnectionIsTracedToItsOwner) {
  int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the kernel picks a free one at bind, and getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(server, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  const uint16_t port = ntohs(addr.sin_port);

  // This returns before accept4 is called. It does not deadlock, because the kernel completes the
  // connection from the listen queue and the helper can already report its port.
  auto helper = start_helper({"connect", std::to_string(port)});
  int conn = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(conn, 0);
  sockaddr_in peer{};
  len = sizeof peer;
  ::getpeername(conn, reinterpret_cast<sockaddr*>(&peer), &len);
  EXPECT_EQ(helper->first_line, std::to_string(ntohs(peer.sin_port)));

  const platform::TcpEndpoint theirs{ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port)};
  const platform::TcpEndpoint ours{0x7f000001, port};
  // The first endpoint is the local end of the socket being looked for. Swapping the two asks for
  // the other side of the same connection, which this process holds.
  EXPECT_EQ(platform::tcp_socket_owner(theirs, ours), helper->child.pid);
  EXPECT_EQ(platform::tcp_socket_owner(ours, theirs), ::getpid());
  EXPECT_EQ(platform::tcp_socket_owner({0x7f000001, 1}, ours), std::nullopt);

  // Several at once, in the order asked; a connection its peer has closed
  // (its end in TIME_WAIT, or gone) has no owner.
  int gone = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(gone, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  sockaddr_in gone_end{};
  len = sizeof gone_end;
  ::getsockname(gone, reinterpret_cast<sockaddr*>(&gone_end), &len);
  int gone_accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(gone_accepted, 0);
  ::close(gone);
  ::close(gone_accepted);
  const platform::TcpEndpoint closed{0x7f000001, ntohs(gone_end.sin_port)};
  const std::vector<platform::TcpConnection> asked{{theirs, ours}, {closed, ours}, {ours, theirs}};
  std::vector<std::optional<pid_t>> owners;
  for (const auto& o : platform::tcp_socket_owners(asked)) {
    owners.push_back(o ? std::optional<pid_t>(o->pid) : std::nullopt);
    // The socket's inode names it for a later look at its holder.
    if (o) {
      EXPECT_TRUE(platform::holds_socket(o->pid, o->inode));
      EXPECT_FALSE(platform::holds_socket(o->pid, o->inode + 1000000));
    }
  }
  // The closed connection keeps its place as an empty entry, so answers line up with questions by
  // index.
  EXPECT_EQ(owners, (std::vector<std::optional<pid_t>>{helper->child.pid, std::nullopt, ::getpid()}));

  helper->finish();
  ::close(conn);
  ::close(server);
}

TEST(Processes, FindsTheOneChildOfANamedParentAndEndsTheTree) {
  // A copy under a name of this test's own, so helpers of other tests
  // running at the same time never count.
  test_support::TempDir dir;
  const std::string name = fmt::format("tree-helper-{}", ::getpid());
  fs::copy_file(helper_path, dir / name);
  fs::permissions(dir / name, fs::perms::owner_all);
  // The helper starts its child from its own executable, so parent and child both carry the copied
  // name.
  auto helper = start_helper({"tree"}, dir / name);
  const pid_t grandchild = std::stoi(helper->first_line);
  auto entry = platform::process_entry(grandchild);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->first, helper->child.pid);
  std::string upper = name;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The parent is given in upper case, so its name has to match regardless of case.
  EXPECT_EQ(platform::find_process(upper, name), grandchild);
  EXPECT_EQ(platform::find_process("no-such-parent", name), std::nullopt);
  // Taken while the grandchild lives; after the kill it tells that process from a later one with
  // the same pid.
  auto grandchild_start = platform::inspect_process(grandchild)->start_time;

  // Two children of the same parent: neither is the one.
  auto twins = start_helper({"tree", "2"}, dir / name);
  // The first tree is still running, so three processes match by now, and an ambiguous search
  // gives nothing instead of picking one.
  EXPECT_EQ(platform::find_process(upper, name), std::nullopt);
  ASSERT_TRUE(platform::end_process_tree(twins->child.pid));

  ASSERT_TRUE(platform::end_process_tree(helper->child.pid));
  auto status = platform::wait_for_exit(helper->child.pid);
  // The child has just been reaped. Clearing the pid keeps the destructor from waiting on a number
  // that is no longer ours.
  helper->child.pid = 0;
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  bool gone = false;
  for (int i = 0; i < 2000 && !gone; ++i) {
    // The grandchild is not a child of this process and cannot be waited for, so its end is
    // polled.
    gone = !platform::still_running(grandchild, grandchild_start);
    if (!gone) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(gone);
}

TEST(Processes, InUseProbe) {
  test_support::TempDir dir;
  const auto file = dir / "UnityLockfile";
  EXPECT_FALSE(platform::is_in_use(file));                 // missing
  EXPECT_FALSE(platform::is_in_use(dir / "no/such/dir"));  // missing folder
  std::ofstream(file) << "x";
  EXPECT_FALSE(platform::is_in_use(file));
  {
    // This helper only opens the file for reading and takes no lock; an open descriptor in another
    // process is enough to count as use.
    auto holder = start_helper({"hold", file.string()});
    ASSERT_EQ(holder->first_line, "ready");
    EXPECT_TRUE(platform::is_in_use(file));
    holder->finish();
  }
  {
    // The block above ended with the first helper reaped, so what is seen here comes from the lock
    // holder alone.
    auto locker = start_helper({"lock", file.string()});
    ASSERT_EQ(locker->first_line, "ready");
    EXPECT_TRUE(platform::is_in_use(file));
    locker->finish();
  }
  EXPECT_FALSE(platform::is_in_use(file));
}

TEST(Processes, LoginSessionComparison) {
  using S = platform::LoginSession;
  // Three states are told apart. An unset session matches any that could be read, set or not,
  // while an unreadable one matches nothing, not even unset.
  const S unset = std::optional<std::uint32_t>();
  const S five = std::optional<std::uint32_t>(5);
  const S six = std::optional<std::uint32_t>(6);
  const S unreadable = std::unexpected(std::string("could not read"));
  struct Case {
    S a, b;
    bool same;
  };
  const Case cases[] = {
      {five, five, true},   {five, six, false},        {unset, five, true},       {five, unset, true},
      {unset, unset, true}, {unreadable, five, false}, {five, unreadable, false}, {unreadable, unset, false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::same_login_session(c.a, c.b), c.same);

  // Our own session reads (set or unset), the same way through both readers.
  const auto own = platform::login_session_of(::getpid());
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own, platform::inspect_process(::getpid())->login_session);
  // No process has pid 0 under /proc, so this has to come back as an error and not as an unset
  // session.
  EXPECT_FALSE(platform::login_session_of(0));
}

}  // namespace

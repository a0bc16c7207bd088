#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "test-support/helper_program.hpp"
#include "test-support/isolated_child.hpp"
#include "test-support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using platform::InstanceState;

struct Inbox {
  std::mutex m;
  std::condition_variable cv;
  std::vector<platform::HandOver> got;
  void push(platform::HandOver h) {
    std::lock_guard g(m);
    got.push_back(std::move(h));
    cv.notify_all();
  }
};

TEST(SingleInstance, SecondProcessHandsOverItsArgumentsAndExitsZero) {
  test_support::TempEnv env;
  platform::SingleInstanceConfig config;  // the runtime folder of TempEnv
  config.app_id = "com.orvane.launcher";
  EXPECT_EQ(platform::probe_instance(config), InstanceState::None);

  auto first = platform::SingleInstance::acquire(config);
  ASSERT_TRUE(first) << first.error().detail;
  EXPECT_EQ(platform::probe_instance(config), InstanceState::Starting);
  auto rival = platform::SingleInstance::acquire(config);
  ASSERT_FALSE(rival);
  EXPECT_EQ(rival.error().kind, platform::SingleInstance::AcquireFailure::AlreadyRunning);
  // Nobody listens yet: a hand-over that may not wait gives up.
  EXPECT_EQ(platform::deliver_to_instance(config, {"/", {"x"}}).error(), "the launcher did not come up");

  Inbox inbox;
  ASSERT_TRUE((*first)->listen([&](platform::HandOver h) { inbox.push(std::move(h)); }));
  EXPECT_EQ(platform::probe_instance(config), InstanceState::Ready);
  EXPECT_EQ((*first)->socket_path(), env.root() / "run" / "com.orvane.launcher.sock");

  const fs::path cwd = env.root() / "elsewhere";
  fs::create_directories(cwd);
  platform::SpawnOptions o;
  o.program = test_support::helper_program();
  o.args = {
      "second-instance", (env.root() / "run").string(), config.app_id, "k-launcher://launch/game-1?mode=vr", "a|b", ""};
  o.cwd = cwd;
  auto child = platform::spawn(o);
  ASSERT_TRUE(child);
  auto status = platform::wait_for_exit(child->pid);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);

  std::unique_lock lock(inbox.m);
  inbox.cv.wait(lock, [&] { return !inbox.got.empty(); });
  ASSERT_EQ(inbox.got.size(), 1u);
  EXPECT_EQ(inbox.got[0].cwd, fs::canonical(cwd));
  EXPECT_EQ(inbox.got[0].args, (std::vector<std::string>{"k-launcher://launch/game-1?mode=vr", "a|b", ""}));
  lock.unlock();

  // Released before a restart: socket gone, lock free, a new start may begin.
  (*first)->release();
  EXPECT_FALSE(fs::exists((*first)->socket_path()));
  EXPECT_EQ(platform::probe_instance(config), InstanceState::None);
  EXPECT_TRUE(platform::SingleInstance::acquire(config));
}

TEST(SingleInstance, StaleSocketIsDetectedAndReplaced) {
  test_support::TempEnv env;
  platform::SingleInstanceConfig config;
  const fs::path path = platform::instance_socket_path(config).value();
  // A launcher that died: its socket file stays, nothing listens, no lock.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  ASSERT_TRUE(fs::exists(path));

  EXPECT_EQ(platform::probe_instance(config), InstanceState::None);
  EXPECT_EQ(platform::deliver_to_instance(config, {"/", {}}).error(), "no launcher is running");

  auto mine = platform::SingleInstance::acquire(config);
  ASSERT_TRUE(mine);
  Inbox inbox;
  ASSERT_TRUE((*mine)->listen([&](platform::HandOver h) { inbox.push(std::move(h)); }));
  ASSERT_TRUE(platform::deliver_to_instance(config, {"/tmp", {"--handle-launch-link"}}));
  std::lock_guard g(inbox.m);
  ASSERT_EQ(inbox.got.size(), 1u);  // the handler ran before the acknowledgement
  EXPECT_EQ(inbox.got[0].args, std::vector<std::string>{"--handle-launch-link"});
}

// Strangers of the same user on the hand-over socket: one that connects and
// says nothing, one that trickles its frame a byte at a time. A second start
// beside them is taken at once, and the trickler is cut off at its frame's
// deadline however often it sends.
TEST(SingleInstance, ASecondStartIsNotHeldUpByStrangers) {
  test_support::TempEnv env;
  platform::SingleInstanceConfig config;
  auto first = platform::SingleInstance::acquire(config);
  ASSERT_TRUE(first);
  Inbox inbox;
  ASSERT_TRUE((*first)->listen([&](platform::HandOver h) { inbox.push(std::move(h)); }));

  auto connect_stranger = [&] {
    platform::UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (*first)->socket_path().c_str());
    EXPECT_EQ(::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return s;
  };
  auto idle = connect_stranger();
  auto trickler = connect_stranger();
  std::atomic<bool> cut = false;
  std::thread trickle([&] {
    // A frame of 1000 bytes, a byte every 200 ms: never whole within 30 s.
    std::string frame("\xe8\x03\0\0", 4);
    frame += std::string(1000, 'a');
    const auto started = std::chrono::steady_clock::now();
    for (char byte : frame) {
      if (std::chrono::steady_clock::now() - started >= std::chrono::seconds(30)) break;
      if (::send(trickler.get(), &byte, 1, MSG_NOSIGNAL) != 1) break;
      pollfd p{trickler.get(), POLLIN, 0};
      if (::poll(&p, 1, 200) > 0) {
        char c;
        if (::recv(trickler.get(), &c, 1, 0) <= 0) break;
      }
    }
    cut = std::chrono::steady_clock::now() - started < std::chrono::seconds(30);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  auto sent = platform::deliver_to_instance(config, {"/", {"k-launcher://launch/x"}});
  EXPECT_TRUE(sent) << sent.error();
  // Taken while the idle stranger still held its connection: the hand-over
  // did not wait for its deadline (a cut stranger reads the end of its socket).
  pollfd still{idle.get(), POLLIN, 0};
  EXPECT_EQ(::poll(&still, 1, 0), 0) << "the second start was taken only after the idle stranger was cut off";
  trickle.join();
  {
    std::lock_guard g(inbox.m);
    ASSERT_EQ(inbox.got.size(), 1u);
    EXPECT_EQ(inbox.got[0].args, std::vector<std::string>{"k-launcher://launch/x"});
  }
  EXPECT_TRUE(cut) << "the trickler was still connected after 30 s";
}

// ---- Another user on the machine ------------------------------------------
// Run in a /tmp of their own, as two users the test makes up: the launcher's
// user and another who got there first.

constexpr uid_t launcher_user = 61001;
constexpr uid_t other_user = 61002;
constexpr std::string_view sign_in_link = "k-launcher://auth?code=one-time-code&state=s";

// The other user listens on `socket` (and holds `lock`, when given) for a
// while, answering like a launcher; its text is what it received.
test_support::UserChild squatter(fs::path socket, std::optional<fs::path> lock, int ready) {
  return test_support::UserChild(other_user, [socket, lock, ready] {
    ::umask(0);
    platform::UniqueFd lock_fd;
    if (lock) {
      lock_fd = platform::UniqueFd(::open(lock->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
      struct flock fl{};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      if (!lock_fd || ::fcntl(lock_fd.get(), F_OFD_SETLK, &fl) != 0) return std::string("squatter: no lock");
    }
    platform::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket.c_str());
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener.get(), 4) != 0)
      return std::string("squatter: cannot listen");
    (void)!::write(ready, "r", 1);
    std::string got;
    pollfd p{listener.get(), POLLIN, 0};
    while (::poll(&p, 1, 3000) > 0) {
      platform::UniqueFd c(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      char buf[4096];
      pollfd in{c.get(), POLLIN, 0};
      while (::poll(&in, 1, 1000) > 0) {
        const ssize_t n = ::read(c.get(), buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
        const char ack = 1;
        (void)!::write(c.get(), &ack, 1);
      }
    }
    return got;
  });
}

// Waits for the squatter's word that it listens.
bool squatter_ready(int ready) {
  pollfd p{ready, POLLIN, 0};
  char c;
  return ::poll(&p, 1, 10000) > 0 && ::read(ready, &c, 1) == 1;
}

std::string expect(bool held, std::string_view what) { return held ? std::string() : std::string(what) + "; "; }

TEST(SingleInstanceAmongUsers, NeverHandsOverToAnotherUsersFolderOrSocket) {
  auto outcome = test_support::in_isolated_child(test_support::Isolation::private_tmp, [] {
    std::string failures;
    int ready[2];
    if (::pipe(ready) != 0) return std::string("pipe");
    const fs::path fallback = fmt::format("/tmp/orvane-runtime-{}", launcher_user);

    // No session runtime folder, and the other user made the private
    // fallback first: the launcher must not fall back to /tmp, where the
    // same user's lock and socket wait.
    ::unsetenv("XDG_RUNTIME_DIR");
    failures += test_support::as_user(other_user, [&] {
      ::umask(0);
      return std::string(::mkdir(fallback.c_str(), 0777) == 0 ? "" : "cannot squat the folder");
    });
    {
      auto other = squatter("/tmp/com.orvane.launcher.sock", fs::path("/tmp/com.orvane.launcher.lock"), ready[1]);
      if (!squatter_ready(ready[0])) return std::string("the squatter never listened");
      failures += test_support::as_user(launcher_user, [] {
        std::string f;
        auto acquired = platform::SingleInstance::acquire();
        f += expect(!acquired && acquired.error().kind == platform::SingleInstance::AcquireFailure::Error,
                    "acquire refuses without a folder of its own");
        f += expect(!platform::deliver_to_instance({}, {"/", {std::string(sign_in_link)}}),
                    "a hand-over without a folder of its own is refused");
        f += expect(platform::probe_instance({}) == InstanceState::None, "no instance is seen");
        return f;
      });
      const std::string got = other.wait();
      failures += expect(got.find("one-time-code") == std::string::npos, "the other user received: " + got);
    }

    // The session's runtime folder is shared, and the other user listens
    // in it: the folder is not used (and the fallback is still the other
    // user's), so nothing reaches the other user's socket.
    ::mkdir("/tmp/shared", 01777);
    ::chmod("/tmp/shared", 01777);
    ::setenv("XDG_RUNTIME_DIR", "/tmp/shared", 1);
    {
      auto other = squatter("/tmp/shared/com.orvane.launcher.sock", std::nullopt, ready[1]);
      if (!squatter_ready(ready[0])) return std::string("the squatter never listened");
      failures += test_support::as_user(launcher_user, [] {
        auto sent = platform::deliver_to_instance({}, {"/", {std::string(sign_in_link)}});
        std::string f = expect(!sent, "a hand-over to another user's socket is refused");
        if (!sent) f += expect(sent.error() == "no private runtime folder for this user", sent.error());
        return f + expect(platform::probe_instance({}) != InstanceState::Ready, "another user's socket is no instance");
      });
      const std::string got = other.wait();
      failures += expect(got.find("one-time-code") == std::string::npos, "the other user received: " + got);
    }

    // With nobody in the way the launcher makes its own private folder.
    ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    fs::remove_all(fallback, ec);
    failures += test_support::as_user(launcher_user, [&] {
      std::string f;
      auto first = platform::SingleInstance::acquire();
      if (!first) return "acquire: " + first.error().detail;
      struct stat st{};
      f += expect(::lstat(fallback.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == launcher_user &&
                      (st.st_mode & 0777) == 0700,
                  "a private folder of 0700");
      std::vector<std::string> got;
      if (!(*first)->listen([&](platform::HandOver h) { got = h.args; })) return std::string("listen");
      f += expect(static_cast<bool>(platform::deliver_to_instance({}, {"/", {"k-launcher://launch/x"}})),
                  "a hand-over of the same user is taken");
      return f + expect(got == std::vector<std::string>{"k-launcher://launch/x"}, "the arguments arrived");
    });
    return failures;
  });
  if (outcome.skipped) GTEST_SKIP() << *outcome.skipped;
  EXPECT_EQ(outcome.failure, "");
}

}  // namespace

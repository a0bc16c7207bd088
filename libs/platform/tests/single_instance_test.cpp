#include "platform/single_instance.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "test-support/helper_program.hpp"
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
  const fs::path path = platform::instance_socket_path(config);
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

}  // namespace

// Each chunk request weighs, on its HTTP/2 connection, the chunks its file
// has left: a large file's first chunks go before a small file's where the
// two share a connection. nghttpd serves the depot over TLS and traces the
// weight of every request it receives.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kdist-core/cdn/client.hpp"
#include "kdist-core/update/updater.hpp"
#include "runtime/runtime.hpp"
#include "test-support/folder_cdn.hpp"
#include "test-support/loopback_socket.hpp"
#include "test-support/nginx.hpp"
#include "test-support/publisher.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/tls_cert.hpp"
#include "tree_fixture.hpp"

namespace {

namespace cdn = kdist_core::cdn;
namespace update = kdist_core::update;

// nghttpd serving `www` on `port`, its frame trace in `log`.
class Nghttpd {
 public:
  Nghttpd(const std::filesystem::path& www, int port, const test_support::TlsCert& cert,
          const std::filesystem::path& log)
      : port_(port) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) _exit(126);
      const std::string docroot = "--htdocs=" + www.string();
      const std::string port_text = std::to_string(port);
      ::execl("/usr/sbin/nghttpd", "nghttpd", "-v", docroot.c_str(), "--address=127.0.0.1", port_text.c_str(),
              cert.key_file.c_str(), cert.cert_file.c_str(), nullptr);
      _exit(127);
    }
  }
  Nghttpd(const Nghttpd&) = delete;
  Nghttpd& operator=(const Nghttpd&) = delete;
  ~Nghttpd() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

  // True once it accepts connections.
  bool listening() const {
    for (int i = 0; i < 200; ++i) {
      const int fd = test_support::connect_to_loopback(port_);
      if (fd >= 0) {
        ::close(fd);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

 private:
  int port_;
  pid_t pid_ = -1;
};

// The weight of every request's HEADERS frame in the trace, in arrival order.
std::vector<unsigned> request_weights(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::vector<unsigned> weights;
  bool in_headers = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find("recv HEADERS frame") != std::string::npos) {
      in_headers = true;
      continue;
    }
    if (!in_headers) continue;
    if (const auto at = line.find("weight="); at != std::string::npos) {
      weights.push_back(static_cast<unsigned>(std::stoul(line.substr(at + 7))));
      in_headers = false;
    } else if (line.find("frame <") != std::string::npos) {
      in_headers = false;  // a HEADERS frame without a priority: no weight
      weights.push_back(0);
    }
  }
  return weights;
}

TEST(ChunkWeight, EachRequestWeighsTheChunksItsFileHasLeft) {
  if (::access("/usr/sbin/nghttpd", X_OK) != 0) GTEST_SKIP() << "nghttpd is not installed";
  test_support::TempDir dir;
  const auto cert = test_support::make_self_signed_cert(dir / "tls");
  const int port = test_support::free_port();
  const auto www = dir / "www";
  std::filesystem::create_directories(www);
  constexpr std::uint32_t chunk = 64 * 1024;
  test_support::FolderCdn store(www, fmt::format("https://127.0.0.1:{}", port));
  auto depot = test_support::make_depot("d1", chunk, 7);
  depot.add(store, "large.bin", tree_fixture::random_bytes(5 * chunk - 100, 1));
  depot.add(store, "small.bin", tree_fixture::random_bytes(chunk / 2, 2));

  Nghttpd server(www, port, cert, dir / "frames.log");
  ASSERT_TRUE(server.listening());
  ::setenv("SSL_CERT_FILE", cert.cert_file.c_str(), 1);
  runtime::Runtime rt{2};
  auto created = cdn::CdnClient::create(rt, store.base_url(), chunk, std::string(cdn::kUserAgent));
  ASSERT_TRUE(created);
  const auto client = std::make_shared<const cdn::CdnClient>(std::move(*created));
  const update::Updater updater(dir / "game", kdist_core::Platform::Linux);
  const auto done = rt.block_on(updater.update({depot.work()}, client));
  ::unsetenv("SSL_CERT_FILE");
  ASSERT_TRUE(done) << done.error().message();

  // The large file's five chunks weigh 5 down to 1, the small file's one 1.
  auto weights = request_weights(dir / "frames.log");
  std::ranges::sort(weights);
  EXPECT_EQ(weights, (std::vector<unsigned>{1, 1, 2, 3, 4, 5}));
}

}  // namespace

// A server not reached at all, told apart from one that was: each way of not
// reaching it has its words, and every one of them is worth another try.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/http.hpp"
#include "net/name_lookup.hpp"
#include "net/retry.hpp"
#include "net/status.hpp"
#include "runtime/runtime.hpp"

namespace {

using net::Reach;

// A loopback port that accepts and at once resets every connection: the
// client's hello is cut before the handshake ends.
class Resetting {
 public:
  // Binds to port 0, so the kernel picks a free port, which getsockname then reads back. The
  // thread starts last, once the socket is listening.
  Resetting() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      while (!stopping_) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        // Waiting for the client's first bytes places the reset inside the handshake, not ahead of
        // it.
        char hello[512];
        (void)::recv(c, hello, sizeof hello, 0);
        // Lingering switched on with a time of zero makes close send a reset instead of an orderly
        // end.
        const linger reset{1, 0};
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(c);
      }
    });
  }
  // The order matters: the flag is set before shutdown wakes the blocked accept, so the loop sees
  // it and leaves. The descriptor is closed only after the join, as the thread uses it until then.
  ~Resetting() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  Resetting(const Resetting&) = delete;
  Resetting& operator=(const Resetting&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Gives a port with no listener: the socket is bound to learn a free number, never listens, and is
// closed, so a connect there is refused.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST(Unreached, EachWayOfNotReachingTheServerHasItsWordsAndIsTriedAgain) {
  runtime::Runtime rt(2);
  net::http::ClientOptions options;
  options.server_noun = "CDN";
  auto client = net::http::Client::create(rt.executor(), options);
  ASSERT_TRUE(client);
  Resetting resetting;
  // Makes the lookup fail for this one name without depending on the machine's resolver. The hook
  // stays in force until it is cleared after the loop.
  net::fail_name_lookups([](std::string_view host) { return host == "gone.localhost"; });
  struct Case {
    std::string url;
    Reach reach;
    std::string words;
  };
  // Port 9 in the first row is never contacted, because the lookup fails first. Only the last row
  // uses https, as it needs a handshake to cut.
  const Case cases[] = {
      {"http://gone.localhost:9/", Reach::name_lookup,
       "Can't reach the CDN: its name could not be looked up. Check your connection"},
      {fmt::format("http://127.0.0.1:{}/", closed_port()), Reach::refused,
       "Can't reach the CDN: it refused the connection. Check your connection or proxy"},
      {fmt::format("https://127.0.0.1:{}/", resetting.port()), Reach::handshake_reset,
       "Can't reach the CDN: the connection was cut while it was being secured. Check your connection, proxy or "
       "firewall"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    net::http::Request request;
    request.url = c.url;
    auto sent = rt.block_on(client->send(std::move(request)));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().reach(), c.reach) << sent.error().message();
    // The full message is the words followed by a detail in brackets; failure_words gives the
    // words alone.
    EXPECT_TRUE(sent.error().message().starts_with(c.words + " (")) << sent.error().message();
    EXPECT_EQ(net::http::failure_words(sent.error(), "CDN"), c.words);
    // All three attempts end before any request is written, so trying again cannot make the server
    // handle one twice.
    EXPECT_TRUE(net::http::unsent(sent.error()));
    EXPECT_TRUE(net::http::retryable_error(sent.error()));
  }
  net::fail_name_lookups({});

  // A connection refused by this process, not by the server, is no outage.
  const net::Error guarded(net::ErrorKind::connect, "refused to connect to 192.0.2.1 outside the loopback range");
  // This error has the connect kind but is given no Reach, so the kind alone does not make an
  // error retryable, and its message is shown unchanged.
  EXPECT_FALSE(net::http::retryable_error(guarded));
  EXPECT_EQ(net::http::failure_words(guarded, "CDN"), guarded.message());

  // The wait is shown in whole seconds, rounded up and at least one: 1200 ms reads as 2 s, and 0
  // ms as 1 s.
  EXPECT_EQ(net::http::retry_notice("Can't reach the CDN: x", std::chrono::milliseconds(1200)),
            "Can't reach the CDN: x; retrying in 2 s.");
  EXPECT_EQ(net::http::retry_notice("w", std::chrono::milliseconds(0)), "w; retrying in 1 s.");
}

}  // namespace

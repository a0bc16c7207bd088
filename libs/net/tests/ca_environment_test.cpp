// A CA the user trusts through SSL_CERT_FILE or SSL_CERT_DIR reaches every
// client of the process: the HTTP client and the WebSocket client alike.

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/http.hpp"
#include "net/websocket.hpp"
#include "test-support/https_server.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/ws_server.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// Sets one variable for the life of the object; no transfer may run meanwhile.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    // The old value is copied, since the pointer from getenv may not survive the setenv that
    // follows.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // A copy would restore the variable a second time, possibly in the middle of another object's
  // life.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  // A variable that was not set before is removed again, not left behind as an empty string.
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers here pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// A folder of the form OpenSSL looks certificates up in: "<subject hash>.0".
fs::path hashed_folder(const fs::path& cert_file, const fs::path& folder) {
  FILE* f = std::fopen(cert_file.c_str(), "r");
  X509* cert = f != nullptr ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
  if (f != nullptr) std::fclose(f);
  // EXPECT records the failure and carries on, which is why the lines around it cope with a null
  // certificate.
  EXPECT_NE(cert, nullptr);
  const unsigned long hash = cert != nullptr ? X509_subject_name_hash(cert) : 0;
  X509_free(cert);
  fs::create_directories(folder);
  // The hash is padded to eight hex digits: 0x1a2b gives "00001a2b.0". The suffix counts
  // certificates that share a hash, and this folder holds just one.
  fs::copy_file(cert_file, folder / fmt::format("{:08x}.0", hash));
  return folder;
}

struct Trust {
  const char* variable;
  std::string value;
};

// Both servers use certificates the system does not trust, so a request succeeds only through the
// variable set for its case.
TEST(CaEnvironment, TheOpenSslVariablesAddTrustForEveryClient) {
  test_support::TempDir dir;
  test_support::HttpsServer https(dir / "https");
  https.route("GET", "/hello", [](const test_support::HttpRequest&) { return test_support::HttpResponse::text("hi"); });
  auto ws_cert = test_support::make_self_signed_cert(dir / "ws");
  test_support::WsServer ws({.subprotocols = {"graphql-transport-ws"}, .tls = ws_cert});
  asio::thread_pool pool{2};

  // Each call makes a new client, so no case reuses the one before it.
  auto get = [&] {
    auto client = net::http::Client::create(pool.get_executor());
    EXPECT_TRUE(client);
    return asio::co_spawn(pool, client->fetch({.url = https.url("/hello")}), asio::use_future).get();
  };
  // Only the outcome of the handshake matters, so the socket is cancelled at once. get() blocks
  // until then, which keeps the variable set for the whole attempt.
  auto connect = [&] {
    auto handshake = [](asio::any_io_executor ex, std::string url) -> asio::awaitable<std::expected<void, net::Error>> {
      net::ws::ConnectOptions o;
      o.subprotocols = {"graphql-transport-ws"};
      auto socket = co_await net::ws::WebSocket::connect(ex, std::move(url), o);
      if (!socket) co_return std::unexpected(socket.error());
      socket->cancel();
      co_return std::expected<void, net::Error>{};
    };
    return asio::co_spawn(pool, handshake(pool.get_executor(), ws.url("/graphql")), asio::use_future).get();
  };

  {
    // The failure without any variable comes first; without it the later successes would prove
    // nothing.
    auto untrusted = get();
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().kind(), net::ErrorKind::tls) << untrusted.error().message();
  }
  const Trust http_cases[] = {{"SSL_CERT_FILE", https.ca_file().string()},
                              {"SSL_CERT_DIR", hashed_folder(https.ca_file(), dir / "http-dir").string()}};
  for (const auto& trust : http_cases) {
    // Restored at the end of each pass, so the folder is tried without the file variable still
    // set.
    const ScopedVariable set(trust.variable, trust.value);
    auto got = get();
    ASSERT_TRUE(got) << trust.variable << ": " << got.error().message();
    EXPECT_EQ(got->body, "hi");
  }

  const Trust ws_cases[] = {{"SSL_CERT_FILE", ws_cert.cert_file.string()},
                            {"SSL_CERT_DIR", hashed_folder(ws_cert.cert_file, dir / "ws-dir").string()}};
  for (const auto& trust : ws_cases) {
    const ScopedVariable set(trust.variable, trust.value);
    auto handshake = connect();
    EXPECT_TRUE(handshake) << trust.variable << ": " << handshake.error().message();
  }
}

}  // namespace

#pragma once
// One HTTP client: libcurl's multi interface driven by Asio, one connection pool per client.
//
// A Client is a cheap handle; copies share the pool. Operations are coroutines and honour
// Asio per-operation cancellation: a cancelled operation aborts its transfer at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "net/error.hpp"

namespace net::http {

enum class Method { get, head, post, put, patch, delete_ };

// follow: the client follows 301, 302, 303, 307 and 308 itself; manual: every 3xx is
// returned to the caller, who decides what the next hop is.
enum class Redirects { follow, manual };

struct Header {
  std::string name;
  std::string value;
  // Sensitive headers are never traced and never sent to another origin on a followed redirect.
  bool sensitive = false;
};
using Headers = std::vector<Header>;

// A request body read as the transfer asks for it, so a large upload is
// never held whole. Read on the client's network thread: keep reads short
// (a file slice with pread is the intended use).
class BodySource {
 public:
  virtual ~BodySource() = default;
  virtual std::uint64_t size() const = 0;
  // Up to `room` bytes from `offset` (fewer only at the end of the body); an
  // error aborts the transfer with it.
  virtual std::expected<std::size_t, Error> read(std::uint64_t offset, char* into, std::size_t room) = 0;
};

struct ClientOptions {
  std::string user_agent{};
  // Longest wait for the connection (TCP and TLS) to be up; none waits for ever.
  std::optional<std::chrono::milliseconds> connect_timeout = std::chrono::seconds(10);
  // Longest wait for the next data (head or body), restarted at every read; none waits for ever.
  std::optional<std::chrono::milliseconds> stall_timeout = std::chrono::seconds(30);
  // A body that moves less than `bytes_per_second` over `window` is a stall as
  // well: a server that trickles holds a download no less than one gone
  // silent. Measured from the head's end; time the reader holds the transfer
  // back is not counted. None: no floor.
  struct SpeedFloor {
    std::uint64_t bytes_per_second = 1024;
    std::chrono::milliseconds window = std::chrono::seconds(30);
  };
  std::optional<SpeedFloor> speed_floor = SpeedFloor{};
  // The sockets' keepalive idle time and interval: a silent connection is
  // probed on itself this often, and given up (like data sent that stays
  // unacknowledged) once unanswered for the stall time-out (at least 10 s),
  // so a link down for less keeps its connections. A silence is no evidence
  // of a dead connection, nor is another connection's success: only the
  // probes and the stall time-out end it. None: no probes.
  std::optional<std::chrono::milliseconds> probe_after = std::chrono::seconds(5);
  // Limit on a whole request; none by default, so large bodies run on while data flows.
  std::optional<std::chrono::milliseconds> total_timeout{};
  Redirects redirects = Redirects::follow;
  unsigned max_redirects = 10;
  // Idle connections the pool keeps.
  std::size_t max_idle_connections = 64;
  // Offer HTTP/2 (over TLS, through ALPN); off means HTTP/1.1 only.
  bool http2 = true;
  // Most requests one HTTP/2 connection carries at once; past it another
  // connection is opened. None leaves it to the server (every request on one
  // connection). A far server is faster over several connections: each has
  // its own congestion window, and a loss slows only one of them. With a cap,
  // a request opens a connection rather than wait for one being set up.
  std::optional<unsigned> max_streams_per_connection{};
  // A PEM file of certificates trusted in addition to the system trust store.
  std::string extra_ca_file{};
  // Ask for compressed bodies. Off for bodies that are compressed already,
  // which a server compressing on the fly would only slow down; a coded body
  // that arrives all the same is decoded either way.
  bool ask_compression = true;
  // What the server is to the user ("CDN", "service", "repository"): a refused
  // certificate is explained in these words ("The CDN's certificate has expired").
  std::string server_noun = "server";
};

struct Request {
  Method method = Method::get;
  std::string url{};
  Headers headers{};
  std::string body{};
  // When set, the body comes from here (and `body` is ignored).
  std::shared_ptr<BodySource> body_source{};
  // Overrides the client's redirect policy for this request.
  std::optional<Redirects> redirects{};
  // HTTP/2: the stream's weight (1 to 256; 16 when none), its share of its
  // connection beside the other streams there.
  std::optional<unsigned> weight{};
  // On a connection of its own, opened for it (it then joins the pool).
  bool fresh_connection = false;
};

struct ResponseHead {
  int status = 0;
  int http_version = 0;  // 10, 11 or 20
  std::string url;       // the URL that gave this response (after followed redirects)
  Headers headers;       // in arrival order

  // First value of a header, names compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
  // Content-Length as an unsigned decimal number, one leading "+" allowed;
  // none when missing or not such a number, and for a content-coded body
  // (which arrives decoded, so of another length).
  std::optional<std::uint64_t> content_length() const;
  bool is_redirect() const { return status >= 300 && status <= 399; }
};

// Builds a response head from the lines of its header blocks as they
// arrive, each with its line end: a status line starts a block, "name:
// value" lines fill it, a blank line ends it. An informational (1xx) block
// is followed by the real one. The HTTP version is the transport's to fill.
class HeadLines {
 public:
  // True when the line ended the final block.
  bool take(ResponseHead& head, std::string_view line);

 private:
  bool in_block_ = false;
};

namespace detail {
struct Transfer;
struct Pool;
}  // namespace detail

// A response whose head has arrived; the body is read from it as it comes.
// Dropping it aborts a transfer that has not finished.
class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  const ResponseHead& head() const noexcept { return head_; }
  int status() const noexcept { return head_.status; }

  // The body data received since the last call (never empty), or none at the end of the body.
  boost::asio::awaitable<std::expected<std::optional<std::string>, Error>> next_chunk();

  // The rest of the body, collected whole; more than `limit` bytes fail as http_protocol.
  boost::asio::awaitable<std::expected<std::string, Error>> text(
      std::size_t limit = std::numeric_limits<std::size_t>::max());

  // Aborts the transfer now (no further data is read).
  void cancel();

 private:
  friend class Client;
  Response(std::shared_ptr<detail::Transfer> t, ResponseHead head);
  std::shared_ptr<detail::Transfer> transfer_;
  ResponseHead head_;
};

struct FullResponse {
  ResponseHead head;
  std::string body;
};

class Client {
 public:
  // Fails when the options cannot be applied (for instance an unreadable extra CA file).
  static std::expected<Client, Error> create(boost::asio::any_io_executor executor, ClientOptions options = {});

  const ClientOptions& options() const noexcept;

  // Closes the pool's connections that carry no request now, giving their
  // servers the slots back.
  void close_idle_connections() const;

  // Sends the request and completes when the response head has arrived.
  boost::asio::awaitable<std::expected<Response, Error>> send(Request request);

  // Sends the request and reads the whole body.
  boost::asio::awaitable<std::expected<FullResponse, Error>> fetch(
      Request request, std::size_t limit = std::numeric_limits<std::size_t>::max());

 private:
  explicit Client(std::shared_ptr<detail::Pool> pool) : pool_(std::move(pool)) {}
  boost::asio::awaitable<std::expected<Response, Error>> send_impl(Request request);
  boost::asio::awaitable<std::expected<FullResponse, Error>> fetch_impl(Request request, std::size_t limit);
  boost::asio::awaitable<std::expected<Response, Error>> send_once(Method method, std::string url, Headers headers,
                                                                   std::string body, std::shared_ptr<BodySource> source,
                                                                   std::optional<unsigned> weight = std::nullopt,
                                                                   bool fresh = false);
  std::shared_ptr<detail::Pool> pool_;
};

std::string_view method_name(Method m) noexcept;

}  // namespace net::http

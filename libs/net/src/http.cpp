// The HTTP client engine: one curl multi handle per pool, its sockets and timer driven by
// Asio on a strand. Every curl call happens on that strand.

#include "net/http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "net/debug.hpp"
#include "net/loopback_guard.hpp"
#include "net/name_lookup.hpp"
#include "net/request_observer.hpp"
#include "net/status.hpp"
#include "net/url.hpp"
#include "shutdown.hpp"
#include <base/ascii.hpp>
#include <base/number.hpp>
#include <logging/logging.hpp>

namespace asio = boost::asio;

namespace net::http {

std::string_view method_name(Method m) noexcept {
  switch (m) {
    case Method::get: return "GET";
    case Method::head: return "HEAD";
    case Method::post: return "POST";
    case Method::put: return "PUT";
    case Method::patch: return "PATCH";
    case Method::delete_: return "DELETE";
  }
  return "GET";
}

namespace {

using base::iequals;

// A header line's blanks, and its line end.
std::string_view trim(std::string_view s) { return base::trim_end(base::trim_start(s, " \t"), " \t\r\n"); }

// A header line we can put on the wire: a token name and a value without CR, LF or NUL.
bool sendable(const Header& h) {
  if (h.name.empty()) return false;
  for (unsigned char c : h.name)
    if (c <= 0x20 || c >= 0x7f || c == ':') return false;
  for (unsigned char c : h.value)
    if (c == '\r' || c == '\n' || c == 0) return false;
  return true;
}

// TCP's own checks, on the connection itself: an idle connection is probed
// after `idle` and then every `idle`, and is given up, like data sent that
// stays unacknowledged, only after `unanswered` (the read limit): a link
// that is down for less keeps its connections and what they carry, and a
// peer that is gone (a reset answers the probe) is found at once.
void find_dead_peers(int fd, std::chrono::milliseconds idle, std::chrono::milliseconds unanswered) {
  const int on = 1;
  const int idle_s = std::max(1, static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(idle).count()));
  const int interval_s = idle_s;
  const auto unanswered_ms = static_cast<unsigned>(std::max<std::int64_t>(10'000, unanswered.count()));
  // The user time-out ends a connection whose probes go unanswered; the
  // count only keeps the probes going until then.
  const int probes = std::max(1, static_cast<int>(unanswered_ms / 1000 / static_cast<unsigned>(idle_s)) + 1);
  // Best effort: a system without one of these keeps its default.
  (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unanswered_ms, sizeof unanswered_ms);
}

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};
void curl_global() { static CurlGlobal g; }

constexpr std::size_t high_water = 1 << 20;  // pause the transfer when this much is unread

}  // namespace

std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

std::optional<std::uint64_t> ResponseHead::content_length() const {
  // A content-coded body arrives decoded: the header's length is not its length.
  for (const auto& h : headers)
    if (iequals(h.name, "content-encoding") && !iequals(trim(h.value), "identity")) return std::nullopt;
  auto v = header("content-length");
  if (!v) return std::nullopt;
  return base::parse_unsigned<std::uint64_t>(*v, base::Plus::allowed);
}

bool HeadLines::take(ResponseHead& head, std::string_view line) {
  if (line.starts_with("HTTP/")) {
    head.headers.clear();
    in_block_ = true;
    auto sp = line.find(' ');
    head.status = 0;
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1);
      int code = 0;
      for (std::size_t i = 0; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i)
        code = code * 10 + (rest[i] - '0');
      head.status = code;
    }
    return false;
  }
  // A line that starts with a blank continues the field before it (an obsolete
  // fold): its text joins that value after one space.
  if (in_block_ && !line.empty() && (line.front() == ' ' || line.front() == '\t') && !trim(line).empty()) {
    if (!head.headers.empty()) {
      std::string& value = head.headers.back().value;
      if (!value.empty()) value += ' ';
      value += trim(line);
    }
    return false;
  }
  std::string_view body = trim(line);
  if (body.empty()) {
    const bool final_block = in_block_ && head.status >= 200;
    in_block_ = false;
    return final_block;
  }
  auto colon = body.find(':');
  if (colon != std::string_view::npos) {
    head.headers.push_back(
        Header{std::string(body.substr(0, colon)), std::string(trim(body.substr(colon + 1))), false});
  }
  return false;
}

namespace detail {

// A parked completion handler with work tracked on its executor.
template <typename T>
struct Waiter {
  asio::any_completion_handler<void(T)> handler;
  asio::any_io_executor work;  // the awaiting coroutine's executor, work tracked
};
using HeadResult = std::expected<ResponseHead, Error>;
using BodyResult = std::expected<std::optional<std::string>, Error>;

template <typename T, typename Handler>
Waiter<T> park(Handler handler, const asio::any_io_executor& fallback) {
  asio::any_io_executor work = asio::prefer(asio::any_io_executor(asio::get_associated_executor(handler, fallback)),
                                            asio::execution::outstanding_work.tracked);
  return Waiter<T>{asio::any_completion_handler<void(T)>(std::move(handler)), std::move(work)};
}

// Completes on the handler's own executor, never inside the caller of finish().
template <typename T>
void finish(Waiter<T> w, T value) {
  // Never inline: we may be inside a curl callback, where curl must not be re-entered.
  asio::post(w.work, [h = std::move(w.handler), v = std::move(value)]() mutable {
    asio::get_associated_cancellation_slot(h).clear();
    std::move(h)(std::move(v));
  });
}

struct Socket {
  explicit Socket(asio::any_io_executor ex, int fd, bool owned) : desc(ex, fd), fd(fd), owned(owned) {}
  asio::posix::stream_descriptor desc;
  int fd;
  bool owned;  // opened by us through curl's open-socket callback
  bool closed = false;
  int want = 0;  // CURL_POLL_* that curl asked for
  bool waiting[2] = {false, false};
  bool posted[2] = {false, false};
};

struct Pool : std::enable_shared_from_this<Pool>, ::net::detail::Stoppable {
  explicit Pool(asio::any_io_executor ex, ClientOptions o)
      : strand(asio::make_strand(ex)), timer(strand), opts(std::move(o)) {}
  ~Pool();

  bool init();

  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
  ClientOptions opts;
  CURLM* multi = nullptr;
  std::vector<X509*> extra_certs;
  // SSL_CERT_FILE and SSL_CERT_DIR when set: each replaces its default, as
  // OpenSSL itself and curl's own tool take them.
  std::string ca_file;
  std::string ca_dir;
  std::unordered_map<int, std::shared_ptr<Socket>> sockets;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active;
  std::uint64_t progress = 0;  // bytes handed to us by curl, to tell a busy socket from a stuck one

  void stop() override;

  void action(int fd, int mask);
  void drain_messages();
  void arm(const std::shared_ptr<Socket>& s, int dir);
  void queue_wait(const std::shared_ptr<Socket>& s, int dir);
  void post_action(const std::shared_ptr<Socket>& s, int dir);

  static int socket_cb(CURL*, curl_socket_t fd, int what, void* userp, void*);
  static int timer_cb(CURLM*, long timeout_ms, void* userp);
  static curl_socket_t open_cb(void* clientp, curlsocktype, curl_sockaddr* addr);
  static int close_cb(void* clientp, curl_socket_t fd);
};

struct Transfer : std::enable_shared_from_this<Transfer> {
  Transfer(std::shared_ptr<Pool> p) : pool(std::move(p)), watch_timer(pool->strand), deadline_timer(pool->strand) {}
  // NOLINTNEXTLINE(bugprone-exception-escape): only allocation throws here; out of memory ends the process
  ~Transfer() {
    // curl handles are touched on the strand only; the last owner may be anywhere.
    // The handles go with the clean-up's own destruction, so that a clean-up
    // the event loop drops unrun at shutdown still frees them.
    struct Handles {
      CURL* easy;
      curl_slist* list;
      std::shared_ptr<Pool> keep;  // outlives the handles: members go after the body
      ~Handles() {
        if (easy) curl_easy_cleanup(easy);
        if (list) curl_slist_free_all(list);
      }
    };
    auto handles = std::make_unique<Handles>(easy, header_list, pool);
    if (pool->strand.running_in_this_thread() || pool->stopped)
      handles.reset();
    else
      asio::post(pool->strand, [handles = std::move(handles)]() mutable { handles.reset(); });
  }

  std::shared_ptr<Pool> pool;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::string request_body;
  std::shared_ptr<BodySource> body_source;
  std::uint64_t body_offset = 0;
  std::optional<Error> callback_error;  // why one of our callbacks stopped the transfer
  char errbuf[CURL_ERROR_SIZE] = {};
  bool expects_body = true;            // false for HEAD
  std::vector<std::string> sensitive;  // header names kept out of traces

  bool started = false;
  bool finished = false;
  bool head_done = false;
  bool paused = false;
  std::optional<Error> error;
  ResponseHead head;
  HeadLines head_lines;
  std::string buffer;
  curl_off_t last_ul = 0;

  std::optional<Waiter<HeadResult>> head_waiter;
  std::optional<Waiter<BodyResult>> body_waiter;

  // Wakes for the stall and the speed floor.
  asio::steady_timer watch_timer;
  std::chrono::steady_clock::time_point last_activity;
  // The speed floor's window: when it began, and the body bytes since.
  std::chrono::steady_clock::time_point floor_start;
  std::uint64_t floor_bytes = 0;
  asio::steady_timer deadline_timer;  // the limit on the whole request

  // --- on the strand ---
  void start();
  void activity() { last_activity = std::chrono::steady_clock::now(); }
  void note_resumed() const;
  int connection_fd() const;
  void restart_floor() {
    floor_start = std::chrono::steady_clock::now();
    floor_bytes = 0;
  }
  void body_begins();
  void arm_watch();
  void watch();
  void stalled();
  void too_slow();
  bool connection_alive_elsewhere() const;
  void arm_deadline();
  void drop_connection();
  void fail(Error e);
  void complete(CURLcode code);
  void detach();
  void leave_multi();
  void poke();
  void take_for_reader();

  static size_t header_cb(char* p, size_t size, size_t n, void* ud);
  static size_t write_cb(char* p, size_t size, size_t n, void* ud);
  static size_t read_cb(char* p, size_t size, size_t n, void* ud);
  static int xfer_cb(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow);
  static int debug_cb(CURL*, curl_infotype type, char* data, size_t size, void* ud);
};

// ---------------------------------------------------------------------------------------
// Pool

bool Pool::init() {
  multi = curl_multi_init();
  if (!multi) return false;
  curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Pool::socket_cb);
  curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Pool::timer_cb);
  curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(opts.max_idle_connections));
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  if (opts.max_streams_per_connection) {
    curl_multi_setopt(multi, CURLMOPT_MAX_CONCURRENT_STREAMS,
                      static_cast<long>(std::max(1u, *opts.max_streams_per_connection)));
  }
  return true;
}

Pool::~Pool() {
  for (auto& [easy, t] : active) curl_multi_remove_handle(multi, easy);
  active.clear();
  if (multi) curl_multi_cleanup(multi);  // closes pooled connections through close_cb
  // What is left are numbers curl closed without the callback: the system
  // may have given them to another pool's sockets since, so they are only
  // forgotten here, never closed.
  for (auto& [fd, s] : sockets) {
    s->closed = true;
    s->desc.release();
  }
  for (X509* c : extra_certs) X509_free(c);
}

// No thread runs the context any more, so curl is called here directly. A transfer in flight
// and the handler awaiting it own each other through the pool.
void Pool::stop() {
  std::vector<std::shared_ptr<Transfer>> dropped;
  dropped.reserve(active.size());
  for (auto& [easy, t] : active) dropped.push_back(t);
  active.clear();
  std::vector<Waiter<HeadResult>> heads;
  std::vector<Waiter<BodyResult>> bodies;
  for (auto& t : dropped) {
    t->finished = true;
    t->leave_multi();
    if (t->head_waiter) heads.push_back(std::move(*t->head_waiter));
    if (t->body_waiter) bodies.push_back(std::move(*t->body_waiter));
    t->head_waiter.reset();
    t->body_waiter.reset();
  }
  // Destroying a task may drop responses and clients of this pool: it is consistent by now.
  heads.clear();
  bodies.clear();
}

curl_socket_t Pool::open_cb(void* clientp, curlsocktype, curl_sockaddr* addr) {
  auto* pool = static_cast<Pool*>(clientp);
  int fd = ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  if (addr->socktype == SOCK_STREAM && pool->opts.probe_after)
    find_dead_peers(fd, *pool->opts.probe_after, pool->opts.stall_timeout.value_or(std::chrono::seconds(30)));
  if (auto it = pool->sockets.find(fd); it != pool->sockets.end()) {
    // A stale entry for a number the system gave out again: forget it without closing.
    it->second->closed = true;
    it->second->desc.release();
    pool->sockets.erase(it);
  }
  try {
    pool->sockets[fd] = std::make_shared<Socket>(pool->strand, fd, true);
  } catch (...) {
    ::close(fd);
    return CURL_SOCKET_BAD;
  }
  return fd;
}

int Pool::close_cb(void* clientp, curl_socket_t fd) {
  auto* pool = static_cast<Pool*>(clientp);
  auto it = pool->sockets.find(fd);
  if (it == pool->sockets.end()) return ::close(fd);
  auto s = it->second;
  pool->sockets.erase(it);
  s->closed = true;
  boost::system::error_code ec;
  (void)s->desc.close(ec);
  return 0;
}

int Pool::socket_cb(CURL*, curl_socket_t fd, int what, void* userp, void*) {
  auto* pool = static_cast<Pool*>(userp);
  auto it = pool->sockets.find(fd);
  if (what == CURL_POLL_REMOVE) {
    if (it == pool->sockets.end()) return 0;
    auto s = it->second;
    s->want = 0;
    if (!s->owned) {
      // Not ours (a resolver's socket): forget it without closing it.
      pool->sockets.erase(it);
      s->closed = true;
      s->desc.release();
    } else {
      boost::system::error_code ec;
      (void)s->desc.cancel(ec);
    }
    return 0;
  }
  std::shared_ptr<Socket> s;
  if (it == pool->sockets.end()) {
    try {
      s = std::make_shared<Socket>(pool->strand, fd, false);
    } catch (...) {
      return -1;
    }
    pool->sockets[fd] = s;
  } else {
    s = it->second;
  }
  s->want = what;
  if (what & CURL_POLL_IN) pool->arm(s, 0);
  if (what & CURL_POLL_OUT) pool->arm(s, 1);
  return 0;
}

// Asio's reactor is edge-triggered: a socket that still holds data when curl returns raises
// no new event. So after a wait is queued the socket's state is checked directly, and curl
// runs again at once when it is ready.
void Pool::queue_wait(const std::shared_ptr<Socket>& s, int dir) {
  if (s->closed || s->waiting[dir]) return;
  s->waiting[dir] = true;
  std::weak_ptr<Pool> weak = weak_from_this();
  s->desc.async_wait(dir == 0 ? asio::posix::descriptor_base::wait_read : asio::posix::descriptor_base::wait_write,
                     [weak, s, dir](boost::system::error_code ec) {
                       s->waiting[dir] = false;
                       auto pool = weak.lock();
                       if (!pool || s->closed) return;
                       int flag = dir == 0 ? CURL_POLL_IN : CURL_POLL_OUT;
                       if (!(s->want & flag)) return;
                       if (ec == asio::error::operation_aborted) {
                         // Cancelled by a POLL_REMOVE, but curl wants the socket again already.
                         pool->arm(s, dir);
                         return;
                       }
                       pool->action(s->fd, dir == 0 ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
                     });
}

void Pool::post_action(const std::shared_ptr<Socket>& s, int dir) {
  if (s->closed || s->posted[dir]) return;
  s->posted[dir] = true;
  std::weak_ptr<Pool> weak = weak_from_this();
  asio::post(strand, [weak, s, dir] {
    s->posted[dir] = false;
    auto pool = weak.lock();
    if (!pool || s->closed) return;
    int flag = dir == 0 ? CURL_POLL_IN : CURL_POLL_OUT;
    if (s->want & flag) pool->action(s->fd, dir == 0 ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
  });
}

void Pool::arm(const std::shared_ptr<Socket>& s, int dir) {
  queue_wait(s, dir);
  if (s->closed || s->posted[dir]) return;
  pollfd p{s->fd, static_cast<short>(dir == 0 ? POLLIN : POLLOUT), 0};
  if (::poll(&p, 1, 0) > 0) post_action(s, dir);
}

void Pool::action(int fd, int mask) {
  auto self = shared_from_this();  // callbacks may drop the last other reference
  int avail_before = 0;
  std::uint64_t progress_before = progress;
  if (mask & CURL_CSELECT_IN) ::ioctl(fd, FIONREAD, &avail_before);
  int running = 0;
  curl_multi_socket_action(multi, fd, mask, &running);
  drain_messages();
  if (fd == CURL_SOCKET_TIMEOUT) return;
  auto it = sockets.find(fd);
  if (it == sockets.end()) return;
  auto s = it->second;
  if ((mask & CURL_CSELECT_IN) && (s->want & CURL_POLL_IN)) {
    queue_wait(s, 0);
    int avail_after = 0;
    ::ioctl(fd, FIONREAD, &avail_after);
    // Data that curl left alone (a paused stream) must not spin us; data it is reading must
    // not be left waiting for an edge that will not come.
    if (avail_after > 0 && (avail_after != avail_before || progress != progress_before)) post_action(s, 0);
  }
  if ((mask & CURL_CSELECT_OUT) && (s->want & CURL_POLL_OUT)) arm(s, 1);
}

int Pool::timer_cb(CURLM*, long timeout_ms, void* userp) {
  auto* pool = static_cast<Pool*>(userp);
  if (timeout_ms < 0) {
    pool->timer.cancel();
    return 0;
  }
  pool->timer.expires_after(std::chrono::milliseconds(timeout_ms));
  std::weak_ptr<Pool> weak = pool->weak_from_this();
  pool->timer.async_wait([weak](boost::system::error_code ec) {
    if (ec) return;
    if (auto p = weak.lock()) p->action(CURL_SOCKET_TIMEOUT, 0);
  });
  return 0;
}

void Pool::drain_messages() {
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
    if (m->msg != CURLMSG_DONE) continue;
    auto it = active.find(m->easy_handle);
    if (it == active.end()) continue;
    auto t = it->second;
    t->complete(m->data.result);
  }
}

// ---------------------------------------------------------------------------------------
// Transfer

namespace {

Error map_curl_error(CURLcode code, const char* detail, bool connected) {
  std::string msg = curl_easy_strerror(code);
  if (detail && *detail) msg = fmt::format("{}: {}", msg, trim(detail));
  ErrorKind kind = ErrorKind::io;
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: kind = ErrorKind::invalid_url; break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: kind = ErrorKind::connect; break;
    case CURLE_OPERATION_TIMEDOUT: kind = connected ? ErrorKind::timeout : ErrorKind::connect_timeout; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED: kind = ErrorKind::tls; break;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP3: kind = ErrorKind::http_protocol; break;
    default: break;
  }
  return Error(kind, std::move(msg));
}

// How far a request got that ended before its head: a server not reached
// at all is told apart from one that was. curl names the handshake's own
// time-out and the system's error; nothing else tells a TLS stall from a
// TCP one.
Reach reach_of(CURLcode code, std::string_view detail, long os_errno, bool connected) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Reach::name_lookup;
    case CURLE_COULDNT_CONNECT: return os_errno == ECONNREFUSED ? Reach::refused : Reach::unanswered;
    case CURLE_OPERATION_TIMEDOUT:
      if (detail.find("SSL connection timeout") != std::string_view::npos) return Reach::handshake_stalled;
      return connected ? Reach::reached : Reach::unanswered;
    case CURLE_SSL_CONNECT_ERROR:
      if (os_errno == ECONNRESET || os_errno == EPIPE || detail.find("reset by peer") != std::string_view::npos ||
          detail.find("unexpected eof") != std::string_view::npos)
        return Reach::handshake_reset;
      return Reach::reached;
    default: return Reach::reached;
  }
}

// A refused certificate in words a person can act on; none for other TLS
// failures, which keep the system's text alone.
std::optional<std::string> tls_advice(CURLcode code, long verified, const char* detail, std::string_view noun) {
  if (code != CURLE_PEER_FAILED_VERIFICATION) return std::nullopt;
  // curl checks the name itself, after the chain has held.
  if (detail != nullptr && std::string_view(detail).find("target host name") != std::string_view::npos)
    return fmt::format("The {}'s certificate is for another host", noun);
  switch (verified) {
    case X509_V_ERR_CERT_HAS_EXPIRED: return fmt::format("The {}'s certificate has expired", noun);
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return fmt::format("The {}'s certificate is for another host", noun);
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return fmt::format(
          "The {}'s certificate is not trusted on this system; SSL_CERT_FILE or SSL_CERT_DIR can name the "
          "certificates to trust",
          noun);
    default: return std::nullopt;
  }
}

// The content codings this libcurl decodes, as Content-Encoding names them.
bool decodable(std::string_view coding) {
  static const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (iequals(coding, "identity")) return true;
  if (iequals(coding, "gzip") || iequals(coding, "x-gzip") || iequals(coding, "deflate"))
    return (info->features & CURL_VERSION_LIBZ) != 0;
  if (iequals(coding, "br")) return (info->features & CURL_VERSION_BROTLI) != 0;
  if (iequals(coding, "zstd")) return (info->features & CURL_VERSION_ZSTD) != 0;
  return false;
}

// The first coding of a response that has a body which this client cannot
// decode; curl alone would fail without naming it.
std::optional<std::string> undecodable_coding(const ResponseHead& head) {
  if (head.status == 204 || head.status == 304 || head.is_redirect()) return std::nullopt;
  for (const auto& h : head.headers) {
    if (!iequals(h.name, "content-encoding")) continue;
    std::string_view rest = h.value;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const std::string_view coding = trim(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      if (!coding.empty() && !decodable(coding)) return std::string(coding);
    }
  }
  return std::nullopt;
}

}  // namespace

void Transfer::start() {
  if (started) return;
  started = true;
  if (finished) return;  // failed before it started (cancelled)
  activity();
  pool->active[easy] = shared_from_this();
  CURLMcode rc = curl_multi_add_handle(pool->multi, easy);
  if (rc != CURLM_OK) {
    pool->active.erase(easy);
    fail(Error(ErrorKind::io, curl_multi_strerror(rc)));
    return;
  }
  arm_watch();
  arm_deadline();
}

// The head has ended: the body's clocks start.
void Transfer::body_begins() {
  head_done = true;
  tell_request_end({pool->opts.server_noun, nullptr});
  restart_floor();
  arm_watch();
}

// The next moment one of the clocks may run out: the stall (no data at all),
// and in the body the speed floor's window. A silence shorter than the stall
// is no evidence: the connection's own keepalive probes tell a dead peer.
// Data arriving moves none of them: the timer looks again when it wakes.
void Transfer::arm_watch() {
  if (finished || paused) return;
  const auto& o = pool->opts;
  auto due = std::chrono::steady_clock::time_point::max();
  if (o.stall_timeout) due = std::min(due, last_activity + *o.stall_timeout);
  if (head_done && o.speed_floor) due = std::min(due, floor_start + o.speed_floor->window);
  if (due == std::chrono::steady_clock::time_point::max()) return;
  watch_timer.expires_at(due);
  std::weak_ptr<Transfer> weak = weak_from_this();
  watch_timer.async_wait([weak](boost::system::error_code ec) {
    if (ec) return;
    if (auto t = weak.lock()) t->watch();
  });
}

void Transfer::watch() {
  if (finished || paused) return;
  const auto& o = pool->opts;
  const auto now = std::chrono::steady_clock::now();
  if (o.stall_timeout && now >= last_activity + *o.stall_timeout) {
    stalled();
    return;
  }
  if (head_done && o.speed_floor && now >= floor_start + o.speed_floor->window) {
    const auto window_ms = std::chrono::duration_cast<std::chrono::milliseconds>(o.speed_floor->window).count();
    if (floor_bytes * 1000 < o.speed_floor->bytes_per_second * static_cast<std::uint64_t>(window_ms)) {
      too_slow();
      return;
    }
    restart_floor();
  }
  arm_watch();
}

// The limit on the whole request is kept here rather than by curl: curl would
// end a paused transfer by itself, and keep what it held back for it (see
// leave_multi).
void Transfer::arm_deadline() {
  if (!pool->opts.total_timeout) return;
  deadline_timer.expires_after(*pool->opts.total_timeout);
  std::weak_ptr<Transfer> weak = weak_from_this();
  deadline_timer.async_wait([weak](boost::system::error_code ec) {
    if (ec) return;
    auto t = weak.lock();
    if (!t || t->finished) return;
    curl_off_t connect_time = 0;
    curl_easy_getinfo(t->easy, CURLINFO_CONNECT_TIME_T, &connect_time);
    const auto detail = fmt::format("Operation timed out after {} milliseconds", t->pool->opts.total_timeout->count());
    // A stream on a connection that was up already has no connect time of its own.
    t->fail(map_curl_error(CURLE_OPERATION_TIMEDOUT, detail.c_str(), t->head_done || connect_time > 0));
  });
}

void Transfer::stalled() {
  const auto waited = pool->opts.stall_timeout->count();
  const std::string_view url = std::string_view(head.url).substr(0, head.url.find('?'));
  LOG_WARN("net::http", "no data from the server for a while: its connection is dropped",
           {{"url", url}, {"waited_ms", waited}});
  drop_connection();
  fail(Error(ErrorKind::stall, fmt::format(words::stalled, waited)));
}

// A trickle is ended like silence, and its connection with it: a retry
// multiplexed onto it would trickle too.
void Transfer::too_slow() {
  const auto& floor = *pool->opts.speed_floor;
  const auto window = std::chrono::duration_cast<std::chrono::milliseconds>(floor.window).count();
  const std::string_view url = std::string_view(head.url).substr(0, head.url.find('?'));
  LOG_WARN("net::http", "the server sends too slowly: its connection is dropped",
           {{"url", url},
            {"received", floor_bytes},
            {"window_ms", window},
            {"floor_bytes_per_second", floor.bytes_per_second}});
  drop_connection();
  fail(Error(ErrorKind::stall, fmt::format("{} bytes received in {} ms, less than {} bytes a second", floor_bytes,
                                           window, floor.bytes_per_second)));
}

// Over HTTP/2 other streams may share this transfer's connection: one of
// them that received data within the probe interval shows it alive, so only
// this stream ends.
bool Transfer::connection_alive_elsewhere() const {
  long mine = 0;
  if (curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &mine) != CURLE_OK || mine <= 0) return false;
  const auto recent =
      std::chrono::steady_clock::now() - pool->opts.probe_after.value_or(std::chrono::milliseconds(5000));
  for (const auto& [e, other] : pool->active) {
    if (other.get() == this || other->finished) continue;
    long theirs = 0;
    if (curl_easy_getinfo(e, CURLINFO_LOCAL_PORT, &theirs) != CURLE_OK || theirs != mine) continue;
    if (other->last_activity >= recent) return true;
  }
  return false;
}

// The socket of this transfer's connection, or -1. curl names a transfer's
// socket only once it is done; its two ends name it while it runs.
int Transfer::connection_fd() const {
  long local_port = 0;
  long remote_port = 0;
  char* local_ip = nullptr;
  char* remote_ip = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &local_port) != CURLE_OK || local_port <= 0 ||
      curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &remote_port) != CURLE_OK ||
      curl_easy_getinfo(easy, CURLINFO_LOCAL_IP, &local_ip) != CURLE_OK || local_ip == nullptr ||
      curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &remote_ip) != CURLE_OK || remote_ip == nullptr)
    return -1;
  const auto is = [](const sockaddr_storage& a, std::string_view ip, long port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
      const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
      return ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) != nullptr && ip == text &&
             ntohs(v4.sin_port) == port;
    }
    if (a.ss_family == AF_INET6) {
      const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
      return ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) != nullptr && ip == text &&
             ntohs(v6.sin6_port) == port;
    }
    return false;
  };
  for (const auto& [fd, socket] : pool->sockets) {
    if (!socket->owned || socket->closed) continue;
    sockaddr_storage mine{};
    sockaddr_storage peer{};
    socklen_t mine_len = sizeof mine;
    socklen_t peer_len = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mine_len) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0)
      continue;
    if (is(mine, local_ip, local_port) && is(peer, remote_ip, remote_port)) return fd;
  }
  return -1;
}

// A silent connection goes with the transfer that found it so: a retry
// would be multiplexed onto it again. Shut down, it fails every stream on it
// at once and is never reused; so it is left alone while another stream on
// it still receives data.
void Transfer::drop_connection() {
  if (connection_alive_elsewhere()) return;
  if (const int fd = connection_fd(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void Transfer::detach() {
  watch_timer.cancel();
  deadline_timer.cancel();
  if (started && easy) {
    auto keep = shared_from_this();
    leave_multi();
    pool->active.erase(easy);
  }
}

// What curl holds back for a paused transfer (the data it read past the pause)
// this libcurl frees only when the transfer leaves a connection no other
// transfer is on: over HTTP/2 a paused stream dropped beside others would leak
// it. So a transfer we drop while paused is resumed first, and the callbacks
// throw that data away (it is finished by now).
void Transfer::leave_multi() {
  if (paused) {
    paused = false;
    curl_easy_pause(easy, CURLPAUSE_CONT);
  }
  curl_multi_remove_handle(pool->multi, easy);
}

void Transfer::fail(Error e) {
  if (finished) return;
  finished = true;
  error = std::move(e);
  if (error->kind() != ErrorKind::cancelled) tell_request_end({pool->opts.server_noun, &*error});
  detach();
  poke();
}

void Transfer::complete(CURLcode code) {
  if (finished) return;
  finished = true;
  paused = false;  // ended by curl, it has nothing to resume
  if (code != CURLE_OK) {
    curl_off_t connect_time = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect_time);
    error = callback_error ? *callback_error : map_curl_error(code, errbuf, connect_time > 0);
    if (!callback_error && !head_done) {
      long os_errno = 0;
      curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
      if (const Reach reach = reach_of(code, errbuf, os_errno, connect_time > 0); reach != Reach::reached)
        error = unreached_error(error->kind(), reach, pool->opts.server_noun, error->message());
    }
    if (!callback_error && error->kind() == ErrorKind::tls) {
      long verified = X509_V_OK;
      curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verified);
      if (auto advice = tls_advice(code, verified, errbuf, pool->opts.server_noun))
        error = Error(ErrorKind::tls, fmt::format("{} ({})", *advice, error->message()));
    }
    // What our own callbacks refused says nothing of the server.
    if (!callback_error && error->kind() != ErrorKind::cancelled) tell_request_end({pool->opts.server_noun, &*error});
  } else if (!head_done) {
    head_done = true;
    tell_request_end({pool->opts.server_noun, nullptr});
  }
  detach();
  poke();
}

void Transfer::poke() {
  auto self = shared_from_this();
  if (head_waiter && (head_done || error)) {
    auto w = std::move(*head_waiter);
    head_waiter.reset();
    finish(std::move(w), error ? HeadResult(std::unexpected(*error)) : HeadResult(head));
  }
  if (body_waiter && (error || finished || !buffer.empty())) {
    auto w = std::move(*body_waiter);
    body_waiter.reset();
    // Data that arrived before a failure is handed out first; the failure
    // comes with the next read. A cancellation ends reading at once.
    if (error && (buffer.empty() || error->kind() == ErrorKind::cancelled)) {
      finish(std::move(w), BodyResult(std::unexpected(*error)));
    } else if (!buffer.empty()) {
      std::string data;
      data.swap(buffer);
      finish(std::move(w), BodyResult(std::move(data)));
      take_for_reader();
    } else {
      finish(std::move(w), BodyResult(std::nullopt));
    }
  }
}

// The reader took the buffer: a transfer paused for lack of room may go on.
void Transfer::take_for_reader() {
  if (!paused || finished) return;
  paused = false;
  activity();
  restart_floor();                        // the time held back was the reader's
  curl_easy_pause(easy, CURLPAUSE_CONT);  // may deliver data at once
  arm_watch();
}

size_t Transfer::header_cb(char* p, size_t size, size_t n, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  std::string_view line(p, size * n);
  if (t->finished) return line.size();  // a dropped transfer's held-back data
  t->activity();
  t->pool->progress += line.size();
  if (t->head_done) return line.size();  // trailers
  if (t->head_lines.take(t->head, line)) {
    if (auto refused = t->expects_body ? undecodable_coding(t->head) : std::nullopt) {
      t->callback_error =
          Error(ErrorKind::http_protocol,
                fmt::format("the response is in the content coding {:?}, which this client cannot decode", *refused));
      return 0;  // ends the transfer with that error
    }
    long version = 0;
    curl_easy_getinfo(t->easy, CURLINFO_HTTP_VERSION, &version);
    t->head.http_version = version == CURL_HTTP_VERSION_2_0   ? 20
                           : version == CURL_HTTP_VERSION_1_0 ? 10
                           : version == CURL_HTTP_VERSION_3   ? 30
                                                              : 11;
    t->body_begins();
    t->poke();
  }
  return line.size();
}

// A body that went silent for a while and goes on: how long the link (or
// the peer's retransmission) held it.
void Transfer::note_resumed() const {
  if (!head_done || !logging::enabled(logging::Level::debug, "net::http")) return;
  const auto silent = std::chrono::steady_clock::now() - last_activity;
  if (silent < std::chrono::seconds(1)) return;
  long port = 0;
  curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &port);
  LOG_DEBUG("net::http", "the body goes on after a silence",
            {{"url", std::string_view(head.url).substr(0, head.url.find('?'))},
             {"silent_ms", std::chrono::duration_cast<std::chrono::milliseconds>(silent).count()},
             {"local_port", port}});
}

size_t Transfer::write_cb(char* p, size_t size, size_t n, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  size_t len = size * n;
  if (t->finished) return len;  // a dropped transfer's held-back data
  t->note_resumed();
  t->activity();
  if (!t->head_done) {
    t->body_begins();
    t->poke();
  }
  if (t->buffer.size() >= high_water) {
    t->paused = true;
    t->watch_timer.cancel();
    LOG_TRACE("net::http", "the reader is behind: the transfer waits for it",
              {{"url", std::string_view(t->head.url).substr(0, t->head.url.find('?'))}});
    return CURL_WRITEFUNC_PAUSE;
  }
  t->pool->progress += len;
  t->floor_bytes += len;
  t->buffer.append(p, len);
  t->poke();
  return len;
}

size_t Transfer::read_cb(char* p, size_t size, size_t n, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  auto got = t->body_source->read(t->body_offset, p, size * n);
  if (!got) {
    t->callback_error = std::move(got.error());
    return CURL_READFUNC_ABORT;
  }
  t->body_offset += *got;
  t->activity();
  return *got;
}

int Transfer::xfer_cb(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(ud);
  if (ulnow != t->last_ul) {
    t->last_ul = ulnow;
    t->activity();
  }
  return 0;
}

// curl offers no per-frame hook for HTTP/2; trace what it shows of each frame instead: header
// blocks and data in either direction, tagged with the stream.
int Transfer::debug_cb(CURL* easy, curl_infotype type, char* data, size_t size, void* ud) {
  if (!::net::detail::debug_enabled()) return 0;
  long version = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
  bool h2 = version == CURL_HTTP_VERSION_2_0;
  if (!h2 && type == CURLINFO_HEADER_OUT) {
    // The version is not known yet when the request head goes out; its request line says it.
    std::string_view block(data, size);
    h2 = trim(block.substr(0, block.find('\n'))).ends_with(" HTTP/2");
  }
  if (!h2) return 0;
  curl_off_t stream = 0;
  (void)stream;
  switch (type) {
    case CURLINFO_HEADER_IN:
      ::net::detail::debug_emit(frame_read_target,
                                fmt::format("Headers {{ line: {:?} }}", std::string(trim({data, size}))));
      break;
    case CURLINFO_HEADER_OUT:
      // The request head arrives as one block; sensitive values stay out of the trace.
      {
        std::string_view block(data, size);
        std::string shown;
        while (!block.empty()) {
          auto eol = block.find('\n');
          std::string_view line = trim(block.substr(0, eol));
          block = eol == std::string_view::npos ? std::string_view{} : block.substr(eol + 1);
          if (line.empty()) continue;
          auto colon = line.find(':');
          std::string_view name = colon == std::string_view::npos ? line : line.substr(0, colon);
          if (!shown.empty()) shown += ", ";
          const auto& sensitive = static_cast<const Transfer*>(ud)->sensitive;
          const bool marked =
              std::any_of(sensitive.begin(), sensitive.end(), [&](const std::string& n) { return iequals(n, name); });
          if (marked || iequals(name, "authorization") || iequals(name, "cookie") ||
              iequals(name, "proxy-authorization"))
            shown += fmt::format("{}: Sensitive", name);
          else
            shown += line;
        }
        ::net::detail::debug_emit(frame_write_target, fmt::format("Headers {{ {} }}", shown));
      }
      break;
    case CURLINFO_DATA_IN: ::net::detail::debug_emit(frame_read_target, fmt::format("Data {{ len: {} }}", size)); break;
    case CURLINFO_DATA_OUT:
      ::net::detail::debug_emit(frame_write_target, fmt::format("Data {{ len: {} }}", size));
      break;
    default: break;
  }
  return 0;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------
// Waiting for a transfer, from any executor

namespace {

using detail::Transfer;

template <typename Token>
auto async_head(std::shared_ptr<Transfer> t, Token&& token) {
  return asio::async_initiate<Token, void(std::expected<ResponseHead, Error>)>(
      [](auto handler, std::shared_ptr<Transfer> t) {
        auto w = detail::park<detail::HeadResult>(std::move(handler), t->pool->strand);
        // any_completion_handler puts its own cancellation state on the slot; ours goes on its.
        auto slot = asio::get_associated_cancellation_slot(w.handler);
        if (slot.is_connected()) {
          slot.assign([w = std::weak_ptr<Transfer>(t)](asio::cancellation_type type) {
            if (type == asio::cancellation_type::none) return;
            if (auto t = w.lock())
              asio::post(t->pool->strand, [t] { t->fail(Error(ErrorKind::cancelled, "the request was cancelled")); });
          });
        }
        auto strand = t->pool->strand;
        asio::dispatch(strand, [t = std::move(t), w = std::move(w)]() mutable {
          t->head_waiter.emplace(std::move(w));
          t->start();
          t->poke();
        });
      },
      token, std::move(t));
}

template <typename Token>
auto async_body(std::shared_ptr<Transfer> t, Token&& token) {
  return asio::async_initiate<Token, void(std::expected<std::optional<std::string>, Error>)>(
      [](auto handler, std::shared_ptr<Transfer> t) {
        auto w = detail::park<detail::BodyResult>(std::move(handler), t->pool->strand);
        // any_completion_handler puts its own cancellation state on the slot; ours goes on its.
        auto slot = asio::get_associated_cancellation_slot(w.handler);
        if (slot.is_connected()) {
          slot.assign([w = std::weak_ptr<Transfer>(t)](asio::cancellation_type type) {
            if (type == asio::cancellation_type::none) return;
            if (auto t = w.lock())
              asio::post(t->pool->strand, [t] { t->fail(Error(ErrorKind::cancelled, "the request was cancelled")); });
          });
        }
        auto strand = t->pool->strand;
        asio::dispatch(strand, [t = std::move(t), w = std::move(w)]() mutable {
          t->body_waiter.emplace(std::move(w));
          t->poke();
        });
      },
      token, std::move(t));
}

bool same_origin(const url::Url& a, const url::Url& b) { return url::origin(a) == url::origin(b); }

bool is_credential(const Header& h) {
  return h.sensitive || iequals(h.name, "authorization") || iequals(h.name, "cookie") ||
         iequals(h.name, "proxy-authorization");
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Response

Response::Response(std::shared_ptr<detail::Transfer> t, ResponseHead head)
    : transfer_(std::move(t)), head_(std::move(head)) {}
Response::Response(Response&&) noexcept = default;
// NOLINTNEXTLINE(bugprone-exception-escape): only allocation throws here; out of memory ends the process
Response& Response::operator=(Response&& o) noexcept {
  if (this != &o) {
    cancel();
    transfer_ = std::move(o.transfer_);
    head_ = std::move(o.head_);
  }
  return *this;
}
// NOLINTNEXTLINE(bugprone-exception-escape): only allocation throws here; out of memory ends the process
Response::~Response() { cancel(); }

void Response::cancel() {
  if (!transfer_) return;
  auto t = std::move(transfer_);
  transfer_.reset();
  if (t->pool->stopped) return;  // dropped already, and nothing runs the strand any more
  auto strand = t->pool->strand;
  asio::dispatch(strand, [t = std::move(t)] { t->fail(Error(ErrorKind::cancelled, "the response was dropped")); });
}

asio::awaitable<std::expected<std::optional<std::string>, Error>> Response::next_chunk() {
  if (!transfer_) co_return std::unexpected(Error(ErrorKind::cancelled, "the response was cancelled"));
  co_return co_await async_body(transfer_, asio::use_awaitable);
}

asio::awaitable<std::expected<std::string, Error>> Response::text(std::size_t limit) {
  std::string out;
  if (auto n = head_.content_length(); n && *n <= limit && *n <= (std::size_t{1} << 30)) out.reserve(*n);
  for (;;) {
    auto chunk = co_await next_chunk();
    if (!chunk) co_return std::unexpected(chunk.error());
    if (!*chunk) co_return out;
    if ((*chunk)->size() > limit - out.size()) {
      cancel();
      co_return std::unexpected(
          Error(ErrorKind::http_protocol, fmt::format("the body is larger than {} bytes", limit)));
    }
    out += **chunk;
  }
}

// ---------------------------------------------------------------------------------------
// Client

std::expected<Client, Error> Client::create(asio::any_io_executor executor, ClientOptions options) {
  curl_global();
  auto pool = std::make_shared<detail::Pool>(std::move(executor), std::move(options));
  if (!pool->init()) return std::unexpected(Error(ErrorKind::io, "could not create the curl multi handle"));
  ::net::detail::stop_at_shutdown(pool->strand.get_inner_executor(), pool);
  if (const char* file = std::getenv("SSL_CERT_FILE")) pool->ca_file = file;
  if (const char* dir = std::getenv("SSL_CERT_DIR")) pool->ca_dir = dir;
  if (!pool->opts.extra_ca_file.empty()) {
    FILE* f = std::fopen(pool->opts.extra_ca_file.c_str(), "r");
    if (!f)
      return std::unexpected(
          Error(ErrorKind::tls, fmt::format("cannot open the CA file {}", pool->opts.extra_ca_file)));
    while (X509* c = PEM_read_X509(f, nullptr, nullptr, nullptr)) pool->extra_certs.push_back(c);
    std::fclose(f);
    if (pool->extra_certs.empty())
      return std::unexpected(
          Error(ErrorKind::tls, fmt::format("no certificate in the CA file {}", pool->opts.extra_ca_file)));
  }
  return Client(std::move(pool));
}

const ClientOptions& Client::options() const noexcept { return pool_->opts; }

// Shut down, an idle connection frees the server's slot at once; curl finds
// it closed when it next looks and opens another in its place.
void Client::close_idle_connections() const {
  asio::post(pool_->strand, [weak = std::weak_ptr<detail::Pool>(pool_)] {
    auto pool = weak.lock();
    if (!pool) return;
    std::vector<long> busy;
    for (const auto& [easy, t] : pool->active) {
      long port = 0;
      if (curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &port) == CURLE_OK && port > 0) busy.push_back(port);
    }
    for (const auto& [fd, socket] : pool->sockets) {
      if (!socket->owned || socket->closed) continue;
      sockaddr_storage mine{};
      socklen_t len = sizeof mine;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &len) != 0) continue;
      long port = 0;
      if (mine.ss_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in&>(mine).sin_port);
      if (mine.ss_family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6&>(mine).sin6_port);
      if (port > 0 && std::find(busy.begin(), busy.end(), port) == busy.end()) ::shutdown(fd, SHUT_RDWR);
    }
  });
}

namespace {
CURLcode ssl_ctx_cb(CURL*, void* ssl_ctx, void* userp) {
  auto* pool = static_cast<detail::Pool*>(userp);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (X509* c : pool->extra_certs) X509_STORE_add_cert(store, c);  // a duplicate is harmless
  return CURLE_OK;
}
}  // namespace

asio::awaitable<std::expected<Response, Error>> Client::send_once(Method method, std::string url, Headers headers,
                                                                  std::string body, std::shared_ptr<BodySource> source,
                                                                  std::optional<unsigned> weight, bool fresh) {
  auto t = std::make_shared<detail::Transfer>(pool_);
  t->easy = curl_easy_init();
  if (!t->easy) co_return std::unexpected(Error(ErrorKind::io, "could not create a curl handle"));
  CURL* e = t->easy;
  const auto& o = pool_->opts;
  t->head.url = url;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &detail::Pool::open_cb);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, pool_.get());
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &detail::Pool::close_cb);
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, pool_.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &detail::Transfer::header_cb);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &detail::Transfer::write_cb);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &detail::Transfer::xfer_cb);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
  // With a cap on streams a connection, a request opens its own connection
  // rather than wait for one still being set up, so they come up in parallel.
  curl_easy_setopt(e, CURLOPT_PIPEWAIT, o.max_streams_per_connection ? 0L : 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION,
                   o.http2 ? static_cast<long>(CURL_HTTP_VERSION_2TLS) : static_cast<long>(CURL_HTTP_VERSION_1_1));
  if (weight) curl_easy_setopt(e, CURLOPT_STREAM_WEIGHT, static_cast<long>(std::clamp(*weight, 1u, 256u)));
  if (fresh) curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  if (o.connect_timeout) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout->count()));
  if (!o.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, o.user_agent.c_str());
  // Every coding this libcurl decodes is offered (unless the options say
  // otherwise, below), and decoded as it arrives.
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  if (!pool_->ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, pool_->ca_file.c_str());
  if (!pool_->ca_dir.empty()) curl_easy_setopt(e, CURLOPT_CAPATH, pool_->ca_dir.c_str());
  if (!pool_->extra_certs.empty()) {
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &ssl_ctx_cb);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, pool_.get());
  }
  if (::net::detail::debug_enabled()) {
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &detail::Transfer::debug_cb);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, t.get());
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  }

  bool has_content_type = false;
  bool has_accept_encoding = false;
  for (const auto& h : headers) {
    if (!sendable(h))
      co_return std::unexpected(Error(ErrorKind::invalid_request, fmt::format("header {:?} cannot be sent", h.name)));
    if (iequals(h.name, "content-type")) has_content_type = true;
    if (iequals(h.name, "accept-encoding")) has_accept_encoding = true;
    if (h.sensitive) t->sensitive.push_back(h.name);
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    t->header_list = curl_slist_append(t->header_list, line.c_str());
  }
  // curl would add these by itself; we send only what the caller asked for.
  t->header_list = curl_slist_append(t->header_list, "Expect:");
  if (!has_content_type) t->header_list = curl_slist_append(t->header_list, "Content-Type:");
  // Replaces curl's offer; what arrives coded is still decoded.
  if (!o.ask_compression && !has_accept_encoding)
    t->header_list = curl_slist_append(t->header_list, "Accept-Encoding: identity");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);

  t->request_body = std::move(body);
  switch (method) {
    case Method::get: curl_easy_setopt(e, CURLOPT_HTTPGET, 1L); break;
    case Method::head:
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
      t->expects_body = false;
      break;
    default:
      if (source) {
        // Read on demand: curl asks for the next piece as the socket takes it.
        t->body_source = std::move(source);
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &detail::Transfer::read_cb);
        curl_easy_setopt(e, CURLOPT_READDATA, t.get());
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(t->body_source->size()));
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, std::string(method_name(method)).c_str());
        break;
      }
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->request_body.data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size()));
      if (method != Method::post) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, std::string(method_name(method)).c_str());
      break;
  }

  auto head = co_await async_head(t, asio::use_awaitable);
  if (!head) co_return std::unexpected(head.error());
  co_return Response(std::move(t), std::move(*head));
}

// The public operations are plain functions that move their arguments into the coroutine:
// g++ 12 mishandles a temporary passed straight to a coroutine's by-value parameter.
asio::awaitable<std::expected<Response, Error>> Client::send(Request request) { return send_impl(std::move(request)); }

asio::awaitable<std::expected<FullResponse, Error>> Client::fetch(Request request, std::size_t limit) {
  return fetch_impl(std::move(request), limit);
}

asio::awaitable<std::expected<Response, Error>> Client::send_impl(Request request) {
  const Redirects policy = request.redirects.value_or(pool_->opts.redirects);
  auto start = url::parse(request.url);
  if (!start) co_return std::unexpected(start.error());
  if (start->scheme != "http" && start->scheme != "https")
    co_return std::unexpected(Error(ErrorKind::invalid_url, fmt::format("unsupported scheme {:?}", start->scheme)));
  url::Url current = *start;
  Method method = request.method;
  std::string body = std::move(request.body);
  std::shared_ptr<BodySource> source = std::move(request.body_source);
  for (unsigned hop = 0;; ++hop) {
    // Credentials go to the starting origin only (scheme, host and port), so a hop to
    // another host or from https to http never carries them.
    Headers headers;
    const bool home = same_origin(current, *start);
    for (const auto& h : request.headers)
      if (home || !is_credential(h)) headers.push_back(h);
    if (auto refused = refuse_outside_loopback(current.host)) co_return std::unexpected(std::move(*refused));
    if (name_lookup_fails(current.host)) {
      const Error unresolved =
          unreached_error(ErrorKind::connect, Reach::name_lookup, pool_->opts.server_noun,
                          fmt::format("Couldn't resolve host name: Could not resolve host: {}", current.host));
      tell_request_end({pool_->opts.server_noun, &unresolved});
      co_return std::unexpected(unresolved);
    }
    std::string hop_body = body;
    auto r = co_await send_once(method, current.text, headers, std::move(hop_body), source, request.weight,
                                request.fresh_connection);
    if (!r) co_return std::move(r);
    const int status = r->status();
    const bool followable = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (policy == Redirects::manual || !followable) co_return std::move(r);
    auto location = r->head().header("location");
    if (!location) co_return std::move(r);
    if (hop >= pool_->opts.max_redirects)
      co_return std::unexpected(Error(ErrorKind::too_many_redirects, "too many redirects"));
    auto next = url::resolve(current, *location);
    if (!next) co_return std::unexpected(next.error());
    if (next->scheme != "http" && next->scheme != "https")
      co_return std::unexpected(
          Error(ErrorKind::invalid_url, fmt::format("redirect to unsupported scheme {:?}", next->scheme)));
    next->fragment.reset();
    if (status == 303 || ((status == 301 || status == 302) && method == Method::post)) {
      if (method != Method::head) method = Method::get;
      body.clear();
      source.reset();
    }
    r->cancel();
    // Drop the fragment from the text as well.
    if (auto hash = next->text.find('#'); hash != std::string::npos) next->text.resize(hash);
    current = std::move(*next);
  }
}

asio::awaitable<std::expected<FullResponse, Error>> Client::fetch_impl(Request request, std::size_t limit) {
  auto r = co_await send_impl(std::move(request));
  if (!r) co_return std::unexpected(r.error());
  auto body = co_await r->text(limit);
  if (!body) co_return std::unexpected(body.error());
  co_return FullResponse{r->head(), std::move(*body)};
}

}  // namespace net::http

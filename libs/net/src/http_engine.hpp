#pragma once
// The engine under the HTTP client, shared by its parts: a pool (one curl
// multi handle, its sockets and timer driven by Asio on a strand) and the
// transfers on it. Every curl call happens on that strand.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <curl/curl.h>
#include <openssl/x509.h>

#include "net/error.hpp"
#include "net/http.hpp"
#include "net/url.hpp"
#include "shutdown.hpp"

namespace asio = boost::asio;

namespace net::http::detail {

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

// A cancellation of the operation whose handler is parked fails its
// transfer, on the transfer's strand. any_completion_handler puts its own
// cancellation state on the slot; ours goes on its.
template <typename T>
void fail_when_cancelled(Waiter<T>& w, const std::shared_ptr<Transfer>& t) {
  auto slot = asio::get_associated_cancellation_slot(w.handler);
  if (!slot.is_connected()) return;
  slot.assign([w = std::weak_ptr<Transfer>(t)](asio::cancellation_type type) {
    if (type == asio::cancellation_type::none) return;
    if (auto t = w.lock())
      asio::post(t->pool->strand, [t] { t->fail(Error(ErrorKind::cancelled, "the request was cancelled")); });
  });
}

// Header lines.
std::string_view trim(std::string_view s);
bool sendable(const Header& h);
std::optional<std::string> undecodable_coding(const ResponseHead& head);
// The request's header lines on the transfer, and the ones curl would add by
// itself turned off; fails on a header that cannot be sent.
std::optional<Error> set_request_headers(Transfer& t, const Headers& headers, const ClientOptions& o);
// Which headers a redirect carries on.
bool same_origin(const url::Url& a, const url::Url& b);
bool is_credential(const Header& h);

// curl's global state, set up once for every pool.
void curl_global();

// TCP's own probes on a new connection.
void find_dead_peers(int fd, std::chrono::milliseconds idle, std::chrono::milliseconds unanswered);

// A failed transfer's error.
Error map_curl_error(CURLcode code, const char* detail, bool connected);
Reach reach_of(CURLcode code, std::string_view detail, long os_errno, bool connected);
std::optional<std::string> tls_advice(CURLcode code, long verified, const char* detail, std::string_view noun);

}  // namespace net::http::detail

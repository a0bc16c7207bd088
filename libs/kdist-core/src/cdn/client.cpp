#include "kdist-core/cdn/client.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <lzma.h>
#include <zstd.h>

#include "kdist-core/manifest/decompress.hpp"
#include "logging/logging.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/spawn.hpp"

namespace kdist_core::cdn {

using Bytes = std::vector<std::uint8_t>;

std::string encode_segment(std::string_view segment) {
  // "." and ".." would be taken as dot segments and move up the path.
  if (segment == "." || segment == "..") {
    std::string out;
    for (std::size_t i = 0; i < segment.size(); ++i) out += "%2E";
    return out;
  }
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (unsigned char c : segment) {
    const bool plain = std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '!' || c == '$' ||
                       c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' ||
                       c == '=' || c == ':' || c == '@';
    if (plain && c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::string chunk_path(std::string_view depot_id, const crypto::ContentHash& hash) {
  return fmt::format("/{}/{}/c/{}", "depot", encode_segment(depot_id), crypto::hash_text(hash));
}

std::string patch_path(std::string_view depot_id, const crypto::ContentHash& hash) {
  return fmt::format("/{}/{}/d/{}", "depot", encode_segment(depot_id), crypto::hash_text(hash));
}

std::uint64_t chunk_body_limit() { return ZSTD_compressBound(kMaxChunkPlain) + crypto::kTagLen; }

std::uint64_t delta_body_limit(const manifest::PatchEntry& entry) {
  // The largest object a delta of delta_size bytes can validly be stored as;
  // stored_size is honoured when the publisher says more.
  const std::uint64_t plain = std::min<std::uint64_t>(entry.delta_size, crypto::kMaxStoredLen);
  std::uint64_t bound = 0;
  if (entry.compression.kind == manifest::Compression::Kind::Xz) {
    bound = lzma_stream_buffer_bound(static_cast<std::size_t>(plain));
  } else {
    bound = ZSTD_compressBound(static_cast<std::size_t>(plain));
  }
  if (bound == 0 || ZSTD_isError(bound)) bound = crypto::kMaxStoredLen;
  const std::uint64_t limit = std::max(bound + crypto::kTagLen, entry.stored_size);
  return std::min(limit, crypto::kMaxStoredLen);
}

struct CdnClient::ServerWaits {
  std::mutex m;
  std::uint64_t sleeping = 0;
  ServerWait latest;

  // Counts one request sleeping out `wait` while it lives; the wait told is
  // the one that ends last.
  class Sleeping {
   public:
    Sleeping(std::shared_ptr<ServerWaits> waits, ServerWait wait) : w_(std::move(waits)) {
      const std::lock_guard lock(w_->m);
      if (w_->sleeping++ == 0 || wait.resume_at >= w_->latest.resume_at) w_->latest = wait;
    }
    ~Sleeping() {
      const std::lock_guard lock(w_->m);
      --w_->sleeping;
    }
    Sleeping(const Sleeping&) = delete;
    Sleeping& operator=(const Sleeping&) = delete;

   private:
    std::shared_ptr<ServerWaits> w_;
  };
};

std::optional<ServerWait> CdnClient::server_wait() const {
  const std::lock_guard lock(server_waits_->m);
  if (server_waits_->sleeping == 0) return std::nullopt;
  return server_waits_->latest;
}

CdnClient::CdnClient(runtime::Runtime& rt, net::http::Client http, std::string base_url,
                     std::uint32_t expected_chunk_size, std::string user_agent)
    : rt_(&rt),
      http_(std::move(http)),
      base_url_(std::move(base_url)),
      user_agent_(std::move(user_agent)),
      downloaded_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      retrying_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      server_waits_(std::make_shared<ServerWaits>()),
      expected_chunk_size_(expected_chunk_size),
      clock_(&runtime::SystemClock::instance()) {}

std::expected<CdnClient, DistError> CdnClient::create(runtime::Runtime& rt, std::string base_url,
                                                      std::uint32_t expected_chunk_size, std::string user_agent) {
  net::http::ClientOptions opts;
  opts.user_agent = user_agent;
  opts.connect_timeout = std::chrono::seconds(10);
  opts.stall_timeout = std::chrono::seconds(30);
  opts.total_timeout = std::nullopt;
  opts.max_idle_connections = 64;
  // Chunks and deltas are compressed already: a CDN compressing on the fly
  // would only spend time on them.
  opts.ask_compression = false;
  opts.server_noun = "CDN";
  // A far CDN: one connection's window and its losses bound all its
  // streams, so the requests in flight spread over several connections
  // (at most 32 at the limit's 64), each opened without waiting for another.
  opts.max_streams_per_connection = kStreamsPerConnection;
  auto http = net::http::Client::create(rt.executor(), std::move(opts));
  if (!http) return std::unexpected(DistError::network(http.error().message()));
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  return CdnClient(rt, std::move(*http), std::move(base_url), expected_chunk_size, std::move(user_agent));
}

CdnClient CdnClient::with_headers(Headers headers) && {
  headers_ = std::move(headers);
  return std::move(*this);
}

CdnClient CdnClient::with_rate_limiter(BandwidthLimiter limiter) && {
  limiter_.emplace(std::move(limiter));
  return std::move(*this);
}

CdnClient CdnClient::with_clock(runtime::Clock& clock) && {
  clock_ = &clock;
  return std::move(*this);
}

CdnClient CdnClient::with_retry(RetryPolicy policy) && {
  retry_ = policy;
  return std::move(*this);
}

CdnClient CdnClient::with_expected_chunk_size(std::uint32_t bytes) && {
  expected_chunk_size_ = bytes;
  return std::move(*this);
}

namespace {

// An answer to a HEAD has no body; a server that sends one anyway is cut off.
constexpr std::size_t kWarmAnswerLimit = std::size_t{64} * 1024;

// One HEAD of `url`: its connection then waits in the pool. Whether the
// server answered it (any status).
boost::asio::awaitable<bool> open_connection(net::http::Client http, std::string url) {
  net::http::Request req;
  req.method = net::http::Method::head;
  req.url = std::move(url);
  req.fresh_connection = true;
  auto fetching = http.fetch(std::move(req), kWarmAnswerLimit);
  auto answered = co_await std::move(fetching);
  co_return answered.has_value();
}

// `n` HEADs at once, each on a new connection of its own; those still going
// when this is dropped are cancelled. Whether every one was answered.
boost::asio::awaitable<bool> open_connections(boost::asio::any_io_executor executor, net::http::Client http,
                                              std::string url, std::size_t n) {
  auto ended = std::make_shared<runtime::Semaphore>(0);
  auto unanswered = std::make_shared<std::atomic<std::size_t>>(0);
  struct Tasks {
    std::vector<runtime::CancellableTask> all;
    Tasks() = default;
    Tasks(const Tasks&) = delete;
    Tasks& operator=(const Tasks&) = delete;
    // NOLINTNEXTLINE(bugprone-exception-escape): cancel only posts; out of memory ends the process
    ~Tasks() {
      for (const auto& t : all) t.cancel();
    }
  } tasks;
  tasks.all.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto one = [](net::http::Client h, std::string u,
                  std::shared_ptr<std::atomic<std::size_t>> missed) -> boost::asio::awaitable<void> {
      auto opening = open_connection(std::move(h), std::move(u));
      if (!co_await std::move(opening)) missed->fetch_add(1);
    }(http, url, unanswered);
    tasks.all.push_back(
        runtime::spawn_cancellable(executor, std::move(one), [ended](std::exception_ptr) { ended->add_permits(1); }));
  }
  if (n == 0) co_return true;
  auto all = ended->acquire(n);
  auto got = co_await std::move(all);
  got.forget();
  co_return unanswered->load() == 0;
}

}  // namespace

namespace {

// New connections in rounds, so that there are 1, 2, 4... up to
// `connections`: the next round only once the server answered all of the
// last, so no more are opened than the server has shown it takes (one that
// allows few refuses or cuts the surplus; then those opened go again, for
// the requests that need them), and none once requests of the update are
// under way or waiting.
boost::asio::awaitable<void> ramp_up(boost::asio::any_io_executor executor, net::http::Client http, std::string url,
                                     std::size_t connections, AdaptiveLimit limit) {
  for (std::size_t opened = 0; opened < connections;) {
    if (limit.available() < limit.current()) co_return;
    const std::size_t n = std::min(std::max<std::size_t>(opened, 1), connections - opened);
    auto opening = open_connections(executor, http, url, n);
    if (!co_await std::move(opening)) {
      // The server takes no more: the connections held idle here would be
      // those the manifests and the chunks then miss.
      http.close_idle_connections();
      co_return;
    }
    opened += n;
  }
}

}  // namespace

boost::asio::awaitable<void> CdnClient::warm_up(std::size_t connections) const {
  return ramp_up(rt_->executor(), http_, base_url_ + "/", connections, limit_);
}

namespace {

// Counted while it lives: a request waiting to try again, also when the wait
// is dropped (a pause).
class Retrying {
 public:
  explicit Retrying(std::atomic<std::uint64_t>& n) : n_(n) { n_.fetch_add(1, std::memory_order_relaxed); }
  ~Retrying() { n_.fetch_sub(1, std::memory_order_relaxed); }
  Retrying(const Retrying&) = delete;
  Retrying& operator=(const Retrying&) = delete;

 private:
  std::atomic<std::uint64_t>& n_;
};

// Whether a 206 answer carries the object from `offset` on ("bytes N-M/T").
bool continues_at(const net::http::ResponseHead& head, std::uint64_t offset) {
  const auto range = head.header("content-range");
  return range && range->starts_with(fmt::format("bytes {}-", offset));
}

}  // namespace

// How one try ended, when it did not end the call.
struct CdnClient::Failed {
  DistError error;
  bool retryable = false;
  std::optional<std::uint64_t> wait_secs{};  // the server's Retry-After
  std::uint16_t status = 0;
};

// A try's outcome, with the bytes received so far: kept for the next try
// when a body was cut short.
struct CdnClient::Tried {
  std::optional<Failed> failed;
  Bytes body;
};

// The body of a 2xx answer, appended to `body` (which holds what earlier
// tries received when this answer resumes them). Its bytes pay for the
// cap and count as downloaded as they arrive, also when the try then fails.
boost::asio::awaitable<CdnClient::Tried> CdnClient::receive(net::http::Response resp, Bytes body,
                                                            std::uint64_t body_limit) const {
  for (;;) {
    auto next = resp.next_chunk();
    auto piece = co_await std::move(next);
    if (!piece) co_return Tried{Failed{DistError::network(piece.error().message()), true}, std::move(body)};
    if (!*piece) co_return Tried{std::nullopt, std::move(body)};
    const std::string& data = **piece;
    if (data.size() > body_limit - body.size()) {
      co_return Tried{Failed{DistError::network(fmt::format("the body is larger than {} bytes", body_limit))},
                      std::move(body)};
    }
    if (limiter_) {
      auto pay = limiter_->consume(data.size());
      co_await std::move(pay);
    }
    downloaded_->fetch_add(data.size(), std::memory_order_relaxed);
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    body.insert(body.end(), p, p + data.size());
  }
}

// One GET of `url`. A try after a body cut short asks only for the rest: a
// blob's URL names its content, so the bytes already received stay good,
// and a link that keeps failing does not cost a whole chunk each time. A
// server that answers with the whole object instead starts the body over.
boost::asio::awaitable<CdnClient::Tried> CdnClient::try_once(std::string url, Bytes body, std::uint64_t body_limit,
                                                             std::optional<unsigned> weight) const {
  net::http::Request req;
  req.method = net::http::Method::get;
  req.url = url;
  req.weight = weight;
  // The block headers carry the CDN's access token: credentials, which a
  // redirect never takes to another origin or from https to http.
  for (const auto& [name, value] : headers_) req.headers.push_back({name, value, true});
  const std::uint64_t have = body.size();
  if (have > 0) req.headers.push_back({"Range", fmt::format("bytes={}-", have)});
  net::http::Client http = http_;
  const auto sent = std::chrono::steady_clock::now();
  auto send = http.send(std::move(req));
  auto resp = co_await std::move(send);
  if (!resp) co_return Tried{Failed{DistError::network(resp.error().message()), true}, std::move(body)};
  const int status = resp->status();
  if (status < 200 || status > 299) {
    const auto code = static_cast<std::uint16_t>(status);
    co_return Tried{Failed{DistError::CdnStatus{code, url}, net::http::retryable_status(code),
                           retry_after(resp->head().headers), code},
                    std::move(body)};
  }
  limit_.on_answered(std::chrono::steady_clock::now() - sent);
  const bool resumed = have > 0 && status == 206;
  if (resumed && !continues_at(resp->head(), have)) {
    body.clear();
    co_return Tried{
        Failed{DistError::network("the CDN answered with another part of the object than the one asked for"), true},
        std::move(body)};
  }
  if (!resumed) body.clear();
  const auto length = resp->head().content_length();
  if (length && *length > body_limit - body.size()) {
    co_return Tried{Failed{DistError::network(fmt::format("the body of {} bytes is larger than {} bytes",
                                                          body.size() + *length, body_limit))},
                    std::move(body)};
  }
  if (body.empty()) {
    const std::uint64_t hint = expected_chunk_size_;
    body.reserve(static_cast<std::size_t>(std::min({length.value_or(hint), 2 * hint, body_limit})));
  }
  auto receiving = receive(std::move(*resp), std::move(body), body_limit);
  co_return co_await std::move(receiving);
}

boost::asio::awaitable<std::expected<Bytes, DistError>> CdnClient::get_with_retry(
    std::string path, std::uint64_t body_limit, std::optional<unsigned> weight) const {
  auto acquire = limit_.acquire();
  runtime::Permit permit = co_await std::move(acquire);
  const std::string url = base_url_ + path;
  net::http::PatientRetries retries = retry_.request_retries();
  Bytes body;
  std::string last_failure;
  for (std::uint32_t tries = 1;; ++tries) {
    auto attempt = try_once(url, std::move(body), body_limit, weight);
    Tried tried = co_await std::move(attempt);
    body = std::move(tried.body);
    std::optional<Failed>& failed = tried.failed;
    if (!failed) {
      limit_.on_success();
      if (tries > 1) net::http::log_retry_success("kdist_core::cdn", url, tries, last_failure);
      co_return std::move(body);
    }
    if (!failed->retryable) co_return std::unexpected(std::move(failed->error));
    limit_.on_throttled();
    last_failure = failed->error.message();
    // The server's own wait takes no back-off step, but has a floor of its
    // own: "at once" from a server that is refusing is not taken literally.
    const auto next_wait = retries.next(failed->wait_secs);
    if (!next_wait) co_return std::unexpected(DistError::CdnRetriesExhausted{url, last_failure});
    const std::chrono::nanoseconds delay = *next_wait;
    LOG_DEBUG("kdist_core::cdn", "a CDN request failed; it is tried again after a wait",
              {{"url", url},
               {"tries", tries},
               {"error", last_failure},
               {"resume_from", body.size()},
               {"wait_ms", std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()}});
    const Retrying retrying(*retrying_);
    std::optional<ServerWaits::Sleeping> sleeping_out;
    if (failed->wait_secs) {
      const auto secs = std::chrono::ceil<std::chrono::seconds>(delay);
      sleeping_out.emplace(server_waits_, ServerWait{failed->status, static_cast<std::uint64_t>(secs.count()),
                                                     std::chrono::system_clock::now() + delay});
    }
    auto sleep = clock_->sleep_for(delay);
    co_await std::move(sleep);
  }
}

boost::asio::awaitable<std::expected<Bytes, DistError>> CdnClient::fetch_chunk(std::string depot_id,
                                                                               crypto::ContentHash chunk_hash,
                                                                               crypto::Key content_key,
                                                                               std::optional<unsigned> weight) const {
  auto get = get_with_retry(chunk_path(depot_id, chunk_hash), chunk_body_limit(), weight);
  auto body = co_await std::move(get);
  if (!body) co_return std::unexpected(std::move(body.error()));
  if (auto ok = crypto::decrypt_in_place(content_key, chunk_hash, *body); !ok) {
    co_return std::unexpected(std::move(ok.error()));
  }
  co_return std::move(*body);
}

boost::asio::awaitable<std::expected<Bytes, DistError>> CdnClient::fetch_delta(std::string depot_id,
                                                                               manifest::PatchEntry entry,
                                                                               crypto::Key patch_kek) const {
  const crypto::ContentHash hash = entry.delta_hash.digest();
  const crypto::Key key = crypto::content_key(patch_kek, hash);
  auto get = get_with_retry(patch_path(depot_id, hash), delta_body_limit(entry));
  auto body = co_await std::move(get);
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto work = [key, hash, entry, stored = std::move(*body)]() mutable -> std::expected<Bytes, DistError> {
    if (auto ok = crypto::decrypt_in_place(key, hash, stored); !ok) return std::unexpected(ok.error());
    auto plain = manifest::decompress(entry.compression, stored, entry.delta_size);
    Bytes().swap(stored);
    if (!plain) return std::unexpected(plain.error());
    const auto got = crypto::hash_blob(*plain);
    if (got != hash) {
      return std::unexpected(DistError::ChunkHashMismatch{crypto::hash_text(hash), crypto::hash_text(got)});
    }
    return std::move(*plain);
  };
  try {
    auto job = rt_->blocking(std::move(work));
    co_return co_await std::move(job);
  } catch (const runtime::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    co_return std::unexpected(
        DistError::io(std::make_error_code(std::errc::io_error), fmt::format("blocking job failed: {}", e.what())));
  }
}

}  // namespace kdist_core::cdn

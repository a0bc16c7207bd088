#pragma once
// The installer's client of the content delivery network: one per update,
// shared by every file and chunk task of it.
//
//   auto cdn = CdnClient::create(rt, manifest.block_endpoint, chunk_size, std::string(kUserAgent));
//   auto client = std::move(*cdn).with_headers(headers).with_rate_limiter(limiter);
//   auto body = co_await client.get_with_retry(chunk_path(depot, hash), chunk_body_limit());
//
// Copies share the connection pool, the concurrency limit and the downloaded
// byte counter.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "kdist-core/cdn/concurrency.hpp"
#include "kdist-core/cdn/rate_limiter.hpp"
#include "kdist-core/cdn/retry_policy.hpp"
#include "kdist-core/crypto.hpp"
#include "kdist-core/error.hpp"
#include "kdist-core/manifest/records.hpp"
#include "net/http.hpp"
#include "net/retry.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace kdist_core::cdn {

inline constexpr std::string_view kUserAgent = "orvane-launcher/0.6.37";
// The chunk size assumed when no depot manifest tells it.
inline constexpr std::uint32_t kDefaultChunkSize = 4'194'304;
// A chunk's plaintext is never larger than this.
inline constexpr std::uint64_t kMaxChunkPlain = 8'388'608;

// "/depot/{depot}/c/{hash}" and "/depot/{depot}/d/{hash}". The depot id is
// percent-encoded as one path segment; plain ids come out unchanged.
std::string chunk_path(std::string_view depot_id, const crypto::ContentHash& hash);
std::string patch_path(std::string_view depot_id, const crypto::ContentHash& hash);
std::string encode_segment(std::string_view segment);

// The retry rules every retrying client shares.
using net::http::parse_retry_after;
using net::http::retry_after;

// The largest stored (encrypted) object of each kind; a longer body fails the
// attempt before it is all received.
std::uint64_t chunk_body_limit();
std::uint64_t delta_body_limit(const manifest::PatchEntry& entry);

using net::http::Backoff;

// CDN requests one HTTP/2 connection carries at once; more go on another.
// Two: measured against a CDN 100 ms away, with and without loss, that is
// faster than four (one connection's losses stall fewer requests) and than
// one (fewer connections to open and warm up).
inline constexpr unsigned kStreamsPerConnection = 2;

// A wait the CDN asked for (Retry-After on a 429 or 5xx) that requests are
// sleeping out: the CDN answered, and said when to come back.
struct ServerWait {
  std::uint16_t status = 0;
  std::uint64_t seconds = 0;
  std::chrono::system_clock::time_point resume_at{};
};

class CdnClient {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  // Network when the HTTP client cannot be built. Trailing "/" are dropped
  // from the base URL. The runtime gives the executor and the blocking pool.
  static std::expected<CdnClient, DistError> create(runtime::Runtime& rt, std::string base_url,
                                                    std::uint32_t expected_chunk_size, std::string user_agent);

  // Replaces the headers sent with every request, in list order.
  CdnClient with_headers(Headers headers) &&;
  CdnClient with_rate_limiter(BandwidthLimiter limiter) &&;
  // Where back-off and Retry-After waits take their time (tests inject one).
  CdnClient with_clock(runtime::Clock& clock) &&;
  // How often and how patiently each object is asked for.
  CdnClient with_retry(RetryPolicy policy) &&;
  // The chunk size bodies are sized for, once the depot manifest tells it
  // (a client built before it arrives, to warm up, starts from the default).
  CdnClient with_expected_chunk_size(std::uint32_t bytes) &&;

  const std::string& base_url() const { return base_url_; }
  const Headers& headers() const { return headers_; }
  const std::string& user_agent() const { return user_agent_; }
  std::uint32_t expected_chunk_size() const { return expected_chunk_size_; }
  const RetryPolicy& retry_policy() const { return retry_; }
  const AdaptiveLimit& concurrency() const { return limit_; }
  const std::optional<BandwidthLimiter>& rate_limiter() const { return limiter_; }
  runtime::Runtime& runtime() const { return *rt_; }
  // Every body byte received, failed attempts included.
  std::uint64_t downloaded_bytes() const { return downloaded_->load(std::memory_order_relaxed); }
  // Requests under way (their permits held), and how many of them are
  // waiting to try again after a failure: what the page tells of a stall.
  std::uint64_t requests_in_flight() const {
    const std::uint64_t permits = limit_.current();
    const std::uint64_t free = limit_.available();
    return permits > free ? permits - free : 0;
  }
  std::uint64_t requests_retrying() const { return retrying_->load(std::memory_order_relaxed); }
  // The latest wait the CDN asked for, while any request sleeps one out.
  std::optional<ServerWait> server_wait() const;

  // GET of base URL + path under one concurrency permit, with the policy's
  // retries: transport errors, 429 and 5xx back off (or wait Retry-After)
  // and try again; other statuses fail at once as CdnStatus. Exhausted
  // back-off is CdnRetriesExhausted with the last error's text. A body over
  // `body_limit` fails at once as Network. `weight` is the request's HTTP/2
  // stream weight, every try's (none: the default, 16).
  boost::asio::awaitable<std::expected<std::vector<std::uint8_t>, DistError>> get_with_retry(
      std::string path, std::uint64_t body_limit, std::optional<unsigned> weight = std::nullopt) const;

  // Connections worth opening ahead: those the limit's first two rounds of
  // requests fill (it starts at kInitial and, answered, triples).
  static constexpr std::size_t kWarmConnections = AdaptiveLimit::kInitial * 3 / kStreamsPerConnection;

  // Opens `connections` connections to the CDN ahead of its first requests,
  // one HEAD of the base URL each (its answer, whatever its status, is
  // dropped), so that the first chunks do not each wait out a TCP and TLS
  // handshake: two round trips apiece from a far CDN. Meant to run while the
  // depot manifests load. Ends once every one is answered or has failed; a
  // failure is left to the chunks' own requests and their retries. No block
  // header is sent: nothing is asked for. They open in rounds (1, 2, 4...
  // in all), each only once the server answered the last and while no
  // request of the update is under way, so a CDN that allows few
  // connections keeps them for the manifests and the chunks.
  boost::asio::awaitable<void> warm_up(std::size_t connections) const;

  // The decrypted chunk, still compressed; `weight` as for get_with_retry.
  boost::asio::awaitable<std::expected<std::vector<std::uint8_t>, DistError>> fetch_chunk(
      std::string depot_id, crypto::ContentHash chunk_hash, crypto::Key content_key,
      std::optional<unsigned> weight = std::nullopt) const;

  // The decrypted, decompressed and hash-checked delta of a patch; the work
  // after the download runs on the blocking pool.
  boost::asio::awaitable<std::expected<std::vector<std::uint8_t>, DistError>> fetch_delta(std::string depot_id,
                                                                                          manifest::PatchEntry entry,
                                                                                          crypto::Key patch_kek) const;

 private:
  CdnClient(runtime::Runtime& rt, net::http::Client http, std::string base_url, std::uint32_t expected_chunk_size,
            std::string user_agent);

  struct Failed;
  struct Tried;
  boost::asio::awaitable<Tried> try_once(std::string url, std::vector<std::uint8_t> body, std::uint64_t body_limit,
                                         std::optional<unsigned> weight) const;
  boost::asio::awaitable<Tried> receive(net::http::Response resp, std::vector<std::uint8_t> body,
                                        std::uint64_t body_limit) const;

  runtime::Runtime* rt_;
  net::http::Client http_;
  std::string base_url_;
  Headers headers_;
  std::string user_agent_;
  RetryPolicy retry_;
  std::shared_ptr<std::atomic<std::uint64_t>> downloaded_;
  std::shared_ptr<std::atomic<std::uint64_t>> retrying_;
  struct ServerWaits;
  std::shared_ptr<ServerWaits> server_waits_;
  AdaptiveLimit limit_;
  std::optional<BandwidthLimiter> limiter_;
  std::uint32_t expected_chunk_size_;
  runtime::Clock* clock_;
};

}  // namespace kdist_core::cdn

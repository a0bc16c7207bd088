#include "update/manifests.hpp"

#include <chrono>
#include <optional>
#include <span>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "api/operations.hpp"
#include "core/connectivity.hpp"
#include "kdist-core/cdn/client.hpp"
#include "kdist-core/cdn/rate_limiter.hpp"
#include "kdist-core/manifest/decode.hpp"
#include "logging/logging.hpp"
#include "net/retry.hpp"
#include "net/status.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace orvane::update {

namespace kc = kdist_core;
namespace crypto = kdist_core::crypto;

namespace {

// The largest depot or patch manifest read: far beyond the file and chunk
// lists of any game, and short of what a body without end would fill.
constexpr std::size_t manifest_body_limit = 256uz << 20;

// Why a manifest could not be fetched: the status when the CDN answered one,
// and the failure as text; or the user paused the job.
struct FetchFailure {
  std::optional<int> status;
  std::string text;
  bool paused = false;
};
using Body = std::expected<std::string, FetchFailure>;

// One try, and whether another may go better (and after how long the server
// asked for), with the failure in words for the wait before it.
struct Try {
  Body body;
  bool retryable = false;
  std::optional<std::uint64_t> retry_after;
  std::string words;
  // The server's name did not resolve (a machine joining a network often
  // resolves late).
  bool name_unresolved = false;
  // The server was not reached at all (its name, or no connection).
  bool unreached = false;
};

Try transport_failure(const net::Error& error, std::string_view noun) {
  return Try{std::unexpected(FetchFailure{std::nullopt, error.message()}),
             net::http::retryable_error(error),
             std::nullopt,
             net::http::failure_words(error, noun),
             error.reach() == net::Reach::name_lookup,
             error.reach() != net::Reach::reached};
}

// The whole body, each piece paid for under the cap first.
boost::asio::awaitable<std::expected<std::string, net::Error>> capped_body(
    net::http::Response response, std::shared_ptr<kc::cdn::BandwidthLimiter> limiter) {
  std::string body;
  for (;;) {
    auto next = response.next_chunk();
    auto piece = co_await std::move(next);
    if (!piece) co_return std::unexpected(std::move(piece.error()));
    if (!*piece) co_return body;
    if (body.size() + (*piece)->size() > manifest_body_limit) {
      co_return std::unexpected(
          net::Error(net::ErrorKind::io, fmt::format("the body is larger than {} bytes", manifest_body_limit)));
    }
    auto pay = limiter->consume((*piece)->size());
    co_await std::move(pay);
    body += **piece;
  }
}

boost::asio::awaitable<Try> get_once(net::http::Client http, std::string url,
                                     std::shared_ptr<kc::cdn::BandwidthLimiter> limiter) {
  const std::string noun = http.options().server_noun;
  net::http::Request req;
  req.url = url;
  auto sending = http.send(std::move(req));
  auto sent = co_await std::move(sending);
  if (!sent) co_return transport_failure(sent.error(), noun);
  net::http::Response response = std::move(*sent);
  const int status = response.status();
  if (status < 200 || status > 299) {
    std::string text = fmt::format("GET {} returned {}", url, api::status_text(status));
    std::string words = text;
    co_return Try{std::unexpected(FetchFailure{status, std::move(text)}), net::http::retryable_status(status),
                  net::http::retry_after(response.head().headers), std::move(words)};
  }
  std::expected<std::string, net::Error> text;
  if (limiter) {
    auto reading = capped_body(std::move(response), std::move(limiter));
    text = co_await std::move(reading);
  } else {
    auto reading = response.text(manifest_body_limit);
    text = co_await std::move(reading);
  }
  if (!text) co_return transport_failure(text.error(), noun);
  co_return Try{std::move(*text), false, std::nullopt, {}};
}

// A presigned manifest URL, tried again as chunks are after a 5xx, a 429, a
// cut transfer or a server not reached at all (waiting the back-off or the
// server's Retry-After) within the policy's retries: the body of a 2xx
// reply, or the last failure. Each wait is logged in words. Each Retry-After
// uses a retry and is capped short, as for a fetch nothing cancels. A name
// that does not resolve is waited for as long as a chunk waits for it: the
// policy's retries once for each of a chunk's attempts. With a pause switch,
// a CDN not reached while the launcher is offline is waited for in more
// such rounds, until it is reached or the user pauses (which the caller
// races this against).
boost::asio::awaitable<Body> get_with_retries(ManifestClient client, std::string url) {
  net::http::BoundedRetries retries = client.retry.uncancellable_retries();
  std::uint32_t rounds_left = client.retry.chunk_attempts > 0 ? client.retry.chunk_attempts - 1 : 0;
  std::string last_failure;
  for (std::uint32_t tries = 1;; ++tries) {
    auto trying = get_once(client.http, url, client.limiter);
    Try attempt = co_await std::move(trying);
    if (attempt.body && tries > 1) net::http::log_retry_success(log_target, url, tries, last_failure);
    if (attempt.body || !attempt.retryable) co_return std::move(attempt.body);
    last_failure = attempt.body.error().text;
    auto wait = retries.next(attempt.retry_after);
    const bool another_round = attempt.name_unresolved && rounds_left > 0;
    if (!wait && (another_round || (client.pause && attempt.unreached && core::reported_offline()))) {
      if (another_round) --rounds_left;
      retries = client.retry.uncancellable_retries();
      wait = retries.next(std::nullopt);
    }
    if (!wait) co_return std::move(attempt.body);
    const std::string shown = url.substr(0, url.find('?'));
    LOG_WARN(log_target, "update: manifest not fetched; trying again",
             {{"url", shown}, {"notice", net::http::retry_notice(attempt.words, *wait)}, {"error", last_failure}});
    auto sleeping = client.clock->sleep_for(*wait);
    co_await std::move(sleeping);
  }
}

Body paused() {
  return std::unexpected(FetchFailure{std::nullopt, kc::DistError(kc::DistError::Paused{}).message(), true});
}

// The fetch above, ended at once (its request or its wait dropped) when the
// job it belongs to is paused.
boost::asio::awaitable<Body> get_body(ManifestClient client, std::string url) {
  using namespace boost::asio::experimental::awaitable_operators;
  if (!client.pause) {
    auto fetching = get_with_retries(std::move(client), std::move(url));
    co_return co_await std::move(fetching);
  }
  const kc::update::PauseFlag pause = *client.pause;
  if (pause.is_paused()) co_return paused();
  auto pausing = pause.wait_paused();
  auto fetching = get_with_retries(std::move(client), std::move(url));
  auto race = runtime::on_own_strand(std::move(pausing) || std::move(fetching));
  auto won = co_await std::move(race);
  if (won.index() == 0) co_return paused();
  co_return std::move(std::get<1>(won));
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

boost::asio::awaitable<std::expected<kc::VersionManifest, api::ApiError>> fetch_version_manifest(api::ApiClient client,
                                                                                                 std::string game_id,
                                                                                                 std::string branch,
                                                                                                 bool fresh) {
  const std::string_view label = api::labels::manifest;
  net::http::Headers headers{{"cache-control", fresh ? "no-cache" : "max-age=900"}};
  auto fetching = client.get_text(std::string(label), api::manifest_path(game_id, branch), std::move(headers));
  auto body = co_await std::move(fetching);
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto manifest = kc::manifest::read_version_manifest(*body);
  if (!manifest) co_return std::unexpected(api::ApiClient::decode_error(label, manifest.error().message()));
  co_return std::move(*manifest);
}

std::expected<ManifestClient, ErrorChain> manifest_http_client(boost::asio::any_io_executor executor,
                                                               runtime::Clock& clock, kc::cdn::RetryPolicy retry) {
  net::http::ClientOptions options;
  options.user_agent = std::string(kc::cdn::kUserAgent);
  options.connect_timeout = std::chrono::seconds(10);
  options.total_timeout = std::chrono::seconds(60);
  options.server_noun = "CDN";
  auto http = net::http::Client::create(std::move(executor), std::move(options));
  if (!http) return std::unexpected(ErrorChain("build manifest http client", http.error().message()));
  return ManifestClient{std::move(*http), &clock, retry};
}

std::expected<crypto::Key, ErrorChain> decode_depot_kek(const kc::DepotEntry& entry) {
  if (!entry.kek) return std::unexpected(ErrorChain(fmt::format("depot {}: API did not return KEK", entry.depot_id)));
  auto bytes = crypto::decode_base64url(*entry.kek);
  if (!bytes) {
    return std::unexpected(
        ErrorChain(fmt::format("decode base64url KEK for depot {}", entry.depot_id), std::move(bytes.error())));
  }
  crypto::Key key{};
  if (bytes->size() != key.size()) {
    return std::unexpected(
        ErrorChain(fmt::format("depot {}: KEK is {} bytes, expected 32", entry.depot_id, bytes->size())));
  }
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

boost::asio::awaitable<std::expected<kc::manifest::DepotManifest, ErrorChain>> load_depot(ManifestClient http,
                                                                                          kc::DepotEntry entry,
                                                                                          crypto::Key kek) {
  if (!entry.manifest_url) {
    co_return std::unexpected(ErrorChain(fmt::format("depot {}: API did not return manifest_url", entry.depot_id)));
  }
  auto fetching = get_body(http, *entry.manifest_url);
  Body body = co_await std::move(fetching);
  if (!body) {
    co_return std::unexpected(
        ErrorChain(fmt::format("fetch encrypted manifest for depot {}", entry.depot_id), std::move(body.error().text)));
  }
  auto manifest =
      kc::manifest::decode_depot_manifest(crypto::manifest_kek(kek), entry.manifest_hash.digest(), bytes_of(*body));
  if (!manifest) {
    co_return std::unexpected(
        ErrorChain(fmt::format("decrypt depot manifest for {}: {}", entry.depot_id, manifest.error().debug())));
  }
  co_return std::move(*manifest);
}

boost::asio::awaitable<std::expected<kc::manifest::PatchManifest, kc::DistError>> load_patch_manifest(
    ManifestClient http, kc::DepotEntry entry, crypto::Key kek) {
  auto load = [&]() -> boost::asio::awaitable<std::expected<kc::manifest::PatchManifest, kc::DistError>> {
    if (!entry.patch_url) co_return std::unexpected(kc::DistError::MissingPatchUrl{entry.depot_id});
    auto fetching = get_body(http, *entry.patch_url);
    Body body = co_await std::move(fetching);
    if (!body) {
      if (body.error().paused) co_return std::unexpected(kc::DistError::Paused{});
      if (body.error().status) {
        co_return std::unexpected(
            kc::DistError::CdnStatus{static_cast<std::uint16_t>(*body.error().status), *entry.patch_url});
      }
      co_return std::unexpected(kc::DistError::network(std::move(body.error().text)));
    }
    co_return kc::manifest::decode_patch_manifest(crypto::patch_kek(kek), entry.patch_hash->digest(), bytes_of(*body));
  };
  auto loading = load();
  auto patch = co_await std::move(loading);
  if (patch) {
    LOG_INFO(log_target, "update: patch manifest loaded",
             {{"depot_id", entry.depot_id}, {"patches", patch->patches.size()}});
  } else if (patch.error().kind() != kc::DistError::Kind::Paused) {
    const std::string error = patch.error().message();
    LOG_WARN(log_target, "update: patch manifest unavailable, downloading chunks",
             {{"depot_id", entry.depot_id}, {"error", error}});
  }
  co_return patch;
}

boost::asio::awaitable<std::expected<std::vector<DecodedDepot>, ErrorChain>> load_platform_depots(
    ManifestClient http, kc::VersionManifest manifest) {
  std::vector<DecodedDepot> out;
  for (const kc::DepotEntry& entry : manifest.depots) {
    if (!entry.applies_to(this_platform)) continue;
    auto kek = decode_depot_kek(entry);
    if (!kek) co_return std::unexpected(std::move(kek.error()));
    auto loading = load_depot(http, entry, *kek);
    auto depot = co_await std::move(loading);
    if (!depot) co_return std::unexpected(std::move(depot.error()));
    DecodedDepot d{entry, *kek, std::move(*depot), std::nullopt, crypto::patch_kek(*kek)};
    if (entry.patch_hash) {
      auto patching = load_patch_manifest(http, entry, *kek);
      auto patch = co_await std::move(patching);
      if (patch) {
        d.patch = std::move(*patch);
      } else if (patch.error().kind() == kc::DistError::Kind::Paused) {
        co_return std::unexpected(
            ErrorChain(fmt::format("fetch patch manifest for depot {}", entry.depot_id), patch.error().message()));
      }
    }
    out.push_back(std::move(d));
  }
  if (out.empty()) {
    co_return std::unexpected(
        ErrorChain(fmt::format("no depots applied to this platform ({})", kc::manifest::display_name(this_platform))));
  }
  co_return out;
}

std::vector<kc::update::DepotWork> depot_chunk_keys(std::vector<DecodedDepot> depots) {
  std::vector<kc::update::DepotWork> out;
  out.reserve(depots.size());
  for (DecodedDepot& d : depots) {
    kc::update::DepotWork w;
    w.depot_id = d.entry.depot_id;
    w.manifest = std::move(d.manifest);
    w.chunk_kek = crypto::chunk_kek(d.kek);
    if (d.patch) {
      w.patch_manifest = std::move(d.patch);
      w.patch_kek = d.patch_key;
    }
    out.push_back(std::move(w));
  }
  return out;
}

}  // namespace orvane::update

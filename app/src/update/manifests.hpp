#pragma once
// The manifests of one offered version: the version manifest from the
// service, and per depot of this platform its key-encryption key and its
// decrypted depot and patch manifests from the CDN. The update check and the
// update job both load them through these steps; they differ only in what
// they do with a failure.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "api/client.hpp"
#include "api/error.hpp"
#include "kdist-core/cdn/retry_policy.hpp"
#include "kdist-core/crypto.hpp"
#include "kdist-core/error.hpp"
#include "kdist-core/manifest/records.hpp"
#include "kdist-core/manifest/version.hpp"
#include "kdist-core/update/pause_flag.hpp"
#include "kdist-core/update/updater.hpp"
#include "net/http.hpp"
#include "orvane-launcher-core/error_chain.hpp"

namespace runtime {
class Clock;
}

namespace kdist_core::cdn {
class BandwidthLimiter;
}

namespace orvane::update {

using orvane_launcher_core::ErrorChain;

inline constexpr std::string_view log_target = "orvane_launcher::update";
// The launcher installs the Windows build (the service's view of this client).
inline constexpr kdist_core::Platform this_platform = kdist_core::Platform::Windows;

// One depot of this platform, loaded for an estimate or an install.
struct DecodedDepot {
  kdist_core::DepotEntry entry;
  kdist_core::crypto::Key kek{};
  kdist_core::manifest::DepotManifest manifest;
  std::optional<kdist_core::manifest::PatchManifest> patch;
  kdist_core::crypto::Key patch_key{};  // the patch KEK of `kek`
};

// GET {base}/v1/client/manifest/{game}?branch={branch}, one attempt, with
// "cache-control: no-cache" when fresh and "max-age=900" otherwise.
boost::asio::awaitable<std::expected<kdist_core::VersionManifest, api::ApiError>> fetch_version_manifest(
    api::ApiClient client, std::string game_id, std::string branch, bool fresh);

// What depot and patch manifests are fetched with: an HTTP client with the
// launcher's user agent, 10 s to connect and 60 s for a whole request, the
// clock its retries wait on and the CDN's retry policy.
struct ManifestClient {
  net::http::Client http;
  runtime::Clock* clock = nullptr;
  kdist_core::cdn::RetryPolicy retry;
  // The download cap the chunks wait on: a manifest's bytes come from the
  // CDN too, and pay for themselves the same way. None: no cap.
  std::shared_ptr<kdist_core::cdn::BandwidthLimiter> limiter{};
  // The job's pause switch, when a user can stop the fetch: pausing ends it
  // at once, and while the launcher is offline a CDN not reached at all is
  // waited for past the retries, until it is reached or the user pauses.
  // None: nothing stops the fetch, so it gives up after its retries.
  std::optional<kdist_core::update::PauseFlag> pause{};
};
std::expected<ManifestClient, ErrorChain> manifest_http_client(boost::asio::any_io_executor executor,
                                                               runtime::Clock& clock,
                                                               kdist_core::cdn::RetryPolicy retry = {});

// The entry's KEK: unpadded base64url of exactly 32 bytes.
std::expected<kdist_core::crypto::Key, ErrorChain> decode_depot_kek(const kdist_core::DepotEntry& entry);

// Fetches the entry's encrypted depot manifest (a 5xx, a 429, a cut
// transfer and a CDN not reached at all, its name not looked up or its
// connection refused, unanswered or stalled in the handshake, tried again
// within the retry policy's retries, as chunks are, and longer while offline
// with a pause switch; another status is not) and decrypts it under the KEK.
// A failed fetch keeps its cause, in words for a CDN not reached, beneath
// "fetch encrypted manifest for depot {}"; a paused one is "operation
// paused" there.
boost::asio::awaitable<std::expected<kdist_core::manifest::DepotManifest, ErrorChain>> load_depot(
    ManifestClient http, kdist_core::DepotEntry entry, kdist_core::crypto::Key kek);

// The same for the patch manifest of an entry with a patch hash; logs the
// outcome (a failure means the depot goes on without patches; a pause is
// `Paused`).
boost::asio::awaitable<std::expected<kdist_core::manifest::PatchManifest, kdist_core::DistError>> load_patch_manifest(
    ManifestClient http, kdist_core::DepotEntry entry, kdist_core::crypto::Key kek);

// Every depot of this platform in manifest order: KEK, depot manifest and,
// where offered and loadable, patch manifest. The first KEK or depot-manifest
// failure, or a pause, ends the loop; no depot at all is "no depots applied
// to this platform (Windows)".
boost::asio::awaitable<std::expected<std::vector<DecodedDepot>, ErrorChain>> load_platform_depots(
    ManifestClient http, kdist_core::VersionManifest manifest);

// The installer's records of the depots: their manifests with the chunk key
// of each KEK, and the patch key when a patch manifest is there.
std::vector<kdist_core::update::DepotWork> depot_chunk_keys(std::vector<DecodedDepot> depots);

}  // namespace orvane::update

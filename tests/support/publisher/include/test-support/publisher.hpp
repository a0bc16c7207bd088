#pragma once
// Publishing a game for tests as the service and its CDN would: files cut
// into chunks under a depot's chunk key, depot and patch manifests in their
// CBOR form sealed under the depot's manifest and patch keys and stored on
// a CDN store (the loopback CDN, or a folder a real web server serves), and
// the version manifest served by the loopback service.
//
//   auto d = test_support::make_depot("d1", 1024, 1);
//   d.add(cdn, "bin/game.exe", bytes);
//   auto vm = test_support::version_manifest("g", "main", "1.0.0", {d.publish(cdn)}, cdn.base_url());
//   test_support::serve_version_manifest(svc, vm);

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kdist-core/crypto.hpp"
#include "kdist-core/manifest/records.hpp"
#include "kdist-core/manifest/version.hpp"
#include "kdist-core/update/updater.hpp"
#include "test-support/cdn_store.hpp"
#include "test-support/fake_cdn.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/seal.hpp"

namespace test_support {

struct Depot {
  std::string id;
  kdist_core::crypto::Key kek{};  // the depot KEK; every role's key derives from it
  kdist_core::manifest::DepotManifest manifest;
  std::uint64_t stored_bytes = 0;  // of every chunk served so far

  kdist_core::crypto::Key chunk_key() const;
  kdist_core::crypto::Key manifest_key() const;
  kdist_core::crypto::Key patch_key() const;

  // Adds a file and serves its chunks; returns its entry for tweaking.
  kdist_core::manifest::FileEntry& add(CdnStore& cdn, const std::string& path, const Bytes& content);
  // The installer's record of the depot: its manifest and its chunk key.
  kdist_core::update::DepotWork work() const;

  // Stores the sealed depot manifest on the CDN at "/manifests/{id}/{hash}"
  // and gives the version manifest's entry for it: the KEK as unpadded
  // base64url, the manifest's URL and hash, the file sizes as the install
  // size and the stored chunks as the download size.
  kdist_core::DepotEntry publish(CdnStore& cdn) const;
  // The same for a patch manifest; fills the entry's patch hash and URL.
  void publish_patch(CdnStore& cdn, const kdist_core::manifest::PatchManifest& patch,
                     kdist_core::DepotEntry& entry) const;
};

Depot make_depot(std::string id, std::uint32_t chunk_size, std::uint8_t seed);

// The manifests' plaintexts as the publisher encodes them.
Bytes depot_manifest_cbor(const kdist_core::manifest::DepotManifest& manifest);
Bytes patch_manifest_cbor(const kdist_core::manifest::PatchManifest& manifest);

std::string base64url(std::span<const std::uint8_t> bytes);

// A version manifest of these depots, chunks fetched from `block_endpoint`.
kdist_core::VersionManifest version_manifest(std::string game_id, std::string branch, std::string version,
                                             std::vector<kdist_core::DepotEntry> depots, std::string block_endpoint);
std::string version_manifest_json(const kdist_core::VersionManifest& manifest);
// Answers every GET /v1/client/manifest/{any id} with the manifest (a later
// call replaces it).
void serve_version_manifest(FakeService& service, const kdist_core::VersionManifest& manifest);

}  // namespace test_support

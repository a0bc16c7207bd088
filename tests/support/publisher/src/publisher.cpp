/*
 * Turns file content into the objects a depot needs on a CDN store and into the version manifest
 * that points at them. Depot::add() cuts and stores chunks and collects file entries; publish()
 * encodes, seals and stores the depot manifest and returns an entry for version_manifest().
 * Changes to file entries must come before publish(), which fixes the stored bytes and their hash.
 * publish_patch() completes the same entry, so a version manifest that already copied it needs the
 * new one.
 */
#include "test-support/publisher.hpp"

#include <algorithm>
#include <stdexcept>

#include "kdist-core/manifest/json.hpp"
#include "kdist-core/manifest/platform.hpp"
#include "records/records.hpp"
#include "test-support/cbor_encoder.hpp"

namespace test_support {

namespace kc = kdist_core;
namespace crypto = kdist_core::crypto;
namespace manifest = kdist_core::manifest;

namespace {

void write_file(test_cbor::Encoder& e, const manifest::FileEntry& f) {
  // The count is written ahead of the keys, so it must match the optional ones below: five fixed
  // keys, plus permissions when set and user_modifiable when true. An executable script that users
  // may not change has six.
  const std::uint64_t entries = 5 + (f.permissions ? 1 : 0) + (f.user_modifiable ? 1 : 0);
  e.map(entries).text("path").text(f.path).text("root_hash").hash(f.root_hash).text("size").uint(f.size);
  e.text("platforms").array(f.platforms.size());
  for (auto p : f.platforms) e.text(manifest::wire_name(p));
  e.text("chunks").array(f.chunks.size());
  for (const auto& c : f.chunks) e.hash(c);
  if (f.permissions) {
    const auto& p = *f.permissions;
    e.text("permissions").map((p.executable ? 1 : 0) + (p.readonly ? 1 : 0));
    if (p.executable) e.text("executable").boolean(*p.executable);
    if (p.readonly) e.text("readonly").boolean(*p.readonly);
  }
  if (f.user_modifiable) e.text("user_modifiable").boolean(true);
}

std::uint64_t algorithm_code(const manifest::PatchAlgorithm& a) {
  switch (a.kind) {
    case manifest::PatchAlgorithm::Kind::Rsync: return 1;
    case manifest::PatchAlgorithm::Kind::Bsdiff: return 2;
    case manifest::PatchAlgorithm::Kind::Zucchini: return 3;
    case manifest::PatchAlgorithm::Kind::Unknown: return a.code;
  }
  return a.code;
}

std::uint64_t compression_code(const manifest::Compression& c) {
  switch (c.kind) {
    case manifest::Compression::Kind::Zstd: return 1;
    case manifest::Compression::Kind::Xz: return 2;
    case manifest::Compression::Kind::Unknown: return c.code;
  }
  return c.code;
}

// Seals a manifest plaintext under `key` (the role KEK itself), stores it and
// gives its URL and hash.
std::pair<std::string, kc::Multihash> store_manifest(CdnStore& cdn, const std::string& depot, const crypto::Key& key,
                                                     const Bytes& plain) {
  // The hash is of the plaintext and serves as name, nonce source and the value in the entry, so
  // the same manifest lands at the same path again.
  const auto hash = crypto::hash_blob(plain);
  const std::string path = "/manifests/" + depot + "/" + crypto::hash_text(hash);
  cdn.put(path, text_of(seal(key, hash, plain)));
  return {cdn.base_url() + path, kc::Multihash(hash)};
}

}  // namespace

crypto::Key Depot::chunk_key() const { return crypto::chunk_kek(kek); }
crypto::Key Depot::manifest_key() const { return crypto::manifest_kek(kek); }
crypto::Key Depot::patch_key() const { return crypto::patch_kek(kek); }

manifest::FileEntry& Depot::add(CdnStore& cdn, const std::string& path, const Bytes& content) {
  // The loop below would never advance with a step of 0.
  if (manifest.chunk_size == 0) throw std::logic_error("a depot of chunk size 0 cannot cut files");
  manifest::FileEntry f;
  f.path = path;
  f.size = content.size();
  f.root_hash = kc::Multihash(crypto::hash_blob(content));
  const crypto::Key key = chunk_key();
  // With chunks of 4096, 12388 bytes become three full chunks and one of 100; empty content gets
  // an entry with no chunks.
  for (std::size_t off = 0; off < content.size(); off += manifest.chunk_size) {
    const std::size_t end = std::min(content.size(), off + manifest.chunk_size);
    const Bytes piece(content.begin() + static_cast<std::ptrdiff_t>(off),
                      content.begin() + static_cast<std::ptrdiff_t>(end));
    auto c = make_chunk(key, piece);
    // Counts a repeated chunk each time, though equal chunks share one path.
    stored_bytes += c.stored.size();
    cdn.put_chunk(id, crypto::hash_text(c.hash), c.stored);
    f.chunks.emplace_back(c.hash);
  }
  manifest.files.push_back(std::move(f));
  // Valid until the next add(), which may reallocate the vector.
  return manifest.files.back();
}

kc::update::DepotWork Depot::work() const { return {id, manifest, chunk_key(), std::nullopt, {}}; }

// The platform is left for the caller to set and the patch fields for publish_patch(). The
// download size covers the chunks only, not the manifest.
kc::DepotEntry Depot::publish(CdnStore& cdn) const {
  kc::DepotEntry entry;
  entry.depot_id = id;
  entry.kek = base64url(kek);
  auto [url, hash] = store_manifest(cdn, id, manifest_key(), depot_manifest_cbor(manifest));
  entry.manifest_url = std::move(url);
  entry.manifest_hash = hash;
  for (const auto& f : manifest.files) entry.install_size_bytes += f.size;
  entry.download_size_bytes = stored_bytes;
  return entry;
}

void Depot::publish_patch(CdnStore& cdn, const manifest::PatchManifest& patch, kc::DepotEntry& entry) const {
  // The suffix puts patch manifests under /manifests/{id}/patch/, apart from the depot manifests.
  auto [url, hash] = store_manifest(cdn, id + "/patch", patch_key(), patch_manifest_cbor(patch));
  entry.patch_url = std::move(url);
  entry.patch_hash = hash;
}

Depot make_depot(std::string id, std::uint32_t chunk_size, std::uint8_t seed) {
  Depot d;
  d.id = std::move(id);
  d.manifest.manifest_version = 1;
  d.manifest.chunk_size = chunk_size;
  // The KEK follows from the seed alone, each byte one more than the last modulo 256: seed 7
  // starts at 91, 92, 93. Depots made with the same seed therefore share their role keys, as a
  // catalogue's versions do.
  for (std::size_t i = 0; i < d.kek.size(); ++i) d.kek[i] = static_cast<std::uint8_t>(std::size_t{seed} * 13 + i);
  return d;
}

Bytes depot_manifest_cbor(const manifest::DepotManifest& m) {
  test_cbor::Encoder e;
  e.map(3).text("manifest_version").uint(m.manifest_version).text("chunk_size").uint(m.chunk_size);
  e.text("files").array(m.files.size());
  for (const auto& f : m.files) write_file(e, f);
  return e.data();
}

Bytes patch_manifest_cbor(const manifest::PatchManifest& m) {
  test_cbor::Encoder e;
  e.map(4).text("manifest_version").uint(m.manifest_version).text("from_version").text(m.from_version);
  e.text("to_version").text(m.to_version).text("patches").array(m.patches.size());
  for (const auto& p : m.patches) {
    // The count must change with the keys written below.
    e.map(8).text("path").text(p.path).text("from_hash").hash(p.from_hash).text("to_hash").hash(p.to_hash);
    e.text("delta_hash").hash(p.delta_hash).text("delta_size").uint(p.delta_size);
    e.text("stored_size").uint(p.stored_size).text("algorithm").uint(algorithm_code(p.algorithm));
    e.text("compression").uint(compression_code(p.compression));
  }
  return e.data();
}

std::string base64url(std::span<const std::uint8_t> bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One leftover byte gives two characters and two give three, without padding: FB FF becomes
  // "-_8", and 32 bytes become 43 characters.
  if (rest > 0) {
    std::uint32_t v = bytes[i] << 16;
    if (rest == 2) v |= bytes[i + 1] << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (rest == 2) out += alphabet[(v >> 6) & 63];
  }
  return out;
}

kc::VersionManifest version_manifest(std::string game_id, std::string branch, std::string version,
                                     std::vector<kc::DepotEntry> depots, std::string block_endpoint) {
  kc::VersionManifest m;
  m.game_id = std::move(game_id);
  m.branch = std::move(branch);
  m.version = std::move(version);
  // Fixed, so equal inputs give an equal manifest.
  m.timestamp = 1'700'000'000;
  m.depots = std::move(depots);
  m.block_endpoint = std::move(block_endpoint);
  return m;
}

std::string version_manifest_json(const kc::VersionManifest& manifest) {
  auto text = records::to_text(manifest);
  if (!text) throw std::runtime_error("version manifest: " + text.error().message());
  return std::move(*text);
}

void serve_version_manifest(FakeService& service, const kc::VersionManifest& manifest) {
  // The JSON is made now and kept by the handler: later changes to the manifest, such as a patch,
  // need another call, and an encoding failure throws here rather than while a request is
  // answered.
  service.server().route_prefix(
      "GET", "/v1/client/manifest/",
      [json = version_manifest_json(manifest)](const HttpRequest&) { return HttpResponse::json(json); });
}

}  // namespace test_support

#pragma once
// Publishing a depot for install tests: files cut into chunks, the chunks
// stored on the loopback CDN as the publisher stores them.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cdn_fixture.hpp"
#include "kdist-core/crypto.hpp"
#include "kdist-core/manifest/records.hpp"
#include "kdist-core/update/updater.hpp"
#include "test-support/fake_cdn.hpp"

namespace install_fixture {

using Bytes = std::vector<std::uint8_t>;
namespace kc = kdist_core;

struct Depot {
  std::string id;
  kc::crypto::Key kek{};
  kc::manifest::DepotManifest manifest;

  // Adds a file and serves its chunks; returns its entry for tweaking.
  kc::manifest::FileEntry& add(test_support::FakeCdn& cdn, const std::string& path, const Bytes& content) {
    kc::manifest::FileEntry f;
    f.path = path;
    f.size = content.size();
    f.root_hash = kc::crypto::Multihash(kc::crypto::hash_blob(content));
    for (std::size_t off = 0; off < content.size(); off += manifest.chunk_size) {
      const std::size_t end = std::min(content.size(), off + manifest.chunk_size);
      const Bytes piece(content.begin() + static_cast<std::ptrdiff_t>(off),
                        content.begin() + static_cast<std::ptrdiff_t>(end));
      auto c = cdn_fixture::make_chunk(kek, piece);
      cdn.put_chunk(id, kc::crypto::hash_text(c.hash), c.stored);
      f.chunks.emplace_back(c.hash);
    }
    manifest.files.push_back(std::move(f));
    return manifest.files.back();
  }

  kc::update::DepotWork work() const { return {id, manifest, kek, std::nullopt, {}}; }
};

inline Depot make_depot(std::string id, std::uint32_t chunk_size, std::uint8_t seed) {
  Depot d;
  d.id = std::move(id);
  d.manifest.chunk_size = chunk_size;
  for (std::size_t i = 0; i < d.kek.size(); ++i) d.kek[i] = static_cast<std::uint8_t>(seed * 13 + i);
  return d;
}

}  // namespace install_fixture

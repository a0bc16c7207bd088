#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kdist-core/crypto.hpp"
#include "kdist-core/manifest/patch_types.hpp"
#include "kdist-core/manifest/platform.hpp"

// The decoded depot and patch manifests of one depot.
namespace kdist_core::manifest {

// Unset means the publisher did not say; only `readonly` is acted upon.
struct Permissions {
  std::optional<bool> executable;
  std::optional<bool> readonly;
  friend bool operator==(const Permissions&, const Permissions&) = default;
};

struct FileEntry {
  std::string path;  // relative to the install folder, as published
  Multihash root_hash;
  std::uint64_t size = 0;
  std::vector<Platform> platforms;
  std::optional<Permissions> permissions;
  // Chunk i covers [i * chunk_size, min((i + 1) * chunk_size, size)).
  std::vector<Multihash> chunks;
  bool user_modifiable = false;
  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

struct DepotManifest {
  std::uint32_t manifest_version = 0;  // carried, not checked
  std::uint32_t chunk_size = 0;
  std::vector<FileEntry> files;
  friend bool operator==(const DepotManifest&, const DepotManifest&) = default;
};

struct PatchEntry {
  std::string path;
  Multihash from_hash;            // root hash of the file the patch applies to
  Multihash to_hash;              // root hash of the patched file
  Multihash delta_hash;           // hash of the decompressed delta
  std::uint64_t delta_size = 0;   // decompressed length; the limit for decompress
  std::uint64_t stored_size = 0;  // size on the CDN, for estimates only
  PatchAlgorithm algorithm = PatchAlgorithm::rsync();
  Compression compression = Compression::zstd();
  friend bool operator==(const PatchEntry&, const PatchEntry&) = default;
};

// The newest patch-manifest version this build reads.
inline constexpr std::uint32_t kPatchManifestSupported = 2;

struct PatchManifest {
  std::uint32_t manifest_version = 1;
  std::string from_version;
  std::string to_version;
  std::vector<PatchEntry> patches;
  friend bool operator==(const PatchManifest&, const PatchManifest&) = default;
};

}  // namespace kdist_core::manifest

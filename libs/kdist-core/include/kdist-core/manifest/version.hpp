#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kdist-core/crypto.hpp"
#include "kdist-core/launch.hpp"
#include "kdist-core/manifest/platform.hpp"
#include <records/error.hpp>

// The service's description of one game version on one branch, as the
// version-manifest reply carries it. Their JSON codecs are in
// kdist-core/manifest/json.hpp.
namespace kdist_core::manifest {

// An extra HTTP header every chunk and delta request carries.
struct BlockHeader {
  std::string name;
  std::string value;
  friend bool operator==(const BlockHeader&, const BlockHeader&) = default;
};

// An installer that must run before the game.
struct Prerequisite {
  std::string id;
  std::string display_name;
  std::string url;
  Multihash hash;
  std::vector<Platform> platforms;
  std::vector<std::string> install_args;
  friend bool operator==(const Prerequisite&, const Prerequisite&) = default;
};

// One depot of a version.
struct DepotEntry {
  std::string depot_id;
  Multihash manifest_hash;                  // also read as `depot_hash`
  std::optional<std::string> kek;           // base64url text; decoded by the caller
  std::optional<std::string> manifest_url;  // presigned, used unchanged
  std::optional<Multihash> patch_hash;
  std::optional<std::string> patch_url;
  std::optional<Platform> platform;  // absent: every platform
  std::uint64_t install_size_bytes = 0;
  std::uint64_t download_size_bytes = 0;

  bool applies_to(Platform p) const { return !platform || *platform == p; }
  friend bool operator==(const DepotEntry&, const DepotEntry&) = default;
};

struct GameConfig {
  std::vector<LaunchProfile> launch;  // in the service's order

  bool empty() const { return launch.empty(); }
  friend bool operator==(const GameConfig&, const GameConfig&) = default;
};

struct VersionManifest {
  std::string game_id;
  std::string branch;
  std::string version;
  std::uint64_t timestamp = 0;  // kept, not interpreted
  GameConfig config;
  std::vector<DepotEntry> depots;  // every platform's
  std::vector<BlockHeader> block_headers;
  std::string block_endpoint;
  std::vector<Prerequisite> prerequisites;
  friend bool operator==(const VersionManifest&, const VersionManifest&) = default;
};

// What an update would fetch: bytes of deltas, and chunk content before compression.
struct DownloadEstimate {
  std::uint64_t patch_bytes = 0;
  std::uint64_t chunk_bytes = 0;

  // "DownloadEstimate { patch_bytes: 1, chunk_bytes: 2 }"
  std::string debug() const;
  friend bool operator==(const DownloadEstimate&, const DownloadEstimate&) = default;
};

// Reads a version-manifest reply body: one JSON value, white space after it
// allowed. Errors carry the reader's text with its line and column.
std::expected<VersionManifest, records::Error> read_version_manifest(std::string_view body);

// Turns an estimate's chunk bytes into bytes on the wire: scaled by the ratio
// of download to install size over the depots that apply to `platform`, or
// unchanged when their install sizes sum to 0.
std::uint64_t expected_download_bytes(const std::vector<DepotEntry>& depots, Platform platform,
                                      std::uint64_t chunk_bytes);

}  // namespace kdist_core::manifest

namespace kdist_core {
using manifest::BlockHeader;
using manifest::DepotEntry;
using manifest::DownloadEstimate;
using manifest::GameConfig;
using manifest::Prerequisite;
using manifest::VersionManifest;
}  // namespace kdist_core

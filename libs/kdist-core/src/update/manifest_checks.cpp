/*
 * Walks the files of all depots and stops at the first one that breaks a rule, remembering in one
 * map which depot claimed each path.
 */
#include "update/manifest_checks.hpp"

#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "kdist-core/update/safe_join.hpp"

namespace kdist_core::update {

std::expected<void, DistError> check_manifests(const std::filesystem::path& root,
                                               const std::vector<DepotWork>& depots) {
  std::unordered_map<std::string, std::string> owner;  // path key -> depot that listed it first
  for (const auto& d : depots) {
    // With a chunk size of 4, a 10-byte file needs 2 + 1 = 3 chunks, and an empty file none. A
    // chunk size of 0 is refused before it can divide.
    const std::uint64_t cs = d.manifest.chunk_size;
    for (const auto& f : d.manifest.files) {
      if (auto joined = checked_join(root, f.path); !joined) return std::unexpected(joined.error());
      // Rounded up without adding first: a size near 2^64 would wrap.
      if (cs == 0 || f.chunks.size() != f.size / cs + (f.size % cs != 0 ? 1 : 0)) {
        return std::unexpected(DistError::ManifestParse{
            fmt::format("{}: {} chunks do not cover {} bytes", f.path, f.chunks.size(), f.size)});
      }
      std::string key = install_relative_key(f.path);
      if (auto it = owner.find(key); it != owner.end() && it->second != d.depot_id) {
        return std::unexpected(DistError::FilePathCollision{f.path, it->second, d.depot_id});
      }
      // Leaves an existing entry alone, so a path repeated within one depot is harmless.
      owner.emplace(std::move(key), d.depot_id);
    }
  }
  return {};
}

}  // namespace kdist_core::update

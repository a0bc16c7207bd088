#pragma once
// The data set the distribution benchmarks share, in one work folder:
//
//   data-set.txt  what was published: the depot's chunk KEK, each file's
//                 path, size, root hash and chunk hashes
//   store/        the chunk objects as the CDN stores them, named by hash
//   installed/    the tree a fresh install made
//   cdn-url       the loopback CDN's base URL while it serves store/
//   urls.txt      the URL of every chunk object, one a line (aria2c's list)

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kdist-core/crypto.hpp"
#include "kdist-core/update/check.hpp"

namespace bench {

inline constexpr std::uint32_t chunk_bytes = 4 << 20;
inline constexpr const char* depot_name = "bench";

struct DataFile {
  std::string path;  // relative to the install folder
  std::uint64_t size = 0;
  kdist_core::Digest root{};
  std::vector<kdist_core::Digest> chunks;
};

struct DataSet {
  kdist_core::crypto::Key chunk_kek{};
  std::vector<DataFile> files;

  std::uint64_t bytes() const;
  // Each file of the tree under `root`, as verification describes it.
  std::vector<kdist_core::update::VerifyJob> verify_jobs(const std::filesystem::path& root) const;
};

void save(const std::filesystem::path& work, const DataSet& set);
// Dies when data-set.txt is missing or malformed.
DataSet load(const std::filesystem::path& work);

inline std::filesystem::path store_dir(const std::filesystem::path& work) { return work / "store"; }
inline std::filesystem::path installed_dir(const std::filesystem::path& work) { return work / "installed"; }
inline std::filesystem::path cdn_url_file(const std::filesystem::path& work) { return work / "cdn-url"; }
inline std::filesystem::path url_list(const std::filesystem::path& work) { return work / "urls.txt"; }

}  // namespace bench

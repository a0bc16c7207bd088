#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shell/app_context.hpp"

namespace shell_test {

// An asset table built in memory from plain files, compressed as the build
// step does; the object owns the storage the table points into.
class TestAssets {
 public:
  // key -> (content type, body)
  explicit TestAssets(const std::map<std::string, std::pair<std::string, std::string>>& files);
  const shell::AssetTable& table() const { return table_; }

 private:
  std::vector<std::string> keys_, types_;
  std::vector<std::vector<std::uint8_t>> data_;
  std::vector<std::string> hashes_;
  std::vector<std::string_view> hash_views_;
  std::vector<shell::EmbeddedAsset> assets_;
  std::vector<shell::InlineScriptHashes> inline_;
  shell::AssetTable table_;
};

std::string sha256_source(const std::string& bytes);

}  // namespace shell_test

#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "asset_rules.hpp"
#include "shell/app_context.hpp"

namespace shell_test {

// key -> (content type, body)
using PlainFiles = std::map<std::string, std::pair<std::string, std::string>>;

// An asset table built in memory from plain files, compressed as the build
// step does; the object owns the storage the table points into.
class TestAssets {
 public:
  explicit TestAssets(const PlainFiles& files);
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

// Every file under `folder` (a page build's output), keyed and typed as the
// build step embeds it.
PlainFiles read_asset_folder(const std::filesystem::path& folder);

using frontend_assets::sha256_source;

}  // namespace shell_test

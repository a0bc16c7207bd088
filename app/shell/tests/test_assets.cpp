/*
 * Builds an in-memory asset table from a map of plain files, which can be read from a folder
 * first. Bodies are Brotli-compressed, and scripts are hashed from their uncompressed text.
 */
#include "test_assets.hpp"

#include <fstream>
#include <sstream>

#include <brotli/encode.h>

namespace shell_test {

PlainFiles read_asset_folder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  PlainFiles files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    // With folder "dist", the file "dist/assets/a.js" gets the key "/assets/a.js".
    files["/" + fs::relative(e.path(), folder).generic_string()] = {frontend_assets::content_type(e.path()),
                                                                    body.str()};
  }
  return files;
}

TestAssets::TestAssets(const PlainFiles& files) {
  // The table refers to these elements while the loop is still adding more; a reallocation would
  // move short strings and leave those references dangling.
  keys_.reserve(files.size());
  types_.reserve(files.size());
  data_.reserve(files.size());
  hashes_.reserve(files.size());
  for (const auto& [key, file] : files) {
    const auto& [type, body] = file;
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(body.size()) + 16);
    // Holds the buffer's capacity going in and the compressed length coming out.
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                          reinterpret_cast<const std::uint8_t*>(body.data()), &size, out.data());
    out.resize(size);
    keys_.push_back(key);
    types_.push_back(type);
    data_.push_back(std::move(out));
    assets_.push_back({keys_.back(), types_.back(), data_.back(), body.size()});
    if (type == "text/javascript") hashes_.push_back(sha256_source(body));
  }
  // Views are taken only once hashes_ has stopped growing.
  for (const auto& h : hashes_) hash_views_.push_back(h);
  table_ = shell::AssetTable{assets_, hash_views_, inline_};
}

}  // namespace shell_test

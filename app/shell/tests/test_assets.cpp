#include "test_assets.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace shell_test {

std::string sha256_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

TestAssets::TestAssets(const std::map<std::string, std::pair<std::string, std::string>>& files) {
  keys_.reserve(files.size());
  types_.reserve(files.size());
  data_.reserve(files.size());
  hashes_.reserve(files.size());
  for (const auto& [key, file] : files) {
    const auto& [type, body] = file;
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(body.size()) + 16);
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
  for (const auto& h : hashes_) hash_views_.push_back(h);
  table_ = shell::AssetTable{assets_, hash_views_, inline_};
}

}  // namespace shell_test

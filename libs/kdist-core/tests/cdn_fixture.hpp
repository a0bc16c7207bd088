#pragma once
// Stored CDN objects made the way the publisher makes them: zstd, then
// AES-256-GCM under the object's key with the nonce from its hash.

#include <openssl/evp.h>
#include <zstd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "kdist-core/crypto.hpp"

namespace cdn_fixture {

using Bytes = std::vector<std::uint8_t>;
namespace crypto = kdist_core::crypto;

inline std::string seal(const crypto::Key& key, const crypto::ContentHash& hash, const Bytes& plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(plain.size() + 16, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), hash.data()) == 1;
  if (ok && !plain.empty()) ok = EVP_EncryptUpdate(ctx, o, &len, plain.data(), static_cast<int>(plain.size())) == 1;
  ok = ok && EVP_EncryptFinal_ex(ctx, o + len, &len) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, o + plain.size()) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("seal failed");
  return out;
}

inline Bytes zstd(const Bytes& plain, int level = 1) {
  Bytes out(ZSTD_compressBound(plain.size()));
  const std::size_t n = ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), level);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd failed");
  out.resize(n);
  return out;
}

struct Chunk {
  crypto::ContentHash hash;
  std::string stored;
};

// A chunk as the CDN stores it: its hash names it and derives its key.
inline Chunk make_chunk(const crypto::Key& chunk_kek, const Bytes& plain) {
  Chunk c;
  c.hash = crypto::hash_blob(plain);
  c.stored = seal(crypto::content_key(chunk_kek, c.hash), c.hash, zstd(plain));
  return c;
}

}  // namespace cdn_fixture

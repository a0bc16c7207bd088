/*
 * Turns plain bytes into a chunk: the content is hashed, compressed with zstd, then encrypted with
 * AES-256-GCM under a key derived from that hash.
 */
#include "test-support/seal.hpp"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <zstd.h>

namespace test_support {

namespace crypto = kdist_core::crypto;

Bytes seal(const crypto::Key& key, const crypto::ContentHash& hash, const Bytes& plain) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  // GCM ciphertext is as long as its input, so the tag sits right behind it: 100 plain bytes give
  // 100 + kTagLen.
  Bytes out(plain.size() + crypto::kTagLen);
  int len = 0;
  // GCM's default nonce length is 12 bytes, so only the first 12 bytes of the hash serve as the
  // nonce.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), hash.data()) == 1;
  // Empty input leaves len at 0, and the result is the tag alone.
  if (ok && !plain.empty())
    ok = EVP_EncryptUpdate(ctx.get(), out.data(), &len, plain.data(), static_cast<int>(plain.size())) == 1;
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &len) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(crypto::kTagLen),
                                 out.data() + plain.size()) == 1;
  if (!ok) throw std::runtime_error("seal failed");
  return out;
}

Bytes zstd(const Bytes& plain, int level) {
  Bytes out(ZSTD_compressBound(plain.size()));
  const std::size_t n = ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), level);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd failed");
  out.resize(n);
  return out;
}

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Chunk make_chunk(const crypto::Key& chunk_kek, const Bytes& plain) {
  Chunk c;
  // The hash covers the plain bytes, not the compressed ones.
  c.hash = crypto::hash_blob(plain);
  c.stored = text_of(seal(crypto::content_key(chunk_kek, c.hash), c.hash, zstd(plain)));
  return c;
}

}  // namespace test_support

// links: kdist_core OpenSSL::Crypto
// Feeds arbitrary bytes to the readers of what the CDN and the service say
// about content: the sealed-object envelope under a fixed key, depot keys as
// base64url and content hashes in text form. A stored
// object we seal ourselves must open to its plaintext; the input as it stands
// must never open; a hash or key that reads must write back to its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

#include "kdist-core/crypto.hpp"

namespace {

namespace crypto = kdist_core::crypto;
using Bytes = std::vector<std::uint8_t>;

constexpr crypto::Key test_key = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                  17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// AES-256-GCM as the publisher seals: nonce = first 12 hash bytes, tag appended.
Bytes seal(const crypto::ContentHash& hash, std::span<const std::uint8_t> plain) {
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  Bytes out(plain.size() + crypto::kTagLen);
  int n = 0, tail = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, test_key.data(), hash.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &n, plain.data(), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, crypto::kTagLen, out.data() + plain.size()) != 1) {
    std::abort();
  }
  return out;
}

void check_envelope(std::span<const std::uint8_t> bytes) {
  const crypto::ContentHash hash = crypto::hash_blob(bytes);
  const Bytes sealed = seal(hash, bytes);
  auto opened = crypto::decrypt(test_key, hash, sealed);
  if (!opened || !std::equal(opened->begin(), opened->end(), bytes.begin(), bytes.end())) std::abort();
  Bytes in_place = sealed;
  if (!crypto::decrypt_in_place(test_key, hash, in_place) || in_place != *opened) std::abort();

  // Unsealed bytes never open, and a failed open leaves nothing behind.
  if (crypto::decrypt(test_key, hash, bytes)) std::abort();
  Bytes raw(bytes.begin(), bytes.end());
  if (crypto::decrypt_in_place(test_key, hash, raw) || !raw.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_envelope(bytes);

  if (auto key = crypto::decode_base64url(text)) {
    // Strict base64url has one text per byte string.
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string again;
    for (std::size_t i = 0; i < key->size(); i += 3) {
      std::uint32_t w = std::uint32_t{(*key)[i]} << 16;
      if (i + 1 < key->size()) w |= std::uint32_t{(*key)[i + 1]} << 8;
      if (i + 2 < key->size()) w |= (*key)[i + 2];
      const std::size_t chars = std::min<std::size_t>(key->size() - i, 3) + 1;
      for (std::size_t k = 0; k < chars; ++k) again += alphabet[(w >> (18 - 6 * k)) & 63];
    }
    if (again != text) std::abort();
  } else if (key.error().empty()) {
    std::abort();
  }

  if (auto hash = crypto::parse_hash(text)) {
    if (crypto::hash_text(*hash) != text) std::abort();
  } else if (hash.error().kind() != kdist_core::DistError::Kind::InvalidHash) {
    std::abort();
  }

  return 0;
}

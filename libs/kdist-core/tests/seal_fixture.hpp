#pragma once
// Seals a chunk the way the publisher does, with OpenSSL directly and so
// independently of the code under test: AES-256-GCM, nonce from the hash,
// tag appended.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "kdist-core/crypto.hpp"

namespace test_seal {

inline std::vector<std::uint8_t> seal(const kdist_core::crypto::Key& key, const kdist_core::crypto::ContentHash& hash,
                                      const std::vector<std::uint8_t>& plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<std::uint8_t> out(plain.size() + 16);
  int len = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), hash.data()), 1);
  if (!plain.empty()) {
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &len, plain.data(), static_cast<int>(plain.size())), 1);
  }
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + len, &len), 1);
  EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plain.size()), 1);
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

}  // namespace test_seal

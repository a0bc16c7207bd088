/*
 * Feeds 20 zero bytes, which do not decrypt, to the blob decryptor and then to the patch manifest
 * decoder, and checks the log events each leaves behind. The capture must exist before either
 * call, and the events are expected although both calls fail.
 */
#include <gtest/gtest.h>

#include <logging/capture.hpp>

#include <vector>

#include "kdist-core/crypto.hpp"
#include "kdist-core/manifest/decode.hpp"

namespace {

namespace crypto = kdist_core::crypto;

TEST(DistributionLogEvents, DecryptionAndManifestDecodingAreTraced) {
  logging::LogCapture capture;
  const crypto::Key key{};
  const crypto::ContentHash hash{};
  const std::vector<std::uint8_t> stored(20, 0);

  EXPECT_FALSE(crypto::decrypt(key, hash, stored));
  // Looked up before the manifest decoder runs, so nothing logged by that later call can raise
  // this count.
  auto decrypting = capture.find("decrypting");
  ASSERT_EQ(decrypting.size(), 1u);
  EXPECT_EQ(decrypting[0].target, "kdist_core::crypto");
  EXPECT_EQ(decrypting[0].field("hash"), crypto::hash_text(hash));
  EXPECT_EQ(decrypting[0].field("ciphertext_len"), "20");

  EXPECT_FALSE(kdist_core::manifest::decode_patch_manifest(key, hash, stored));
  auto patch = capture.find("decrypting patch manifest");
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_EQ(patch[0].level, logging::Level::debug);
  EXPECT_EQ(patch[0].target, "kdist_core::manifest");
  EXPECT_EQ(patch[0].field("patch_hash"), crypto::hash_text(hash));
}

}  // namespace

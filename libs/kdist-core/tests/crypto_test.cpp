/*
 * Checks the hashing, key derivation and decryption of kdist-core against forms worked out
 * elsewhere: fixed texts, the b3sum tool and a sealing helper from the test support code. A
 * plaintext's hash runs through the decrypt tests: it picks the content key, goes into decryption
 * beside that key, and must be the same hash the data was sealed with. Keys come from small seeds,
 * so failures repeat exactly. Refusals are tested as closely as successes, down to the error text
 * or the emptied buffer.
 */
#include "kdist-core/crypto.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "test-support/bytes.hpp"
#include "test-support/command.hpp"
#include "test-support/seal.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace crypto = kdist_core::crypto;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

using test_support::hex;

// Gives a repeatable key whose bytes step by 7 and wrap at 256: seed 3 starts 3, 10, 17. As 7 is
// odd, no byte value repeats within 256 positions, so a swapped or shifted byte would show.
crypto::Key key_from(std::uint8_t seed) {
  crypto::Key k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed + i * 7);
  return k;
}

using test_support::seal;

// The text is unpadded base64url of 34 bytes, 0x1E 0x20 and the 32-byte digest. That is 272 bits,
// hence 46 characters with 4 spare bits at the end. The two prefix bytes give "Hi" and the top
// bits of 0x20's low half, which are zero, so a zero digest continues with 44 times "A".
TEST(HashText, ZeroDigestAndRoundTrip) {
  const crypto::ContentHash zero{};
  const std::string text = crypto::hash_text(zero);
  EXPECT_EQ(text, "Hi" + std::string(44, 'A'));
  ASSERT_TRUE(crypto::parse_hash(text));
  EXPECT_EQ(*crypto::parse_hash(text), zero);
  EXPECT_EQ(crypto::format_hash(zero), "m/" + text);

  // The seed is used as the length of the hashed text, so the inputs are 1, 77 and 250 bytes long.
  // The 48 characters of the formatted hash are the 46 of the text after "m/".
  for (std::uint8_t seed : {1, 77, 250}) {
    const auto h = crypto::hash_blob(bytes_of(std::string(seed, 'q')));
    const auto t = crypto::hash_text(h);
    EXPECT_EQ(t.size(), 46u);
    EXPECT_EQ(t.substr(0, 2), "Hi");
    EXPECT_EQ(crypto::format_hash(h).size(), 48u);
    ASSERT_TRUE(crypto::parse_hash(t)) << t;
    EXPECT_EQ(*crypto::parse_hash(t), h);
  }
}

TEST(HashText, RefusesEverythingButTheExactForm) {
  const std::string good = "Hi" + std::string(44, 'A');
  const std::string bad[] = {
      good + "=",      // padding
      good.substr(1),  // one character short
      good.substr(0, 45),
      good + "A",
      "Hi" + std::string(43, 'A') + "B",   // non-zero trailing bits
      "Hi" + std::string(42, 'A') + "+A",  // standard alphabet
      "Hi" + std::string(42, 'A') + "/A",
      "EiAA" + std::string(42, 'A'),  // prefix 0x12 0x20
      "",
  };
  // Each refusal must carry the same message, whether the length, the alphabet, the trailing bits
  // or the prefix is wrong.
  for (const auto& t : bad) {
    auto r = crypto::parse_hash(t);
    ASSERT_FALSE(r) << t;
    EXPECT_EQ(r.error().message(), "invalid multihash");
  }
}

TEST(Base64url, StrictUnpaddedDecoding) {
  // "-" and "_" are the URL-safe digits 62 and 63.
  EXPECT_EQ(crypto::decode_base64url("-_8"), (std::vector<std::uint8_t>{0xFB, 0xFF}));
  EXPECT_EQ(crypto::decode_base64url("AAAA"), (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(crypto::decode_base64url(""), std::vector<std::uint8_t>{});
  // Symbols are reported by ASCII code and zero-based offset: 43 is "+", 66 is "B". Five
  // characters fail on length, since one left over after a group of four holds 6 bits, less than a
  // byte. "AB" carries 12 bits for one byte, and the "B" sets one of the 4 left over.
  const std::pair<const char*, const char*> refused[] = {
      {"AA==", "Invalid padding"},
      {"AB+A", "Invalid symbol 43, offset 2."},
      {"AAAAA", "Invalid input length: 5."},
      {"AB", "Invalid last symbol 66, offset 1."},  // bits past the last byte
      {"AAB", "Invalid last symbol 66, offset 2."},
  };
  for (const auto& [text, why] : refused) EXPECT_EQ(crypto::decode_base64url(text).error(), why) << text;
}

TEST(Multihash, ByteFormIsExact) {
  const auto h = crypto::hash_blob(bytes_of("x"));
  const auto b = crypto::Multihash(h).bytes();
  ASSERT_TRUE(crypto::Multihash::from_bytes(b));
  EXPECT_EQ(crypto::Multihash::from_bytes(b)->digest(), h);
  // One defect at a time: 33 bytes, then 35, then a wrong first byte, then a wrong length byte.
  // Each change is undone before the next, or a refusal could come from the earlier defect.
  Bytes v(b.begin(), b.end());
  EXPECT_FALSE(crypto::Multihash::from_bytes(std::span(v).first(33)));
  v.push_back(0);
  EXPECT_FALSE(crypto::Multihash::from_bytes(v));
  v.pop_back();
  v[0] = 0x12;
  EXPECT_FALSE(crypto::Multihash::from_bytes(v));
  v[0] = 0x1E;
  v[1] = 0x21;
  EXPECT_FALSE(crypto::Multihash::from_bytes(v));
}

TEST(KeyDerivation, AgreesWithB3sumKeyed) {
  test_support::TempDir dir;
  const auto depot = key_from(3);
  const std::string depot_raw(depot.begin(), depot.end());
  // With --keyed, b3sum reads the raw 32-byte key from standard input, so the data has to go
  // through a file. The first 64 characters are the 32-byte digest in hex, without the newline.
  auto b3_keyed = [&](const std::string& key_raw, std::string_view data) {
    const auto file = dir / "input";
    std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    auto r = test_support::run_command({"b3sum", "--keyed", "--no-names", file.string()}, key_raw);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out.substr(0, 64);
  };
  EXPECT_EQ(hex(crypto::chunk_kek(depot)), b3_keyed(depot_raw, "chunk-kek"));
  EXPECT_EQ(hex(crypto::patch_kek(depot)), b3_keyed(depot_raw, "patch-kek"));
  EXPECT_EQ(hex(crypto::manifest_kek(depot)), b3_keyed(depot_raw, "manifest-kek"));

  const auto kek = crypto::chunk_kek(depot);
  const auto h = crypto::hash_blob(bytes_of("chunk body"));
  // A content key is the keyed hash of the raw digest bytes, not of their text form, under the
  // key-encryption key.
  EXPECT_EQ(hex(crypto::content_key(kek, h)),
            b3_keyed(std::string(kek.begin(), kek.end()), std::string(h.begin(), h.end())));
}

TEST(Decrypt, RoundTripsAnIndependentlySealedChunk) {
  const auto depot = key_from(9);
  const Bytes plain = bytes_of("the content of one chunk, compressed or not");
  const auto h = crypto::hash_blob(plain);
  const auto key = crypto::content_key(crypto::chunk_kek(depot), h);
  const Bytes stored = seal(key, h, plain);

  auto out = crypto::decrypt(key, h, stored);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out, plain);

  // Decrypting in place overwrites its buffer and drops the 16 tag bytes from its length, so it
  // works on a copy and leaves the sealed bytes for the checks below.
  Bytes buf = stored;
  ASSERT_TRUE(crypto::decrypt_in_place(key, h, buf));
  EXPECT_EQ(buf, plain);

  // The same plaintext as a delta has another key.
  const auto delta_key = crypto::content_key(crypto::patch_kek(depot), h);
  EXPECT_NE(delta_key, key);
  EXPECT_FALSE(crypto::decrypt(delta_key, h, stored));
  // Right key, other hash: other nonce.
  EXPECT_FALSE(crypto::decrypt(key, crypto::hash_blob(bytes_of("other")), stored));
}

TEST(Decrypt, LengthLimits) {
  const auto key = key_from(1);
  const crypto::ContentHash h = crypto::hash_blob({});
  const Bytes empty_object = seal(key, h, {});
  // Sealing nothing leaves just the 16-byte tag, so 16 is the shortest valid input and 15, tried
  // below, is the longest that must fail on length.
  ASSERT_EQ(empty_object.size(), 16u);
  auto out = crypto::decrypt(key, h, empty_object);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->empty());

  for (std::size_t n : {0, 15}) {
    auto r = crypto::decrypt(key, h, Bytes(n, 0));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "decryption failed");
    // Too short to hold a tag fails in place like any other failure: emptied.
    Bytes in_place(n, 7);
    ASSERT_FALSE(crypto::decrypt_in_place(key, h, in_place));
    EXPECT_TRUE(in_place.empty());
  }
}

TEST(Decrypt, AnyFlippedBitFailsAndLeavesNoPlaintext) {
  const auto key = key_from(5);
  const Bytes plain = bytes_of("twenty bytes of text");
  const auto h = crypto::hash_blob(plain);
  const Bytes stored = seal(key, h, plain);
  // The 20 bytes of text and the 16-byte tag make 288 bits, flipped one per pass on a fresh copy.
  // Bit 13, for example, is mask 0x20 in byte 1.
  for (std::size_t bit = 0; bit < stored.size() * 8; ++bit) {
    Bytes bad = stored;
    bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    auto r = crypto::decrypt(key, h, bad);
    ASSERT_FALSE(r) << "bit " << bit;
    EXPECT_EQ(r.error().kind(), kdist_core::DistError::Kind::DecryptionFailed);
    Bytes in_place = bad;
    ASSERT_FALSE(crypto::decrypt_in_place(key, h, in_place));
    EXPECT_TRUE(in_place.empty());
  }
}

TEST(Decrypt, ManifestUsesTheManifestKekItself) {
  const auto depot = key_from(11);
  const auto mkek = crypto::manifest_kek(depot);
  // The literal is split because "f" is a hex digit and would otherwise be read as part of the
  // escape before it.
  const Bytes plain = bytes_of(
      "\xa1\x65"
      "files\x80");
  const auto h = crypto::hash_blob(plain);
  const Bytes stored = seal(mkek, h, plain);
  auto ok = crypto::decrypt(mkek, h, stored);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, plain);
  // A key derived from the manifest key and the hash, as chunks use, must not open a manifest.
  EXPECT_FALSE(crypto::decrypt(crypto::content_key(mkek, h), h, stored));
}

}  // namespace

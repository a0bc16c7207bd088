#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kdist-core/blake3.hpp"
#include "kdist-core/error.hpp"

// Content names and the key hierarchy: from a depot's key-encryption key to
// the key of every stored object, and the authenticated decryption of one
// stored object. Pure functions, safe on any thread.
namespace kdist_core::crypto {

using Key = std::array<std::uint8_t, 32>;
using ContentHash = Digest;  // BLAKE3 of an object's final plaintext

// Labels shared with the content publisher; each derives one role's KEK.
inline constexpr std::string_view kChunkKekLabel = "chunk-kek";
inline constexpr std::string_view kPatchKekLabel = "patch-kek";
inline constexpr std::string_view kManifestKekLabel = "manifest-kek";

inline constexpr std::size_t kTagLen = 16;
// Largest stored object accepted: 2^36 bytes of plaintext plus slack for the tag.
inline constexpr std::uint64_t kMaxStoredLen = (std::uint64_t{1} << 36) + 32;

// A content hash in multihash form: 0x1E (BLAKE3), 0x20 (32 bytes), digest.
class Multihash {
 public:
  static constexpr std::uint8_t kCode = 0x1E;
  static constexpr std::uint8_t kLen = 0x20;
  static constexpr std::size_t kByteLen = 34;
  static constexpr std::size_t kTextLen = 46;

  Multihash() = default;
  explicit Multihash(const ContentHash& digest) : digest_(digest) {}

  // Only the exact 34-byte form is accepted.
  static std::optional<Multihash> from_bytes(std::span<const std::uint8_t> bytes);
  // The 46-character unpadded base64url form; anything else is InvalidHash.
  static std::expected<Multihash, DistError> parse(std::string_view text);

  const ContentHash& digest() const { return digest_; }
  std::array<std::uint8_t, kByteLen> bytes() const;
  std::string text() const;

  friend bool operator==(const Multihash&, const Multihash&) = default;
  friend auto operator<=>(const Multihash&, const Multihash&) = default;

 private:
  ContentHash digest_{};
};

// Strict base64url without padding: the URL-safe alphabet only, no '=', and
// zero bits past the last whole byte. The error is the reason as text.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64url(std::string_view text);

Key chunk_kek(const Key& depot_kek);
Key patch_kek(const Key& depot_kek);
Key manifest_kek(const Key& depot_kek);
// Key of one chunk or delta: keyed BLAKE3 of the raw digest under its role's KEK.
Key content_key(const Key& kek, const ContentHash& hash);

ContentHash hash_blob(std::span<const std::uint8_t> bytes);
std::string hash_text(const ContentHash& hash);
std::expected<ContentHash, DistError> parse_hash(std::string_view text);
// "m/" followed by the text form: the key a manifest is addressed by.
std::string format_hash(const ContentHash& hash);

// AES-256-GCM over ciphertext||tag, nonce = first 12 digest bytes, no AAD.
// The plaintext is not compared with `hash`; the caller does that after
// any decompression. The input is left untouched.
std::expected<std::vector<std::uint8_t>, DistError> decrypt(const Key& key, const ContentHash& hash,
                                                            std::span<const std::uint8_t> stored);
// The same, decrypting inside the caller's buffer and shrinking it by the
// tag. On failure the buffer is wiped and emptied, so no unauthenticated
// plaintext is left behind.
std::expected<void, DistError> decrypt_in_place(const Key& key, const ContentHash& hash,
                                                std::vector<std::uint8_t>& buffer);

}  // namespace kdist_core::crypto

namespace kdist_core {
using crypto::Multihash;
}

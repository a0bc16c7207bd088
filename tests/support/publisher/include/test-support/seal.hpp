#pragma once
// Stored CDN objects made the way the publisher makes them, with OpenSSL and
// zstd directly and so independently of the code under test: AES-256-GCM
// under the object's key, the nonce from its hash, the tag appended.

#include <cstdint>
#include <string>
#include <vector>

#include "kdist-core/crypto.hpp"

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

// Throws when OpenSSL refuses.
Bytes seal(const kdist_core::crypto::Key& key, const kdist_core::crypto::ContentHash& hash, const Bytes& plain);
Bytes zstd(const Bytes& plain, int level = 1);
// The bytes as FakeCdn stores them.
std::string text_of(const Bytes& bytes);

struct Chunk {
  kdist_core::crypto::ContentHash hash;
  std::string stored;
};

// A chunk as the CDN stores it: its hash names it and, under the depot's
// chunk KEK, derives its key; compressed, then sealed.
Chunk make_chunk(const kdist_core::crypto::Key& chunk_kek, const Bytes& plain);

}  // namespace test_support

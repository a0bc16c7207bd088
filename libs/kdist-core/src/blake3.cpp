/*
 * Wraps the C BLAKE3 hasher: the constructor or a factory picks plain, keyed or key-derivation
 * mode, update() absorbs input in call order, and finalize() reads the digest.
 */
#include "kdist-core/blake3.hpp"

#include <string>

namespace kdist_core {

Blake3::Blake3() { blake3_hasher_init(&state_); }

Blake3 Blake3::keyed(const std::array<std::uint8_t, 32>& key) {
  Blake3 h;
  blake3_hasher_init_keyed(&h.state_, key.data());
  return h;
}

Blake3 Blake3::derive_key(std::string_view context) {
  Blake3 h;
  // The raw variant takes a length, so context needs no terminating NUL; the key material follows
  // through update().
  blake3_hasher_init_derive_key_raw(&h.state_, context.data(), context.size());
  return h;
}

Blake3& Blake3::update(std::span<const std::uint8_t> bytes) {
  blake3_hasher_update(&state_, bytes.data(), bytes.size());
  return *this;
}

Blake3& Blake3::update(std::string_view bytes) {
  blake3_hasher_update(&state_, bytes.data(), bytes.size());
  return *this;
}

Digest Blake3::finalize() const {
  Digest out{};
  blake3_hasher_finalize(&state_, out.data(), out.size());
  return out;
}

// Fills out whatever its length: 32 bytes equal finalize(), a longer span extends them. The state
// stays unchanged, so update() may continue afterwards.
void Blake3::finalize_into(std::span<std::uint8_t> out) const {
  blake3_hasher_finalize(&state_, out.data(), out.size());
}

Digest blake3(std::span<const std::uint8_t> bytes) { return Blake3().update(bytes).finalize(); }

Digest blake3_keyed(const std::array<std::uint8_t, 32>& key, std::span<const std::uint8_t> bytes) {
  return Blake3::keyed(key).update(bytes).finalize();
}

}  // namespace kdist_core

/*
 * Generates Ed25519 keys with libsodium and writes them and their signatures in minisign's text
 * formats. generate() fills the id and both key halves that the other methods read. sign() then
 * produces a four-line signature file, while public_text() and public_file() give a verifier the
 * matching public side. key_id_of() goes the other way, from a key line back to the id in it.
 */
#pragma once

// Makes minisign keys and signatures for tests (prehashed or legacy).

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <sodium.h>

namespace test_support::minisign {

inline std::string base64(const std::uint8_t* data, std::size_t size) {
  // The length from libsodium counts a terminating NUL, so 64 bytes of input get a buffer of 89
  // and end as 88 characters.
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

struct SigningKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};

  static SigningKey generate() {
    // A repeated call returns 1, so only a negative result is a failure and many keys can be made
    // in one process.
    if (sodium_init() < 0) std::abort();
    SigningKey k;
    crypto_sign_keypair(k.public_key.data(), k.secret_key.data());
    randombytes_buf(k.key_id.data(), k.key_id.size());
    return k;
  }

  // The 56-character key line.
  std::string public_text() const {
    // 2 + 8 + 32 = 42 bytes, a multiple of three, so the base64 text has no padding.
    std::vector<std::uint8_t> bytes = {'E', 'd'};
    bytes.insert(bytes.end(), key_id.begin(), key_id.end());
    bytes.insert(bytes.end(), public_key.begin(), public_key.end());
    return base64(bytes.data(), bytes.size());
  }

  // The text of a public-key file: an untrusted comment, then the key line.
  std::string public_file() const {
    return "untrusted comment: minisign public key of a test\n" + public_text() + "\n";
  }

  // A signature file over the data. `claimed_id` replaces the key id written
  // into the signature when given.
  std::string sign(std::string_view data, bool prehashed = true, std::string_view trusted = "timestamp:1\tfile:a.zip",
                   const std::array<std::uint8_t, 8>* claimed_id = nullptr) const {
    std::array<std::uint8_t, 64> sig{};
    if (prehashed) {
      std::array<std::uint8_t, 64> digest{};
      // Unkeyed BLAKE2b with a 64-byte result; the signature below then covers this digest instead
      // of the data.
      crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                         nullptr, 0);
      crypto_sign_detached(sig.data(), nullptr, digest.data(), digest.size(), secret_key.data());
    } else {
      crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                           secret_key.data());
    }
    // The second letter tells a verifier what was signed: 'D' the digest, 'd' the data itself. The
    // key line carries "Ed" for both.
    std::vector<std::uint8_t> line = {'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
    // Only the id written out changes; secret_key still signs, so a claimed id gives a valid
    // signature under a mismatched id.
    const auto& id = claimed_id ? *claimed_id : key_id;
    line.insert(line.end(), id.begin(), id.end());
    line.insert(line.end(), sig.begin(), sig.end());
    // The second signature covers the first one's 64 bytes followed by the trusted comment without
    // its "trusted comment: " label, which binds that comment to this signature.
    std::vector<std::uint8_t> global_input(sig.begin(), sig.end());
    global_input.insert(global_input.end(), trusted.begin(), trusted.end());
    std::array<std::uint8_t, 64> global{};
    crypto_sign_detached(global.data(), nullptr, global_input.data(), global_input.size(), secret_key.data());
    return "untrusted comment: signature from a test key\n" + base64(line.data(), line.size()) +
           "\ntrusted comment: " + std::string(trusted) + "\n" + base64(global.data(), global.size()) + "\n";
  }
};

// The key id encoded in a key line.
inline std::array<std::uint8_t, 8> key_id_of(std::string_view public_text) {
  std::array<std::uint8_t, 42> bytes{};
  std::size_t len = 0;
  sodium_base642bin(bytes.data(), bytes.size(), public_text.data(), public_text.size(), nullptr, &len, nullptr,
                    sodium_base64_VARIANT_ORIGINAL);
  std::array<std::uint8_t, 8> id{};
  // The id follows the two algorithm letters, so it is bytes 2 to 9 of the decoded 42.
  std::copy_n(bytes.begin() + 2, 8, id.begin());
  return id;
}

}  // namespace test_support::minisign

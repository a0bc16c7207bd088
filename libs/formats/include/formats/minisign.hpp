#pragma once

// The minisign formats: public keys, signature files, and a verifier that
// takes the signed data in pieces (prehashed signatures only).

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace formats::minisign {

// The verifier's refusals; `message` gives the text users see.
enum class Fault : std::uint8_t {
  invalid_encoding,       // "Invalid encoding in minisign data"
  unexpected_algorithm,   // "Unexpected signature algorithm"
  unsupported_algorithm,  // "Unsupported signature algorithm"
  different_key,          // "Signature created with a different key"
  legacy_signature,       // "Legacy signatures are not supported; sign with prehashing"
  verification_failed,    // "The signature verification failed"
};
std::string_view message(Fault fault);

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};

  // The key line: base64 of "Ed", the key id and the Ed25519 key.
  static std::expected<PublicKey, Fault> decode(std::string_view base64);
  // The text of a public-key file: an untrusted comment line, then the key line.
  static std::expected<PublicKey, Fault> decode_file(std::string_view text);
};

struct Signature {
  std::array<std::uint8_t, 2> algorithm{};  // "ED" prehashed, "Ed" legacy
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};

  bool prehashed() const { return algorithm[0] == 'E' && algorithm[1] == 'D'; }

  // The text of a signature file: untrusted comment, signature line,
  // trusted comment, global signature.
  static std::expected<Signature, Fault> decode(std::string_view text);
};

// Checks data held whole against one signature of either kind: prehashed
// ("ED") or legacy ("Ed"), then the global signature over the trusted comment.
std::expected<void, Fault> verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data);

// Checks data fed in pieces against one signature and key.
class StreamVerifier {
 public:
  // Refuses another key's signature and legacy signatures.
  static std::expected<StreamVerifier, Fault> begin(const PublicKey& key, const Signature& signature);
  StreamVerifier(StreamVerifier&&) noexcept;
  StreamVerifier& operator=(StreamVerifier&&) noexcept;
  ~StreamVerifier();

  void update(std::span<const std::uint8_t> data);
  // The signature over the data, then the global signature over the trusted comment.
  std::expected<void, Fault> finish();

 private:
  struct State;
  StreamVerifier(const PublicKey& key, const Signature& signature);
  PublicKey key_;
  Signature signature_;
  std::unique_ptr<State> state_;
};

}  // namespace formats::minisign

/*
 * Turns minisign key and signature text into fixed-size structs and checks Ed25519 signatures with
 * libsodium. Decoding checks line count, prefixes and exact byte lengths before it copies
 * anything, so the verifying code can rely on full arrays. Data held whole goes through verify;
 * data in pieces goes through begin, then update as often as needed, then finish. Both paths
 * compare key ids first, then check the signature over the data, and last the global signature
 * through the shared verify_global.
 */
#include "formats/minisign.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <sodium.h>

#include <base/ascii.hpp>
#include <base/base64.hpp>

namespace formats::minisign {

namespace {

// Runs before the hashing and signature calls in verify and begin. The static local makes the
// first caller initialise the library while others wait, and later calls reuse the result.
void ensure_sodium() {
  // sodium_init is safe to call more than once and from several threads.
  static const int ready = sodium_init();
  // sodium_init gives 0 or 1 when the library is usable and a negative value on failure.
  if (ready < 0) std::abort();
}

// A line as minisign reads it: only the line break goes (CR and LF), so a
// trusted comment keeps its trailing blanks, which its signature covers.
std::string_view trim_line_end(std::string_view line) { return base::trim_end(line, "\r\n"); }

// A base64 or blank line: white space around it does not count.
std::string_view trim_blanks(std::string_view text) { return base::trim_start(base::trim_end(text, " \t\r"), " \t"); }

// Strict base64 (standard alphabet, padded) of exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text, std::size_t size) {
  auto bytes = base::decode_base64(text, base::base64_standard);
  // The exact length is what lets callers index and copy at fixed offsets without further checks.
  if (!bytes || bytes->size() != size) return std::nullopt;
  return std::move(*bytes);
}

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

}  // namespace

std::string_view message(Fault fault) {
  switch (fault) {
    case Fault::invalid_encoding: return "Invalid encoding in minisign data";
    case Fault::unexpected_algorithm: return "Unexpected signature algorithm";
    case Fault::unsupported_algorithm: return "Unsupported signature algorithm";
    case Fault::different_key: return "Signature created with a different key";
    case Fault::legacy_signature: return "Legacy signatures are not supported; sign with prehashing";
    case Fault::verification_failed: return "The signature verification failed";
  }
  return "Invalid encoding in minisign data";
}

std::expected<PublicKey, Fault> PublicKey::decode(std::string_view base64) {
  // 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the key.
  auto bytes = decode_base64(trim_blanks(base64), 42);
  if (!bytes) return std::unexpected(Fault::invalid_encoding);
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::unexpected(Fault::unsupported_algorithm);
  PublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<PublicKey, Fault> PublicKey::decode_file(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Reading up to three lines is enough to notice one too many: a third line that is not blank
  // makes the count wrong below.
  while (start < text.size() && lines.size() < 3) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(trim_line_end(text.substr(start, end - start)));
    // On a last line without a break this steps past the end of the text, which ends the loop.
    start = end + 1;
  }
  while (!lines.empty() && trim_blanks(lines.back()).empty()) lines.pop_back();
  if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) return std::unexpected(Fault::invalid_encoding);
  return decode(trim_blanks(lines[1]));
}

std::expected<Signature, Fault> Signature::decode(std::string_view text) {
  // Four lines; a final line break (or its absence) makes no difference.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // One more than the four wanted, so that a fifth line with content is refused.
  while (start < text.size() && lines.size() < 5) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(trim_line_end(text.substr(start, end - start)));
    start = end + 1;
  }
  while (!lines.empty() && trim_blanks(lines.back()).empty()) lines.pop_back();
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
    return std::unexpected(Fault::invalid_encoding);
  }
  // 74 bytes: 2 for the algorithm, 8 for the key id, 64 for the signature. The global signature is
  // a bare 64 bytes.
  auto sig = decode_base64(trim_blanks(lines[1]), 74);
  auto global = decode_base64(trim_blanks(lines[3]), 64);
  if (!sig || !global) return std::unexpected(Fault::invalid_encoding);
  Signature out;
  std::copy_n(sig->begin(), 2, out.algorithm.begin());
  // Only the case of the second letter differs between the two kinds; both decode here, and
  // prehashed() tells them apart later.
  if (out.algorithm[0] != 'E' || (out.algorithm[1] != 'd' && out.algorithm[1] != 'D')) {
    return std::unexpected(Fault::unexpected_algorithm);
  }
  std::copy_n(sig->begin() + 2, 8, out.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, out.signature.begin());
  // The prefix is left out because the global signature covers only the text after it.
  out.trusted_comment.assign(lines[2].substr(trusted_prefix.size()));
  std::copy_n(global->begin(), 64, out.global_signature.begin());
  return out;
}

namespace {

std::expected<void, Fault> verify_global(const PublicKey& key, const Signature& signature) {
  // The global signature binds the trusted comment to the signature.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  // The order matters: the signed message is the 64 signature bytes followed directly by the
  // comment.
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) !=
      0) {
    return std::unexpected(Fault::verification_failed);
  }
  return {};
}

}  // namespace

std::expected<void, Fault> verify(const PublicKey& key, const Signature& signature,
                                  std::span<const std::uint8_t> data) {
  ensure_sodium();
  // Checked first so that a wrong key is reported as such and not as a failed verification.
  if (key.key_id != signature.key_id) return std::unexpected(Fault::different_key);
  int rc = 0;
  if (signature.prehashed()) {
    // Prehashed signatures sign the 64-byte BLAKE2b digest of the data, without a key, instead of
    // the data.
    std::uint8_t digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(signature.signature.data(), digest, sizeof digest, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (rc != 0) return std::unexpected(Fault::verification_failed);
  // Success needs both signatures; the trusted comment must not be relied on before this passes.
  return verify_global(key, signature);
}

// Defined here so that the header needs no libsodium types.
struct StreamVerifier::State {
  crypto_generichash_state hash;
};

StreamVerifier::StreamVerifier(const PublicKey& key, const Signature& signature)
    : key_(key), signature_(signature), state_(std::make_unique<State>()) {
  // The digest length is part of the BLAKE2b parameters, so it must equal the one finish asks for;
  // otherwise the digest would differ from the one verify computes.
  crypto_generichash_init(&state_->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

// These are defaulted here because unique_ptr can only destroy State where the type is complete. A
// moved-from verifier has a null state_ and must not be updated or finished.
StreamVerifier::StreamVerifier(StreamVerifier&&) noexcept = default;
StreamVerifier& StreamVerifier::operator=(StreamVerifier&&) noexcept = default;
StreamVerifier::~StreamVerifier() = default;

std::expected<StreamVerifier, Fault> StreamVerifier::begin(const PublicKey& key, const Signature& signature) {
  ensure_sodium();
  if (key.key_id != signature.key_id) return std::unexpected(Fault::different_key);
  // A legacy signature covers the data itself, which a stream never holds whole.
  if (!signature.prehashed()) return std::unexpected(Fault::legacy_signature);
  return StreamVerifier(key, signature);
}

// How the data is cut into pieces does not affect the digest, but their order does.
void StreamVerifier::update(std::span<const std::uint8_t> data) {
  crypto_generichash_update(&state_->hash, data.data(), data.size());
}

// Closes the hash, so call it once, after the last update. Data already handed on by the caller is
// unverified until this succeeds.
std::expected<void, Fault> StreamVerifier::finish() {
  std::uint8_t digest[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state_->hash, digest, sizeof digest);
  if (crypto_sign_verify_detached(signature_.signature.data(), digest, sizeof digest, key_.key.data()) != 0) {
    return std::unexpected(Fault::verification_failed);
  }
  return verify_global(key_, signature_);
}

}  // namespace formats::minisign

/*
 * Derives keys with keyed BLAKE3, converts content hashes to and from multihash text, and opens
 * AES-256-GCM objects stored as ciphertext followed by the tag. A depot key gives a chunk, patch
 * or manifest key, and content_key combines such a key with a content hash into a key for one
 * object. The two decrypt functions take a key and the hash, which also supplies the nonce; they
 * share one length check and gcm_open, and hand out plaintext only after the tag matches.
 */
#include "kdist-core/crypto.hpp"

#include <algorithm>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <base/base64.hpp>
#include <logging/logging.hpp>

namespace kdist_core::crypto {
namespace {

// The kek is the BLAKE3 key and the label is the message, so different labels give unrelated
// subkeys of one kek.
Key keyed_label(const Key& kek, std::string_view label) { return Blake3::keyed(kek).update(label).finalize(); }

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Decrypts `len` bytes from `in` to `out` (which may be the same memory) and
// checks `tag`. Nothing is trusted until this returns true.
bool gcm_open(const Key& key, const ContentHash& hash, const std::uint8_t* in, std::uint8_t* out, std::size_t len,
              const std::uint8_t* tag) {
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  // The cipher is chosen first, without key or nonce, because the nonce length has to be set
  // before the nonce is passed.
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) return false;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1) return false;
  // Only the first 12 bytes of the hash are read here, as the nonce.
  if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), hash.data()) != 1) return false;
  // EVP lengths are int: feed large objects in pieces.
  constexpr std::size_t kStep = std::size_t{1} << 30;
  std::size_t done = 0;
  while (done < len) {
    const std::size_t n = std::min(kStep, len - done);
    int outl = 0;
    if (EVP_DecryptUpdate(ctx.get(), out + done, &outl, in + done, static_cast<int>(n)) != 1) return false;
    if (static_cast<std::size_t>(outl) != n) return false;
    done += n;
  }
  // The expected tag has to be in place before the final call, which does the comparison. OpenSSL
  // takes a non-const pointer here but only reads from it.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLen), const_cast<std::uint8_t*>(tag)) !=
      1)
    return false;
  int finl = 0;
  return EVP_DecryptFinal_ex(ctx.get(), out + done, &finl) == 1;
}

// The lower bound keeps size minus kTagLen from wrapping; exactly kTagLen bytes means an empty
// plaintext.
bool acceptable_length(std::size_t n) { return n >= kTagLen && n <= kMaxStoredLen; }

void trace_decrypting(const ContentHash& hash, std::size_t len) {
  LOG_TRACE("kdist_core::crypto", "decrypting", {{"hash", hash_text(hash)}, {"ciphertext_len", len}});
}

}  // namespace

std::optional<Multihash> Multihash::from_bytes(std::span<const std::uint8_t> bytes) {
  // Size is tested first, so the two header bytes can be indexed even when the input is empty.
  if (bytes.size() != kByteLen || bytes[0] != kCode || bytes[1] != kLen) return std::nullopt;
  ContentHash d{};
  std::copy(bytes.begin() + 2, bytes.end(), d.begin());
  return Multihash(d);
}

std::array<std::uint8_t, Multihash::kByteLen> Multihash::bytes() const {
  std::array<std::uint8_t, kByteLen> out{};
  out[0] = kCode;
  out[1] = kLen;
  std::copy(digest_.begin(), digest_.end(), out.begin() + 2);
  return out;
}

std::string Multihash::text() const {
  const auto b = bytes();
  return base::encode_base64(b, base::base64url_unpadded);
}

std::expected<Multihash, DistError> Multihash::parse(std::string_view text) {
  // A wrong length is refused before decoding. All three failures give the same InvalidHash, so
  // the caller can't tell them apart.
  if (text.size() != kTextLen) return std::unexpected(DistError::InvalidHash{});
  auto bytes = decode_base64url(text);
  if (!bytes) return std::unexpected(DistError::InvalidHash{});
  auto mh = from_bytes(*bytes);
  if (!mh) return std::unexpected(DistError::InvalidHash{});
  return *mh;
}

std::expected<std::vector<std::uint8_t>, std::string> decode_base64url(std::string_view text) {
  auto bytes = base::decode_base64(text, base::base64url_unpadded);
  if (!bytes) return std::unexpected(bytes.error().message());
  return std::move(*bytes);
}

Key chunk_kek(const Key& depot_kek) { return keyed_label(depot_kek, kChunkKekLabel); }
Key patch_kek(const Key& depot_kek) { return keyed_label(depot_kek, kPatchKekLabel); }
Key manifest_kek(const Key& depot_kek) { return keyed_label(depot_kek, kManifestKekLabel); }

// The content hash is the message under kek, so objects with different hashes get different keys.
Key content_key(const Key& kek, const ContentHash& hash) { return blake3_keyed(kek, hash); }

ContentHash hash_blob(std::span<const std::uint8_t> bytes) { return blake3(bytes); }

std::string hash_text(const ContentHash& hash) { return Multihash(hash).text(); }

std::expected<ContentHash, DistError> parse_hash(std::string_view text) {
  auto mh = Multihash::parse(text);
  if (!mh) return std::unexpected(mh.error());
  return mh->digest();
}

// parse_hash does not accept this form: the slash is outside the base64url alphabet.
std::string format_hash(const ContentHash& hash) { return "m/" + hash_text(hash); }

std::expected<std::vector<std::uint8_t>, DistError> decrypt(const Key& key, const ContentHash& hash,
                                                            std::span<const std::uint8_t> stored) {
  trace_decrypting(hash, stored.size());
  if (!acceptable_length(stored.size())) return std::unexpected(DistError::DecryptionFailed{});
  const std::size_t len = stored.size() - kTagLen;
  // One output buffer the size of the object, truncated by the tag afterwards.
  std::vector<std::uint8_t> out(stored.size());
  if (!gcm_open(key, hash, stored.data(), out.data(), len, stored.data() + len)) {
    // GCM writes plaintext before the tag is checked, so a failed open can leave unverified bytes
    // here; they are wiped before the vector is freed.
    OPENSSL_cleanse(out.data(), out.size());
    return std::unexpected(DistError::DecryptionFailed{});
  }
  out.resize(len);
  return out;
}

// Overwrites the buffer with the plaintext and drops the tag. On failure the buffer comes back
// wiped and empty, so the ciphertext is gone and a retry needs it loaded again.
std::expected<void, DistError> decrypt_in_place(const Key& key, const ContentHash& hash,
                                                std::vector<std::uint8_t>& buffer) {
  trace_decrypting(hash, buffer.size());
  if (!acceptable_length(buffer.size())) {
    OPENSSL_cleanse(buffer.data(), buffer.size());
    buffer.clear();
    return std::unexpected(DistError::DecryptionFailed{});
  }
  const std::size_t len = buffer.size() - kTagLen;
  std::array<std::uint8_t, kTagLen> tag{};
  std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(len), buffer.end(), tag.begin());
  if (!gcm_open(key, hash, buffer.data(), buffer.data(), len, tag.data())) {
    OPENSSL_cleanse(buffer.data(), buffer.size());
    buffer.clear();
    return std::unexpected(DistError::DecryptionFailed{});
  }
  buffer.resize(len);
  return {};
}

}  // namespace kdist_core::crypto

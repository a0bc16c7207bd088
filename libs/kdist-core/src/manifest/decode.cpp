/*
 * Turns the CBOR bytes of depot and patch manifests into typed structs. The decode functions log,
 * decrypt, compare the plaintext's hash and then parse; the parse functions take plaintext and
 * start at parsing. Each record reader gives read_record a table of field names and a callback
 * that receives the position of the matched name, then lets require refuse a record with mandatory
 * fields missing. Errors pass up unchanged through the nested readers as Result, and parse_with
 * renders them into a DistError at the top.
 */
#include "kdist-core/manifest/decode.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "manifest/cbor.hpp"
#include <logging/logging.hpp>

namespace kdist_core::manifest {
namespace {

using cbor::Error;
using cbor::Reader;
using cbor::Result;
using cbor::Width;

// The return leaves the innermost function, so inside a field callback it ends only the lambda;
// read_record then passes that error on through its own CBOR_TRY.
#define CBOR_TRY(expr)                                                        \
  do {                                                                        \
    auto cbor_result = (expr);                                                \
    if (!cbor_result) return std::unexpected(std::move(cbor_result.error())); \
  } while (0)

// `lhs` is touched only after a successful read, so a failure leaves the target as it was. The
// parentheses around it let a conditional expression serve as the target, as read_permissions
// does.
#define CBOR_SET(lhs, expr)                                                   \
  do {                                                                        \
    auto cbor_result = (expr);                                                \
    if (!cbor_result) return std::unexpected(std::move(cbor_result.error())); \
    (lhs) = std::move(*cbor_result);                                          \
  } while (0)

// Lists reserve room for at most this many bytes of elements before reading:
// a forged count cannot force a large allocation.
constexpr std::size_t kListReserveBytes = std::size_t{1} << 20;

// A name's position here is its index in `seen`, in the callback's cases and in the list given to
// require, so reordering a table means changing all of them together.
template <std::size_t N>
using Fields = std::array<std::string_view, N>;

// Reads one record map: each known key once (a repeat is refused), unknown
// keys skipped with their values.
template <std::size_t N, typename OnField>
Result<void> read_record(Reader& r, const Fields<N>& fields, std::array<bool, N>& seen, OnField&& on_field) {
  auto c = r.map();
  if (!c) return std::unexpected(std::move(c.error()));
  for (;;) {
    auto more = r.next(*c);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    auto key = r.text();
    if (!key) return std::unexpected(std::move(key.error()));
    const auto it = std::find(fields.begin(), fields.end(), *key);
    if (it == fields.end()) {
      // The value must be consumed too, or the next pass would take it for a key.
      CBOR_TRY(r.skip());
      continue;
    }
    const auto index = static_cast<std::size_t>(it - fields.begin());
    // Checked before the value is read, so a repeat never overwrites the first value. A field
    // whose value was absent counts as seen as well.
    if (seen[index]) return std::unexpected(Error::custom(fmt::format("duplicate field `{}`", *it)));
    seen[index] = true;
    CBOR_TRY(on_field(index));
  }
  // Reached only at the regular end of the map; every error return abandons the whole parse
  // instead.
  r.leave();
  return {};
}

// The first absent field among `required`, in that order, is reported.
template <std::size_t N>
Result<void> require(const Fields<N>& fields, const std::array<bool, N>& seen,
                     std::initializer_list<std::size_t> required) {
  for (std::size_t i : required) {
    if (!seen[i]) return std::unexpected(Error::custom(fmt::format("missing field `{}`", fields[i])));
  }
  return {};
}

template <typename T, typename ReadOne>
Result<std::vector<T>> read_list(Reader& r, ReadOne&& read_one) {
  auto c = r.array();
  if (!c) return std::unexpected(std::move(c.error()));
  std::vector<T> out;
  // An indefinite list states no count to reserve from. With 32-byte elements the cap is 1048576 /
  // 32 = 32768 reserved slots; a longer list still loads, growing through push_back.
  if (!c->indefinite) {
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(c->remaining, kListReserveBytes / sizeof(T))));
  }
  for (;;) {
    auto more = r.next(*c);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    auto item = read_one(r);
    if (!item) return std::unexpected(std::move(item.error()));
    out.push_back(std::move(*item));
  }
  r.leave();
  return out;
}

// A byte string of the wrong length and one that from_bytes refuses give the same error. The
// length comparison comes first, so a partly filled buffer is never interpreted.
Result<Multihash> read_multihash(Reader& r) {
  std::array<std::uint8_t, Multihash::kByteLen> buf{};
  std::uint64_t total = 0;
  CBOR_TRY(r.bytes(buf.data(), buf.size(), total));
  if (total == buf.size()) {
    if (auto m = Multihash::from_bytes(buf)) return *m;
  }
  return std::unexpected(Error::custom("not a blake3 multihash"));
}

Result<Platform> read_platform(Reader& r) {
  auto t = r.text("enum");
  if (!t) return std::unexpected(std::move(t.error()));
  // Matching goes through wire_name and is exact, so `linux` is accepted and `Linux` is not. A new
  // platform has to be added to this list and to the error text below.
  for (Platform p : {Platform::Windows, Platform::Linux, Platform::Mac}) {
    if (*t == wire_name(p)) return p;
  }
  return std::unexpected(
      Error::custom(fmt::format("unknown variant `{}`, expected one of `windows`, `linux`, `mac`", *t)));
}

// Gives three outcomes: an empty optional for an absent value, otherwise the explicit true or
// false.
Result<std::optional<bool>> read_optional_bool(Reader& r) {
  auto none = r.absent();
  if (!none) return std::unexpected(std::move(none.error()));
  if (*none) return std::optional<bool>{};
  auto b = r.boolean();
  if (!b) return std::unexpected(std::move(b.error()));
  return std::optional<bool>{*b};
}

// No require call follows the read, so an empty map is valid and both fields keep their defaults.
Result<Permissions> read_permissions(Reader& r) {
  static constexpr Fields<2> kFields{"executable", "readonly"};
  std::array<bool, 2> seen{};
  Permissions p;
  CBOR_TRY(read_record(r, kFields, seen, [&](std::size_t i) -> Result<void> {
    CBOR_SET(i == 0 ? p.executable : p.readonly, read_optional_bool(r));
    return {};
  }));
  return p;
}

Result<FileEntry> read_file_entry(Reader& r) {
  static constexpr Fields<7> kFields{"path",        "root_hash", "size",           "platforms",
                                     "permissions", "chunks",    "user_modifiable"};
  std::array<bool, 7> seen{};
  FileEntry e;
  CBOR_TRY(read_record(r, kFields, seen, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: CBOR_SET(e.path, r.text()); break;
      case 1: CBOR_SET(e.root_hash, read_multihash(r)); break;
      case 2: CBOR_SET(e.size, r.unsigned_int(Width::U64)); break;
      case 3: CBOR_SET(e.platforms, read_list<Platform>(r, read_platform)); break;
      case 4: {
        // An absent value leaves `permissions` as default constructed, the same result as a
        // missing key.
        auto none = r.absent();
        if (!none) return std::unexpected(std::move(none.error()));
        if (!*none) CBOR_SET(e.permissions, read_permissions(r));
        break;
      }
      case 5: CBOR_SET(e.chunks, read_list<Multihash>(r, read_multihash)); break;
      case 6: CBOR_SET(e.user_modifiable, r.boolean()); break;
      default: break;
    }
    return {};
  }));
  // Indexes 4 and 6 are left out: `permissions` and `user_modifiable` may be missing and then keep
  // the defaults of FileEntry.
  CBOR_TRY(require(kFields, seen, {0, 1, 2, 3, 5}));
  return e;
}

// One bad file entry fails the whole manifest, since read_list stops at the first error and drops
// what it had gathered. Unlike in a patch manifest, `manifest_version` is mandatory here.
Result<DepotManifest> read_depot_manifest(Reader& r) {
  static constexpr Fields<3> kFields{"manifest_version", "chunk_size", "files"};
  std::array<bool, 3> seen{};
  DepotManifest m;
  CBOR_TRY(read_record(r, kFields, seen, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: CBOR_SET(m.manifest_version, r.unsigned_int(Width::U32)); break;
      case 1: CBOR_SET(m.chunk_size, r.unsigned_int(Width::U32)); break;
      case 2: CBOR_SET(m.files, read_list<FileEntry>(r, read_file_entry)); break;
      default: break;
    }
    return {};
  }));
  CBOR_TRY(require(kFields, seen, {0, 1, 2}));
  return m;
}

Result<PatchEntry> read_patch_entry(Reader& r) {
  static constexpr Fields<8> kFields{"path",       "from_hash",   "to_hash",   "delta_hash",
                                     "delta_size", "stored_size", "algorithm", "compression"};
  std::array<bool, 8> seen{};
  PatchEntry e;
  CBOR_TRY(read_record(r, kFields, seen, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: CBOR_SET(e.path, r.text()); break;
      case 1: CBOR_SET(e.from_hash, read_multihash(r)); break;
      case 2: CBOR_SET(e.to_hash, read_multihash(r)); break;
      case 3: CBOR_SET(e.delta_hash, read_multihash(r)); break;
      case 4: CBOR_SET(e.delta_size, r.unsigned_int(Width::U64)); break;
      case 5: CBOR_SET(e.stored_size, r.unsigned_int(Width::U64)); break;
      case 6: {
        // Read into a 64-bit temporary, then mapped. A code outside the list is kept rather than
        // refused: 9 becomes PatchAlgorithm::unknown(9), and the rest of the manifest still
        // parses.
        std::uint64_t code = 0;
        CBOR_SET(code, r.unsigned_int(Width::U16));
        e.algorithm = code == 1   ? PatchAlgorithm::rsync()
                      : code == 2 ? PatchAlgorithm::bsdiff()
                      : code == 3 ? PatchAlgorithm::zucchini()
                                  : PatchAlgorithm::unknown(static_cast<std::uint16_t>(code));
        break;
      }
      case 7: {
        // Unlisted codes are kept here too; decompress is where an unknown kind turns into an
        // UnsupportedPatchCompression error.
        std::uint64_t code = 0;
        CBOR_SET(code, r.unsigned_int(Width::U16));
        e.compression = code == 1   ? Compression::zstd()
                        : code == 2 ? Compression::xz()
                                    : Compression::unknown(static_cast<std::uint16_t>(code));
        break;
      }
      default: break;
    }
    return {};
  }));
  // `stored_size`, `algorithm` and `compression` may be missing, in which case PatchEntry's own
  // defaults stand.
  CBOR_TRY(require(kFields, seen, {0, 1, 2, 3, 4}));
  return e;
}

Result<PatchManifest> read_patch_manifest(Reader& r) {
  static constexpr Fields<4> kFields{"manifest_version", "from_version", "to_version", "patches"};
  std::array<bool, 4> seen{};
  PatchManifest m;
  CBOR_TRY(read_record(r, kFields, seen, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: CBOR_SET(m.manifest_version, r.unsigned_int(Width::U32)); break;
      case 1: CBOR_SET(m.from_version, r.text()); break;
      case 2: CBOR_SET(m.to_version, r.text()); break;
      case 3: CBOR_SET(m.patches, read_list<PatchEntry>(r, read_patch_entry)); break;
      default: break;
    }
    return {};
  }));
  // Index 0 is left out, so a manifest without `manifest_version` parses, and the default in
  // PatchManifest is what decode_patch_manifest compares with the supported version.
  CBOR_TRY(require(kFields, seen, {1, 2, 3}));
  return m;
}

#undef CBOR_TRY
#undef CBOR_SET

// `read` is a plain function pointer, so callers name T explicitly. The CBOR error survives only
// as its rendered text inside ManifestParse.
template <typename T>
std::expected<T, DistError> parse_with(std::span<const std::uint8_t> plain, Result<T> (*read)(Reader&)) {
  Reader r(plain);
  auto out = read(r);  // whatever follows the top-level map is ignored
  if (!out) return std::unexpected(DistError::ManifestParse{out.error().render()});
  return std::move(*out);
}

// `kind` selects the message and the name of the hash field; any value other than "depot" is
// logged as a patch.
void debug_decrypting(std::string_view kind, const crypto::ContentHash& hash, std::size_t len) {
  if (kind == "depot") {
    LOG_DEBUG("kdist_core::manifest", "decrypting depot manifest",
              {{"manifest_hash", crypto::hash_text(hash)}, {"ciphertext_len", len}});
  } else {
    LOG_DEBUG("kdist_core::manifest", "decrypting patch manifest",
              {{"patch_hash", crypto::hash_text(hash)}, {"ciphertext_len", len}});
  }
}

// `version` appears only in the patch message; for a depot it is ignored.
void debug_decoded(std::string_view kind, std::size_t entries, std::uint32_t version) {
  if (kind == "depot") {
    LOG_DEBUG("kdist_core::manifest", "decoded depot manifest", {{"files", entries}});
  } else {
    LOG_DEBUG("kdist_core::manifest", "decoded patch manifest", {{"patches", entries}, {"version", version}});
  }
}

// Decrypts and authenticates one manifest object; the plaintext's BLAKE3
// must be the announced hash before anything reads it.
std::expected<std::vector<std::uint8_t>, DistError> open_manifest(const crypto::Key& kek,
                                                                  const crypto::ContentHash& hash,
                                                                  std::span<const std::uint8_t> stored) {
  auto plain = crypto::decrypt(kek, hash, stored);
  if (!plain) return std::unexpected(std::move(plain.error()));
  // Both kinds of manifest report a differing hash as DepotHashMismatch, so the error alone does
  // not tell which one failed.
  if (crypto::hash_blob(*plain) != hash) return std::unexpected(DistError::DepotHashMismatch{});
  return plain;
}

}  // namespace

std::expected<DepotManifest, DistError> parse_depot_manifest(std::span<const std::uint8_t> plain) {
  return parse_with<DepotManifest>(plain, read_depot_manifest);
}

// Does not compare `manifest_version` with the supported one; only decode_patch_manifest does
// that.
std::expected<PatchManifest, DistError> parse_patch_manifest(std::span<const std::uint8_t> plain) {
  return parse_with<PatchManifest>(plain, read_patch_manifest);
}

std::expected<DepotManifest, DistError> decode_depot_manifest(const crypto::Key& manifest_kek,
                                                              const crypto::ContentHash& manifest_hash,
                                                              std::span<const std::uint8_t> stored) {
  // Logged ahead of decryption, so a failed decode leaves this message without the matching
  // "decoded" one.
  debug_decrypting("depot", manifest_hash, stored.size());
  auto plain = open_manifest(manifest_kek, manifest_hash, stored);
  if (!plain) return std::unexpected(std::move(plain.error()));
  auto m = parse_depot_manifest(*plain);
  if (m) debug_decoded("depot", m->files.size(), m->manifest_version);
  return m;
}

std::expected<PatchManifest, DistError> decode_patch_manifest(const crypto::Key& patch_kek,
                                                              const crypto::ContentHash& patch_hash,
                                                              std::span<const std::uint8_t> stored) {
  debug_decrypting("patch", patch_hash, stored.size());
  auto plain = open_manifest(patch_kek, patch_hash, stored);
  if (!plain) return std::unexpected(std::move(plain.error()));
  auto m = parse_patch_manifest(*plain);
  if (!m) return m;
  // The check needs a complete parse first. A newer manifest whose fields no longer fit this
  // reader therefore fails with ManifestParse, not PatchManifestTooNew. A version equal to the
  // supported one passes.
  if (m->manifest_version > kPatchManifestSupported) {
    return std::unexpected(DistError::PatchManifestTooNew{m->manifest_version, kPatchManifestSupported});
  }
  debug_decoded("patch", m->patches.size(), m->manifest_version);
  return m;
}

// Backslashes are replaced first so that a leading `.\` is also recognised: `.\bin\app` becomes
// `./bin/app` and then `bin/app`. One leading `./` is removed, not a series of them.
std::string normalize_path(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  if (out.starts_with("./")) out.erase(0, 2);
  return out;
}

}  // namespace kdist_core::manifest

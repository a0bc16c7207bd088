/*
 * Builds manifests byte by byte with a CBOR encoder and checks what the depot and patch decoders
 * make of them. Tests of the format alone hand plain bytes to the parse functions. Tests of the
 * whole path hash the plaintext, seal it under a key and that hash, and call the decode functions,
 * which decrypt, compare the hash and then parse. The document builders write definite counts up
 * front, so a callback that adds entries has to match the count announced for it.
 */
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "kdist-core/crypto.hpp"
#include "kdist-core/manifest/decode.hpp"
#include "test-support/cbor_encoder.hpp"
#include "test-support/seal.hpp"

namespace {

namespace crypto = kdist_core::crypto;
namespace manifest = kdist_core::manifest;
using kdist_core::DistError;
using kdist_core::Multihash;
using test_cbor::Encoder;
using Bytes = std::vector<std::uint8_t>;

// Makes a digest that is recognisable by its seed: byte i is seed * 31 + i, cut to 8 bits. mh(1)
// starts at 31 and mh(2) at 62, so a decoder that swaps two hash fields is caught.
Multihash mh(std::uint8_t seed) {
  crypto::ContentHash d{};
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(seed * 31uz + i);
  return Multihash(d);
}

// Steps by 5 from the seed, so key_from(9) begins 9, 14, 19. Different seeds give different keys,
// and the same seed gives the same key on each run.
crypto::Key key_from(std::uint8_t seed) {
  crypto::Key k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed + i * 5);
  return k;
}

using test_support::seal;

// The keys of one file entry, all present; `extra` adds entries at the end.
void file_entry(Encoder& e, std::string_view path, std::function<void(Encoder&)> extra = {},
                std::uint64_t extra_entries = 0) {
  // The map header states the number of pairs before they are written. `extra` must therefore
  // write exactly `extra_entries` key and value pairs, or the decoder would read the following
  // bytes as part of this entry or stop too early.
  e.map(5 + extra_entries)
      .text("path")
      .text(path)
      .text("root_hash")
      .hash(mh(1))
      .text("size")
      .uint(10)
      .text("platforms")
      .array(2)
      .text("windows")
      .text("mac")
      .text("chunks")
      .array(1)
      .hash(mh(2));
  if (extra) extra(e);
}

// Wraps one file entry in an otherwise valid depot manifest. The array is announced with one
// element, so `file` has to write exactly one item; it may be a broken one when the test is after
// an error inside the entry.
Bytes depot_doc(std::function<void(Encoder&)> file = {}) {
  Encoder e;
  e.map(3).text("manifest_version").uint(1).text("chunk_size").uint(1048576).text("files").array(1);
  if (file) {
    file(e);
  } else {
    file_entry(e, "bin/game.exe");
  }
  return e.data();
}

// Gives a fixed text on success, so a document that decodes against expectation shows up as a
// plain string mismatch and the error of a successful result is never read.
std::string depot_error(const Bytes& plain) {
  auto r = manifest::parse_depot_manifest(plain);
  return r ? std::string("(decoded)") : r.error().message();
}

// The patch manifest counterpart of depot_error, with the same marker for success.
std::string patch_error(const Bytes& plain) {
  auto r = manifest::parse_patch_manifest(plain);
  return r ? std::string("(decoded)") : r.error().message();
}

TEST(DepotManifest, DecryptsAuthenticatesAndDecodes) {
  // Two extra entries are announced, `permissions` and `user_modifiable`; the two flags inside the
  // nested map are counted by that map's own header.
  const Bytes plain = depot_doc([](Encoder& e) {
    file_entry(
        e, "data/a.pak",
        [](Encoder& f) {
          f.text("permissions").map(2).text("readonly").boolean(true).text("executable").null();
          f.text("user_modifiable").boolean(true);
        },
        2);
  });
  // The hash is taken over the plaintext, and the same value goes into sealing and decoding. Any
  // other value would fail the decoder's hash check.
  const auto hash = crypto::hash_blob(plain);
  const auto kek = crypto::manifest_kek(key_from(9));
  auto m = manifest::decode_depot_manifest(kek, hash, seal(kek, hash, plain));
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->manifest_version, 1u);
  EXPECT_EQ(m->chunk_size, 1048576u);
  ASSERT_EQ(m->files.size(), 1u);
  const auto& f = m->files[0];
  EXPECT_EQ(f.path, "data/a.pak");
  EXPECT_EQ(f.root_hash, mh(1));
  EXPECT_EQ(f.size, 10u);
  EXPECT_EQ(f.platforms, (std::vector{kdist_core::Platform::Windows, kdist_core::Platform::Mac}));
  EXPECT_EQ(f.chunks, std::vector{mh(2)});
  ASSERT_TRUE(f.permissions);
  EXPECT_EQ(f.permissions->readonly, true);
  // Tests for a missing value, not for false: an optional that holds false would count as true
  // here. A null flag leaves the flag unset while the permissions record itself is present.
  EXPECT_FALSE(f.permissions->executable);
  EXPECT_TRUE(f.user_modifiable);

  // Keyed per object, it would not open: the manifest KEK is the key itself.
  EXPECT_EQ(
      manifest::decode_depot_manifest(crypto::content_key(kek, hash), hash, seal(kek, hash, plain)).error().kind(),
      DistError::Kind::DecryptionFailed);
}

// Keeps three states apart for each flag: unset, false and true. An absent or null `permissions`
// gives no record at all, while an empty map gives a record with both flags unset. The expected
// values list executable first and readonly second, whatever order the document uses.
TEST(DepotManifest, PermissionFlagsDecodeEachOnItsOwn) {
  using kdist_core::manifest::Permissions;
  struct Case {
    const char* name;
    std::function<void(Encoder&)> write;  // the `permissions` value; empty: key absent
    std::optional<Permissions> expected;
  };
  auto flags = [](std::vector<std::pair<const char*, bool>> kv) {
    // Captures the list by value because the returned writer runs later, when the parameter is
    // gone.
    return [kv](Encoder& e) {
      e.map(kv.size());
      for (const auto& [k, v] : kv) e.text(k).boolean(v);
    };
  };
  const std::vector<Case> cases = {
      {"absent", {}, std::nullopt},
      {"null", [](Encoder& e) { e.null(); }, std::nullopt},
      {"empty map", flags({}), Permissions{}},
      {"executable", flags({{"executable", true}}), Permissions{true, std::nullopt}},
      {"readonly", flags({{"readonly", true}}), Permissions{std::nullopt, true}},
      {"both", flags({{"executable", true}, {"readonly", true}}), Permissions{true, true}},
      {"both reordered", flags({{"readonly", true}, {"executable", true}}), Permissions{true, true}},
      {"executable false", flags({{"executable", false}}), Permissions{false, std::nullopt}},
      {"readonly false", flags({{"readonly", false}}), Permissions{std::nullopt, false}},
      {"executable null", [](Encoder& e) { e.map(1).text("executable").null(); }, Permissions{}},
  };
  // Every case as one file of a single manifest, so flags of neighbouring
  // files cannot leak into each other either.
  Encoder e;
  e.map(3).text("manifest_version").uint(1).text("chunk_size").uint(1048576).text("files").array(cases.size());
  for (const auto& c : cases) {
    file_entry(
        e, c.name,
        [&](Encoder& f) {
          // The absent case still gets here, since file_entry is handed a callable either way. It
          // must write nothing, in step with the count of 0 passed below.
          if (!c.write) return;
          f.text("permissions");
          c.write(f);
        },
        c.write ? 1 : 0);
  }
  auto m = manifest::parse_depot_manifest(e.data());
  ASSERT_TRUE(m) << m.error().message();
  // Has to hold before the loop, which indexes the decoded files by the position of their case.
  ASSERT_EQ(m->files.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(m->files[i].path, cases[i].name);
    EXPECT_EQ(m->files[i].permissions, cases[i].expected) << cases[i].name;
  }
}

// Compares two encodings of the same manifest: the plain one from depot_doc, and one with its keys
// in another order, open-ended maps, arrays and strings, and a key the decoder does not know.
TEST(DepotManifest, IndefiniteFormsReorderedKeysAndUnknownKeysDecodeAlike) {
  const Bytes definite = depot_doc();
  Encoder good;
  const auto rh = mh(1).bytes();
  // Each indefinite item needs its own end(), and the pieces between are joined: "win" and "dows"
  // make windows, "pa" and "th" make the key path, and the root hash comes as 10 bytes plus the
  // rest. In the unknown value, a tag and the number after it count as one of the 3 array
  // elements, so a skipper that counted them apart would lose its place.
  good.map_indefinite()
      .text("files")
      .array_indefinite()
      .map_indefinite()
      .text("chunks")
      .array_indefinite()
      .hash(mh(2))
      .end()
      .text("platforms")
      .array(2)
      .text_indefinite()
      .text("win")
      .text("dows")
      .end()
      .text("mac")
      // an unknown key: skipped with its nested value, tags included
      .text("extra")
      .map(1)
      .text("k")
      .array(3)
      .raw({0xC1, 0x1A, 0, 0, 0, 1})
      .null()
      .raw({0xFB, 0, 0, 0, 0, 0, 0, 0, 0})
      .text_indefinite()
      .text("pa")
      .text("th")
      .end()
      .text("bin/game.exe")
      .text("root_hash")
      .bytes_indefinite()
      .bytes(std::span(rh).first(10))
      .bytes(std::span(rh).subspan(10))
      .end()
      .text("size")
      .uint(10)
      .end()
      .end()
      .text("chunk_size")
      .uint(1048576)
      .text("manifest_version")
      .uint(1)
      .end()
      .raw({0x00, 0xFF, 0xFF});  // after the top-level map: ignored
  auto a = manifest::parse_depot_manifest(definite);
  auto b = manifest::parse_depot_manifest(good.data());
  ASSERT_TRUE(a) << a.error().message();
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(*a, *b);
  // Equality alone would also hold if both decodes shared a wrong default, so the values of the
  // two omitted optional fields are pinned here.
  EXPECT_FALSE(b->files[0].user_modifiable);
  EXPECT_FALSE(b->files[0].permissions);
}

TEST(DepotManifest, ErrorTexts) {
  // Writes an entry with all five required fields, so that only the root hash can be at fault. The
  // lambda copies the initializer list but not the bytes behind it, so the writer has to run
  // within the same full expression, as it does inside depot_doc.
  const auto bad_hash = [](std::initializer_list<std::uint8_t> prefix, std::size_t digest) {
    return [=](Encoder& e) {
      e.map(5).text("path").text("a").text("root_hash");
      Bytes b(prefix);
      // Pads the two prefix bytes with filler: 31 gives 33 bytes and 33 gives 35, either side of
      // the valid 34. The case with another code has the right length, so there only the prefix
      // can be refused.
      b.resize(b.size() + digest, 7);
      e.bytes(b).text("size").uint(1).text("platforms").array(0).text("chunks").array(0);
    };
  };
  struct Case {
    const char* what;
    Bytes doc;
    std::string text;
  };
  const std::string kNotMultihash = R"(manifest parse: Custom("not a blake3 multihash"))";
  // `found` is the first byte of the offending item: 27 opens an 8-byte integer, 32 is the number
  // -1, 128 an empty array. `Small(n)` is the number of bytes still lacking: a key of 10 bytes
  // with 3 present lacks 7, a 4-byte argument with 2 present lacks 2. The huge array fails on
  // reading its first element, not on its claimed length.
  const std::vector<Case> cases = {
      {"8-byte argument for a u32", Encoder().map(3).text("manifest_version").uint_wide(1, 8).data(),
       R"(manifest parse: Core(Mismatch { name: "u32", found: 27 }))"},
      {"negative version", Encoder().map(1).text("manifest_version").negative(0).data(),
       R"(manifest parse: Core(Mismatch { name: "u32", found: 32 }))"},
      {"missing files", Encoder().map(2).text("manifest_version").uint(1).text("chunk_size").uint(4).data(),
       R"(manifest parse: Custom("missing field `files`"))"},
      {"first missing field in order", Encoder().map(1).text("files").array(0).data(),
       R"(manifest parse: Custom("missing field `manifest_version`"))"},
      {"array in place of the record", Encoder().array(0).data(),
       R"(manifest parse: Core(Mismatch { name: "map", found: 128 }))"},
      {"empty plaintext", Bytes{}, R"(manifest parse: Core(Eof { name: "map", expect: Small(1) }))"},
      {"non-text key", Encoder().map(1).uint(1).uint(1).data(),
       R"(manifest parse: Core(Mismatch { name: "str", found: 1 }))"},
      {"ends inside an indefinite map", Encoder().map_indefinite().text("chunk_size").uint(1).data(),
       R"(manifest parse: Core(Eof { name: "break", expect: Small(1) }))"},
      {"ends inside an argument", Encoder().map(1).text("chunk_size").raw({0x1A, 0, 0}).data(),
       R"(manifest parse: Core(Eof { name: "u32", expect: Small(2) }))"},
      {"ends inside a key", Encoder().map(1).raw({0x6A, 'c', 'h', 'u'}).data(),
       R"(manifest parse: Core(Eof { name: "str", expect: Small(7) }))"},
      {"a claimed huge string", Encoder().map(1).raw({0x7B, 0, 0, 1, 0, 0, 0, 0, 0, 'x'}).data(),
       R"(manifest parse: Core(Eof { name: "str", expect: Big }))"},
      {"a claimed huge array", Encoder().map(1).text("files").raw({0x9B, 0, 0, 1, 0, 0, 0, 0, 0}).data(),
       R"(manifest parse: Core(Eof { name: "map", expect: Small(1) }))"},
      {"invalid UTF-8 key", Encoder().map(1).raw({0x62, 0xC3, 0x28}).uint(0).data(),
       R"(manifest parse: Core(RequireUtf8 { name: "str" }))"},
      {"indefinite chunk in an indefinite string",
       Encoder().map(1).text_indefinite().text_indefinite().end().end().data(),
       R"(manifest parse: Core(RequireLength { name: "str", found: Indefinite }))"},
      {"nesting beyond 255",
       [] {
         Encoder e;
         e.map(1).text("deep");
         // The arrays are never filled or closed, so the input also ends too early. The limit of
         // 255 is passed first, and that is the error expected.
         for (int i = 0; i < 300; ++i) e.array(1);
         return e.data();
       }(),
       R"(manifest parse: Core(DepthOverflow { name: "array" }))"},
      {"duplicate field", Encoder().map(2).text("chunk_size").uint(1).text("chunk_size").uint(1).data(),
       R"(manifest parse: Custom("duplicate field `chunk_size`"))"},
      {"null then permissions again", depot_doc([](Encoder& e) {
         // A null value still counts as the field having been seen, so the second key is a
         // duplicate even though the first set nothing.
         file_entry(e, "a", [](Encoder& f) { f.text("permissions").null().text("permissions").map(0); }, 2);
       }),
       R"(manifest parse: Custom("duplicate field `permissions`"))"},
      {"file without chunks", depot_doc([](Encoder& e) {
         // Four pairs are announced and written, so the map itself is well formed and only the
         // field is lacking.
         e.map(4).text("path").text("a").text("root_hash").hash(mh(1)).text("size").uint(1).text("platforms").array(0);
       }),
       R"(manifest parse: Custom("missing field `chunks`"))"},
      {"unknown platform", depot_doc([](Encoder& e) { e.map(1).text("platforms").array(1).text("solaris"); }),
       "manifest parse: Custom(\"unknown variant `solaris`, expected one of `windows`, `linux`, `mac`\")"},
      {"quotes in the unknown variant are escaped",
       depot_doc([](Encoder& e) { e.map(1).text("platforms").array(1).text("a\"b\\"); }),
       "manifest parse: Custom(\"unknown variant `a\\\"b\\\\`, expected one of `windows`, `linux`, `mac`\")"},
      {"platform as a number", depot_doc([](Encoder& e) { e.map(1).text("platforms").array(1).uint(0); }),
       R"(manifest parse: Core(Mismatch { name: "enum", found: 0 }))"},
      {"user_modifiable as an integer", depot_doc([](Encoder& e) { e.map(1).text("user_modifiable").uint(1); }),
       R"(manifest parse: Core(Mismatch { name: "bool", found: 1 }))"},
      {"root hash of 33 bytes", depot_doc(bad_hash({0x1E, 0x20}, 31)), kNotMultihash},
      {"root hash of 35 bytes", depot_doc(bad_hash({0x1E, 0x20}, 33)), kNotMultihash},
      {"root hash with code 0x12", depot_doc(bad_hash({0x12, 0x20}, 32)), kNotMultihash},
      {"root hash as text", depot_doc([](Encoder& e) { e.map(1).text("root_hash").text("Hi"); }),
       R"(manifest parse: Core(Mismatch { name: "bytes", found: 98 }))"},
  };
  for (const auto& c : cases) EXPECT_EQ(depot_error(c.doc), c.text) << c.what;
}

// Leaving `version` empty omits the key altogether, which is not the same as writing a version.
// `entry` replaces the one patch entry and has to write exactly one item.
Bytes patch_doc(std::optional<std::uint32_t> version, bool with_patches, std::function<void(Encoder&)> entry = {}) {
  Encoder e;
  // Two version strings are written in any case, plus one pair for each optional part:
  // patch_doc(2, true) announces 4, patch_doc(std::nullopt, true) announces 3.
  e.map(2 + (version ? 1 : 0) + (with_patches ? 1 : 0));
  if (version) e.text("manifest_version").uint(*version);
  e.text("from_version").text("1.0").text("to_version").text("1.1");
  if (with_patches) {
    e.text("patches").array(1);
    if (entry) {
      entry(e);
    } else {
      e.map(5)
          .text("path")
          .text("a.bin")
          .text("from_hash")
          .hash(mh(3))
          .text("to_hash")
          .hash(mh(4))
          .text("delta_hash")
          .hash(mh(5))
          .text("delta_size")
          .uint(4096);
    }
  }
  return e.data();
}

TEST(PatchManifest, VersionsDefaultsAndCodes) {
  const auto kek = crypto::patch_kek(key_from(3));
  // Seals each document under its own hash, so decryption and the hash check pass and the outcome
  // depends on the content alone.
  const auto open = [&](const Bytes& plain) {
    const auto hash = crypto::hash_blob(plain);
    return manifest::decode_patch_manifest(kek, hash, seal(kek, hash, plain));
  };

  // Without a version key the manifest counts as version 1. The entry also omits stored size,
  // algorithm and compression, which fall back to 0, rsync and zstd.
  auto v1 = open(patch_doc(std::nullopt, true));
  ASSERT_TRUE(v1) << v1.error().message();
  EXPECT_EQ(v1->manifest_version, 1u);
  EXPECT_EQ(v1->from_version, "1.0");
  EXPECT_EQ(v1->to_version, "1.1");
  ASSERT_EQ(v1->patches.size(), 1u);
  const auto& p = v1->patches[0];
  EXPECT_EQ(p.path, "a.bin");
  EXPECT_EQ(p.from_hash, mh(3));
  EXPECT_EQ(p.to_hash, mh(4));
  EXPECT_EQ(p.delta_hash, mh(5));
  EXPECT_EQ(p.delta_size, 4096u);
  EXPECT_EQ(p.stored_size, 0u);
  EXPECT_EQ(p.algorithm, manifest::PatchAlgorithm::rsync());
  EXPECT_EQ(p.compression, manifest::Compression::zstd());

  // The highest version accepted; the next one up is refused with an error kind of its own.
  auto v2 = open(patch_doc(2, true));
  ASSERT_TRUE(v2) << v2.error().message();
  EXPECT_EQ(v2->manifest_version, 2u);

  auto v3 = open(patch_doc(3, true));
  ASSERT_FALSE(v3);
  EXPECT_EQ(v3.error().kind(), DistError::Kind::PatchManifestTooNew);
  EXPECT_EQ(v3.error().message(), "patch manifest is version 3, this build reads up to 2");
  // The whole document is read before the version is judged.
  EXPECT_EQ(open(patch_doc(3, false)).error().message(), R"(manifest parse: Custom("missing field `patches`"))");

  // An algorithm code without a name, 9, is kept as it is and does not fail the decode. Integers
  // may be wider than they need to be as long as the encoding fits the field: delta size 7 in 8
  // bytes, compression 2 in 2 bytes.
  auto codes = open(patch_doc(std::nullopt, true, [](Encoder& e) {
    e.map(8)
        .text("path")
        .text("a.bin")
        .text("from_hash")
        .hash(mh(3))
        .text("to_hash")
        .hash(mh(4))
        .text("delta_hash")
        .hash(mh(5))
        .text("delta_size")
        .uint_wide(7, 8)
        .text("stored_size")
        .uint(99)
        .text("algorithm")
        .uint(9)
        .text("compression")
        .uint_wide(2, 2);
  }));
  ASSERT_TRUE(codes) << codes.error().message();
  EXPECT_EQ(codes->patches[0].algorithm, manifest::PatchAlgorithm::unknown(9));
  EXPECT_EQ(codes->patches[0].algorithm.text(), "unknown(9)");
  EXPECT_EQ(codes->patches[0].compression, manifest::Compression::xz());
  EXPECT_EQ(codes->patches[0].stored_size, 99u);
  EXPECT_EQ(codes->patches[0].delta_size, 7u);

  // The value 1 with a 4-byte argument is too wide for a 16-bit field.
  EXPECT_EQ(patch_error(
                patch_doc(std::nullopt, true, [](Encoder& e) { e.map(1).text("algorithm").raw({0x1A, 0, 0, 0, 1}); })),
            R"(manifest parse: Core(Mismatch { name: "u16", found: 26 }))");
  // Required fields are reported in order: path is there, so from_hash is named although the later
  // ones are missing too.
  EXPECT_EQ(patch_error(patch_doc(std::nullopt, true, [](Encoder& e) { e.map(1).text("path").text("a"); })),
            R"(manifest parse: Custom("missing field `from_hash`"))");
}

TEST(Manifests, HashMismatchIsReportedBeforeDecoding) {
  // Not CBOR at all, sealed under the hash of something else.
  const Bytes plain = {0xFF, 0xFF, 0xFF};
  // Sealing under this announced hash lets decryption succeed, so the comparison with the real
  // plaintext hash is what fails. Were parsing to come first, the three bytes would give a
  // manifest parse error instead.
  const auto announced = crypto::hash_blob(Bytes{1, 2, 3});
  const auto mkek = crypto::manifest_kek(key_from(1));
  const auto pkek = crypto::patch_kek(key_from(1));
  auto d = manifest::decode_depot_manifest(mkek, announced, seal(mkek, announced, plain));
  auto p = manifest::decode_patch_manifest(pkek, announced, seal(pkek, announced, plain));
  ASSERT_FALSE(d);
  ASSERT_FALSE(p);
  EXPECT_EQ(d.error().message(), "depot hash mismatch");
  // Patch manifests share the depot wording for this error.
  EXPECT_EQ(p.error().message(), "depot hash mismatch");

  // Wrong key: the decryption error comes back unchanged.
  const Bytes doc = depot_doc();
  // The hash is right this time and only the key differs. Both keys come from the same seed, so
  // this also shows that the depot and patch derivations do not open each other's data.
  const auto h = crypto::hash_blob(doc);
  EXPECT_EQ(manifest::decode_depot_manifest(pkek, h, seal(mkek, h, doc)).error().message(), "decryption failed");
}

TEST(NormalizePath, SlashesAndOneLeadingDot) {
  // Backslashes count as slashes before the leading dot is looked for: `.\bin` becomes `./bin` and
  // then `bin`. Only one leading `./` goes, so `././x` keeps its second, an inner `/./` stays, and
  // a lone dot has no slash and is left alone.
  const std::pair<const char*, const char*> cases[] = {
      {R"(.\bin\game.exe)", "bin/game.exe"},
      {"./a/./b", "a/./b"},
      {"a\\.\\b", "a/./b"},
      {"./", ""},
      {"././x", "./x"},
      {".", "."},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(manifest::normalize_path(in), out) << in;
}

}  // namespace

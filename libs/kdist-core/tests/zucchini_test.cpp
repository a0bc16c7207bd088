/*
 * Checks the Zucchini patch reader and applier against hand-written byte vectors, broken variants
 * of them, and patches built by the test encoder. Hex strings become byte vectors, which mostly go
 * through apply_patch under an output limit; the varint readers and the read and apply steps are
 * also called directly. The V2 vector is the shared base: its mutations address bytes by fixed
 * index, so changing its layout means recomputing those indices.
 */
#include "update/zucchini.hpp"

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kdist-core/update/install.hpp"
#include "zucchini_encoder.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kdist_core::manifest::PatchAlgorithm;
using kdist_core::update::apply_patch;
using kdist_core::update::ByteReader;
namespace zu = kdist_core::update::zucchini;

// Splits on any whitespace, line breaks included, so the vectors below can be laid out one field
// per line. An empty string gives no bytes, and a token that does not start as a number makes
// std::stoul throw.
Bytes from_hex(const std::string& s) {
  Bytes out;
  std::istringstream in(s);
  std::string tok;
  while (in >> tok) out.push_back(static_cast<std::uint8_t>(std::stoul(tok, nullptr, 16)));
  return out;
}
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

const Bytes kV0 = from_hex("5A 75 63 63 02 00 00 00 03 00 00 00 C2 41 24 35 00 00 00 00 00 00 00 00 00 00 00 00");
const Bytes kV1 = from_hex(R"(5A 75 63 63 02 00 00 00 03 00 00 00 E5 D4 5D 3F 04 00 00 00 9C A3 A8 54 01 00 00 00
00 00 00 00 03 00 00 00 00 00 00 00 04 00 00 00 4E 6F 4F 70 01 00
00 00 00 00 00 00 00 00 00 00 00 00 04 00 00 00 48 69 21 0A
00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00)");
// Copies are stored as signed source skips from the end of the previous copy: 0A is +5, so the
// first reads old bytes 5 to 9; 13 is -10, so the second starts at 5 + 5 - 10 = 0. Destination
// skips 00 and 01 put them at 0 and 0 + 5 + 1 = 6, and the extra bytes "-!!" fill the gaps at 5,
// 11 and 12.
const Bytes kV2 = from_hex(R"(5A 75 63 63 02 00 00 00 0A 00 00 00 05 6D 1E 32 0D 00 00 00 DF 6C 7C E2
01 00 00 00
00 00 00 00 0A 00 00 00 00 00 00 00 0D 00 00 00 4E 6F 4F 70 01 00
02 00 00 00 0A 13
02 00 00 00 00 01
02 00 00 00 05 05
03 00 00 00 2D 21 21
02 00 00 00 00 06
02 00 00 00 20 FF
00 00 00 00
00 00 00 00)");
// Two elements: the first covers old bytes 40 to 199 and its source skip 14 (+10) counts from the
// element's start, so the copy begins at 50. The second has no old range and carries only "END\n"
// as extra data.
const Bytes kV3 = from_hex(R"(5A 75 63 63 02 00 00 00 C8 00 00 00 80 61 08 ED 9A 00 00 00 E5 46 82 33 02 00 00 00
28 00 00 00 A0 00 00 00 00 00 00 00 96 00 00 00 4E 6F 4F 70 01 00
01 00 00 00 14  01 00 00 00 00  02 00 00 00 96 01  00 00 00 00
02 00 00 00 82 01  01 00 00 00 80  00 00 00 00  00 00 00 00
00 00 00 00 01 00 00 00 96 00 00 00 04 00 00 00 4E 6F 4F 70 01 00
00 00 00 00 00 00 00 00 00 00 00 00 04 00 00 00 45 4E 44 0A
00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00)");
const Bytes kV2Old = text("ABCDEFGHIJ");
const Bytes kV2New = text("fGHIJ-ABBDE!!");

auto zucchini(const Bytes& old, const Bytes& patch, std::uint64_t max = 1 << 20) {
  return apply_patch(PatchAlgorithm::zucchini(), old, patch, max);
}

TEST(ZucchiniVarint, Decoding) {
  struct Case {
    std::string bytes;
    std::optional<std::uint32_t> value;
  };
  // Padded forms such as "80 00" are accepted, and surplus high bits of a fifth byte are dropped,
  // so 7F there reads like 0F. A sixth byte or a truncated value gives no result.
  const Case cases[] = {
      {"00", 0u},
      {"80 00", 0u},
      {"7F", 127u},
      {"96 01", 150u},
      {"FF FF FF FF 0F", 0xFFFFFFFFu},
      {"FF FF FF FF 7F", 0xFFFFFFFFu},
      {"80 80 80 80 80 00", std::nullopt},
      {"80", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const Bytes b = from_hex(c.bytes);
    ByteReader r(b);
    EXPECT_EQ(zu::read_varuint32(r), c.value) << c.bytes;
  }
  // Zigzag coding: even codes are half their value, odd ones negative, so 0x13 = 19 gives -(19 +
  // 1) / 2 = -10.
  const std::pair<std::string, std::int32_t> signed_cases[] = {
      {"00", 0}, {"02", 1}, {"01", -1}, {"0A", 5}, {"13", -10}};
  for (const auto& [bytes, value] : signed_cases) {
    const Bytes b = from_hex(bytes);
    ByteReader r(b);
    EXPECT_EQ(zu::read_varint32(r), value) << bytes;
  }
}

TEST(ZucchiniVectors, Apply) {
  Bytes v3_old(200);
  for (int i = 0; i < 200; ++i) v3_old[i] = static_cast<std::uint8_t>(i);
  Bytes v3_new(v3_old.begin() + 50, v3_old.end());
  // Raw deltas add modulo 256: the byte copied here is 50 + 130 = 180 (0xB4), and 0xB4 + 0x80
  // wraps to 0x34.
  v3_new[130] = 0x34;
  for (char c : std::string("END\n")) v3_new.push_back(static_cast<std::uint8_t>(c));

  struct Case {
    const char* name;
    Bytes old, patch, expected;
  };
  const Case cases[] = {
      {"V0", text("abc"), kV0, {}},
      {"V1", text("old"), kV1, text("Hi!\n")},
      {"V2", kV2Old, kV2, kV2New},
      {"V3", v3_old, kV3, v3_new},
  };
  for (const auto& c : cases) {
    // Guards the hand-typed V3 vector against a lost or doubled byte before its result is judged.
    ASSERT_EQ(c.name != std::string("V3") || c.patch.size() == 147, true);
    auto out = zucchini(c.old, c.patch);
    ASSERT_TRUE(out) << c.name << ": " << out.error().message();
    EXPECT_EQ(*out, c.expected) << c.name;
  }
}

struct Mutation {
  const char* what;
  std::vector<std::pair<std::size_t, std::uint8_t>> set;  // byte index, new value
  bool ok;
};

TEST(ZucchiniVectors, MutationsOfV2) {
  // Delta offsets count through the copied bytes only, 10 in V2. The second delta sits at 0 + 1 +
  // 6 = 7; skip 09 makes it 10, just past the end, while 08 gives 9, which is in range but alters
  // the wrong byte, so only the new checksum catches it.
  const Mutation cases[] = {
      {"zero diff", {{85, 0x00}}, false},
      {"copy offset past the copies", {{80, 0x09}}, false},
      {"valid offset, wrong byte: new crc", {{80, 0x08}}, false},
      {"copies 9, extra too short", {{67, 0x04}}, false},
      {"new_length 12", {{40, 0x0C}}, false},
      {"src -1", {{55, 0x15}}, false},
      {"6 + 5 > 10", {{54, 0x0C}}, false},
      {"element version 2", {{48, 0x02}}, false},
      {"element version 0", {{48, 0x00}}, false},
      {"unknown type", {{44, 'X'}}, false},
      {"executable element", {{44, 'P'}, {45, 'x'}, {46, '8'}, {47, '6'}}, false},
      {"major 1", {{4, 0x01}}, false},
      {"old magic", {{3, 0x00}}, false},
      {"element_count 0", {{24, 0x00}}, false},
      {"element_count 2", {{24, 0x02}}, false},
      {"minor 7", {{6, 0x07}}, true},
      {"old crc", {{12, 0x05 ^ 0x03}}, false},
      {"old_size 11", {{8, 0x0B}}, false},
      {"new crc", {{20, 0xDF ^ 0x01}}, false},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one mutation from leaking into the next.
    Bytes p = kV2;
    for (auto [i, v] : c.set) p[i] = v;
    auto out = zucchini(kV2Old, p);
    EXPECT_EQ(out.has_value(), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(*out, kV2New) << c.what;
    } else {
      EXPECT_EQ(out.error().message(), "delta verify failed") << c.what;
    }
  }
}

TEST(ZucchiniVectors, LengthAndTailMutationsOfV2) {
  auto with_tail = [](std::uint8_t pools, const std::string& tail) {
    Bytes p = kV2;
    // Byte 91 is the low byte of the pool count, the last field of V2, so pools appended at the
    // end directly follow their count.
    p[91] = pools;
    for (auto b : from_hex(tail)) p.push_back(b);
    return p;
  };
  Bytes appended = kV2;
  appended.push_back(0);
  Bytes removed(kV2.begin(), kV2.end() - 1);
  Bytes ref_delta = kV2;
  ref_delta[87] = 0x01;
  // The size at 87 now announces one byte, which must go in before the pool count; that count
  // moves up to 92.
  ref_delta.insert(ref_delta.begin() + 91, 0x00);

  const std::pair<const char*, Bytes> failing[] = {
      {"byte appended", appended},
      {"byte removed", removed},
      {"pool tag 0xFF", with_tail(1, "FF 00 00 00 00")},
      {"repeated pool tag", with_tail(2, "00 00 00 00 00 00 00 00 00 00")},
      {"reference delta on NoOp", ref_delta},
  };
  for (const auto& [what, p] : failing) {
    auto out = zucchini(kV2Old, p);
    ASSERT_FALSE(out) << what;
    EXPECT_EQ(out.error().message(), "delta verify failed") << what;
  }
  // An extra pool under an unused tag is tolerated on a NoOp element, with or without content, and
  // leaves the output unchanged.
  for (const auto& p : {with_tail(1, "00 00 00 00 00"), with_tail(1, "00 01 00 00 00 05")}) {
    auto out = zucchini(kV2Old, p);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, kV2New);
  }
  // A different old file, or one of another length, is refused before applying.
  EXPECT_FALSE(zucchini(text("ABCDEFGHIK"), kV2));
  EXPECT_FALSE(zucchini(text("ABCDEFGHIJK"), kV2));
}

TEST(ZucchiniApply, OutputLimitIsCheckedBeforeAllocating) {
  // V2 produces exactly 13 bytes, so the limit is inclusive.
  EXPECT_TRUE(zucchini(kV2Old, kV2, 13));
  auto out = zucchini(kV2Old, kV2, 12);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "delta verify failed");

  // A header claiming a 4 GiB output is refused by the limit, not allocated.
  Bytes huge = kV0;
  // Bytes 16 to 19 hold the new size, little-endian, here 0xFFFFFFFF.
  huge[16] = huge[17] = huge[18] = huge[19] = 0xFF;
  EXPECT_FALSE(zucchini(text("abc"), huge, 1 << 20));
}

TEST(ZucchiniApply, ExecutableElementReadsButDoesNotApply) {
  Bytes p = kV2;
  std::copy_n("Px64", 4, p.begin() + 44);
  auto read = zu::read_patch(p);
  ASSERT_TRUE(read);  // structurally valid
  // The caller supplies the output buffer, sized from the parsed header.
  Bytes out(read->new_size);
  EXPECT_EQ(zu::apply(*read, kV2Old, out), zu::Status::Fatal);
  EXPECT_FALSE(zucchini(kV2Old, p));
}

TEST(ZucchiniEncoder, RoundTripsCopiesAndDeltas) {
  // The fixed seed makes every run use the same data.
  std::mt19937 rng(7);
  Bytes old_file(50000);
  for (auto& b : old_file) b = static_cast<std::uint8_t>(rng());
  // New: a moved block with a few changed bytes, a fresh block, an earlier block.
  Bytes new_file(old_file.begin() + 20000, old_file.begin() + 30000);
  for (std::size_t i = 100; i < new_file.size(); i += 997) new_file[i] ^= 0x5A;
  for (int i = 0; i < 3000; ++i) new_file.push_back(static_cast<std::uint8_t>(rng()));
  new_file.insert(new_file.end(), old_file.begin() + 100, old_file.begin() + 8100);
  // The fresh 3000 bytes lie between the copies, at 10000 to 12999, and must travel as extra data.
  // The second source lies before the first, so its skip is negative: 100 - 30000 = -29900.
  const std::vector<zucchini_test::Copy> copies{{20000, 0, 10000}, {100, 13000, 8000}};

  const Bytes patch = zucchini_test::encode_raw(old_file, new_file, copies);
  auto out = zucchini(old_file, patch);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out, new_file);

  // Reproduces the published vector byte for byte.
  EXPECT_EQ(zucchini_test::encode_raw(kV2Old, kV2New, {{5, 0, 5}, {0, 6, 5}}), kV2);
  // An empty new file must yield a bare header with an element count of 0.
  EXPECT_EQ(zucchini_test::encode_raw(text("abc"), {}, {}), kV0);
}

}  // namespace

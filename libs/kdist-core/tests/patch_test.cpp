/*
 * Feeds hand-built and tool-made deltas to apply_patch and checks either the exact output or the
 * failure it reports. Small cases are rows of Case, pieced together with cat, entry and le64 and
 * judged by run_cases, so another rule of the rsync or bsdiff stream usually needs just one more
 * row. The rsync path is also checked against a delta made by the rdiff program, which has to be
 * installed. The last test damages a valid delta of each of three algorithms and accepts success
 * or a verify failure, but no other result.
 */
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kdist-core/update/install.hpp"
#include "test-support/command.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"
#include "zucchini_encoder.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kdist_core::DistError;
using kdist_core::manifest::PatchAlgorithm;
using kdist_core::update::apply_patch;

constexpr std::uint64_t kNoLimit = UINT64_MAX;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
const Bytes kMagic{0x72, 0x73, 0x02, 0x36};

// An out that holds no bytes differs from an absent one: "end only" must succeed with empty
// output, while "magic alone" must fail.
struct Case {
  const char* what;
  Bytes base, delta;
  std::optional<Bytes> out;  // absent: "delta verify failed"
  std::uint64_t max = kNoLimit;
};

void run_cases(PatchAlgorithm alg, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto r = apply_patch(alg, c.base, c.delta, c.max);
    if (c.out) {
      // ASSERT leaves this function on a failure, so *r is read only when it holds a value. It
      // also skips the remaining rows, though not the rest of the calling test.
      ASSERT_TRUE(r) << c.what << ": " << r.error().message();
      EXPECT_EQ(*r, *c.out) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().message(), "delta verify failed") << c.what;
    }
  }
}

TEST(RsyncDelta, Commands) {
  const Bytes base{10, 11, 12, 13, 14};
  // Copy arguments are big-endian, offset first, and the command byte sets their widths. With
  // 0x4B, the bytes 0, 1 are offset 1 and 0, 0, 0, 2 are length 2, which gives 11, 12. Offset 2
  // with length 3 ends at 5, the size of the base, and passes; length 4 would end at 6 and fails.
  // In the overflow row, 2^64 - 1 plus 2 wraps to 1, so a plain check of the sum against the base
  // size would let it through.
  run_cases(
      PatchAlgorithm::rsync(),
      {
          {"end only", base, cat({kMagic, {0x00}}), Bytes{}},
          {"magic alone", base, kMagic, std::nullopt},
          {"byte after end", base, cat({kMagic, {0x00, 0x00}}), std::nullopt},
          {"short magic", base, {0x72, 0x73, 0x02}, std::nullopt},
          {"wrong magic", base, {0x72, 0x73, 0x01, 0x36, 0x00}, std::nullopt},
          {"immediate literal", base, cat({kMagic, {0x03, 1, 2, 3, 0x00}}), Bytes{1, 2, 3}},
          {"literal cut short", base, cat({kMagic, {0x03, 1, 2}}), std::nullopt},
          {"64-byte literal", base, cat({kMagic, {0x40}, Bytes(64, 7), {0x00}}), Bytes(64, 7)},
          {"1-byte length literal", base, cat({kMagic, {0x41, 2, 8, 9, 0x00}}), Bytes{8, 9}},
          {"8-byte length literal", base, cat({kMagic, {0x44, 0, 0, 0, 0, 0, 0, 0, 1, 5, 0x00}}), Bytes{5}},
          {"length argument cut short", base, cat({kMagic, {0x42, 0}}), std::nullopt},
          {"copy of zero bytes", base, cat({kMagic, {0x45, 0, 0, 0x00}}), std::nullopt},
          {"copy to the end of the base", base, cat({kMagic, {0x45, 2, 3, 0x00}}), Bytes{12, 13, 14}},
          {"copy one past the base", base, cat({kMagic, {0x45, 2, 4, 0x00}}), std::nullopt},
          {"copy offset past the base", base, cat({kMagic, {0x45, 6, 1, 0x00}}), std::nullopt},
          {"copy 2-byte offset, 4-byte length", base, cat({kMagic, {0x4B, 0, 1, 0, 0, 0, 2, 0x00}}), Bytes{11, 12}},
          {"copy with 8-byte fields overflowing", base,
           cat({kMagic, {0x54}, Bytes(8, 0xFF), {0, 0, 0, 0, 0, 0, 0, 2}, {0x00}}), std::nullopt},
          {"copy argument cut short", base, cat({kMagic, {0x46, 0}}), std::nullopt},
          {"no end after commands", base, cat({kMagic, {0x01, 9}}), std::nullopt},
          {"command 0x55", base, cat({kMagic, {0x55, 0x00}}), std::nullopt},
          {"command 0xFF", base, cat({kMagic, {0xFF, 0x00}}), std::nullopt},
          {"mixed", base, cat({kMagic, {0x45, 0, 2, 0x02, 1, 2, 0x45, 4, 1, 0x00}}), Bytes{10, 11, 1, 2, 14}},
          {"output at the limit", base, cat({kMagic, {0x45, 0, 5, 0x00}}), base, 5},
          {"output one past the limit", base, cat({kMagic, {0x45, 0, 5, 0x00}}), std::nullopt, 4},
          // The limit holds on every append: a tiny delta that would expand to
          // 16 TiB stops at the first copy past it.
          {"expansion stopped early", base, cat({kMagic, {0x45, 0, 5}, {0x45, 0, 5}, {0x00}}), std::nullopt, 9},
      });
}

TEST(RsyncDelta, RoundTripsADeltaMadeByRdiff) {
  test_support::TempDir dir;
  std::mt19937_64 rng(42);
  Bytes base(3 << 20);
  for (auto& b : base) b = static_cast<std::uint8_t>(rng());
  Bytes target = base;
  target.erase(target.begin() + 100000, target.begin() + 150000);              // cut
  target.insert(target.begin() + 900000, 70000, 0x33);                         // insert
  // Xor with 1 guarantees that each chosen byte changes. The step gives 256 single-byte edits over
  // the second MiB.
  for (std::size_t i = 1 << 20; i < (2u << 20); i += 4099) target[i] ^= 1;     // scattered edits
  std::copy(base.begin(), base.begin() + 200000, std::back_inserter(target));  // repeat

  auto write = [&](const char* name, const Bytes& b) {
    // The temporary stream is flushed and closed at the end of this statement, before rdiff opens
    // the file.
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  write("base", base);
  write("target", target);
  // rdiff builds the delta from the signature and not from the base itself, so this has to run
  // first.
  auto sig = test_support::run_command({"rdiff", "signature", (dir / "base").string(), (dir / "sig").string()});
  ASSERT_EQ(sig.exit_code, 0) << sig.err;
  auto delta = test_support::run_command(
      {"rdiff", "delta", (dir / "sig").string(), (dir / "target").string(), (dir / "delta").string()});
  ASSERT_EQ(delta.exit_code, 0) << delta.err;
  const std::string delta_text = test_support::read_file(dir / "delta");
  const Bytes d(delta_text.begin(), delta_text.end());
  // The target is 3365728 bytes, so the delta must stay under 841432. One made mostly of literals
  // could pass the round trip while hardly testing copies.
  ASSERT_LT(d.size(), target.size() / 4);  // mostly copies

  auto out = apply_patch(PatchAlgorithm::rsync(), base, d, target.size());
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_TRUE(*out == target);
  // The limit is exact: the real size was accepted above, and one byte less must be refused
  // although the delta is valid.
  EXPECT_FALSE(apply_patch(PatchAlgorithm::rsync(), base, d, target.size() - 1));
}

// Shifting gives the same byte order on any host: le64(0x0102) starts with 0x02, 0x01 and ends
// with six zeros.
Bytes le64(std::uint64_t v) {
  Bytes out(8);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return out;
}
// A 24-byte control block, then x bytes to add to the base, then y bytes to output as they are; z
// moves the base position afterwards. The lengths are not checked against diff and extra, which
// lets a row promise 3 bytes and supply 2.
Bytes entry(std::uint64_t x, std::uint64_t y, std::uint64_t z, Bytes diff = {}, Bytes extra = {}) {
  return cat({le64(x), le64(y), le64(z), diff, extra});
}
// The top bit of z marks a backward seek and the other bits hold its distance, so kNeg | 5 goes
// back 5. This is sign and magnitude, not two's complement.
constexpr std::uint64_t kNeg = std::uint64_t{1} << 63;

TEST(BsdiffStream, Entries) {
  const Bytes base{0x10, 0x01, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};
  // Two rows would look harmless after wrapping: UINT64_MAX + 2 becomes 1, and the three seeks of
  // "seek overflows" add up to 2^64, which becomes position 0.
  std::vector<Case> cases{
      {"empty delta", base, {}, Bytes{}},
      {"add with wrap", base, entry(2, 0, 0, {0x01, 0xFF}), Bytes{0x11, 0x00}},
      {"extra bytes untouched", base, entry(1, 2, 0, {0x01}, {0xAA, 0xBB}), Bytes{0x11, 0xAA, 0xBB}},
      // Read 6 bytes, seek back 5 to position 1, add over base[1..3).
      {"seek backwards", base, cat({entry(6, 0, kNeg | 5, Bytes(6, 0)), entry(2, 0, 0, {0, 0})}),
       Bytes{0x10, 0x01, 0x20, 0x30, 0x40, 0x50, 0x01, 0x20}},
      {"seek before the start", base, entry(1, 0, kNeg | 2, {0}), std::nullopt},
      {"forward seek then add", base, cat({entry(0, 0, 7), entry(1, 0, 0, {1})}), Bytes{0x71}},
      {"add past the base", base, cat({entry(0, 0, 7), entry(2, 0, 0, {0, 0})}), std::nullopt},
      {"x + y overflows", base, entry(UINT64_MAX, 2, 0), std::nullopt},
      {"bytes missing", base, entry(0, 3, 0, {}, {1, 2}), std::nullopt},
      {"seek overflows", base, cat({entry(0, 0, kNeg - 1), entry(0, 0, kNeg - 1), entry(0, 0, 2)}), std::nullopt},
      {"output at the limit", base, entry(0, 3, 0, {}, {1, 2, 3}), Bytes{1, 2, 3}, 3},
      {"output one past the limit", base, entry(0, 3, 0, {}, {1, 2, 3}), std::nullopt, 2},
  };
  // Each length short of a full control block must fail. Length 0 is left out because an empty
  // delta is valid.
  for (std::size_t n = 1; n < 24; ++n) {
    cases.push_back({"short control block", base, Bytes(n, 0), std::nullopt});
  }
  // A complete entry comes first, so the failure has to come from the 5 bytes left over after good
  // output.
  const Bytes whole = entry(2, 0, 0, {0x01, 0xFF});
  cases.push_back({"trailing partial block", base, cat({whole, Bytes(5, 0)}), std::nullopt});
  run_cases(PatchAlgorithm::bsdiff(), cases);
}

TEST(ApplyPatch, UnknownAlgorithmIsNotAVerifyFailure) {
  // Base and delta are empty, which bsdiff accepts, so the refusal depends on the algorithm code
  // and not on the data.
  for (std::uint16_t code : {0, 9}) {
    auto r = apply_patch(PatchAlgorithm::unknown(code), {}, {}, kNoLimit);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), DistError::Kind::UnsupportedPatchAlgorithm);
    EXPECT_EQ(r.error().message(), "unsupported patch algorithm: unknown(" + std::to_string(code) + ")");
  }
}

// Hostile deltas: random corruptions of valid ones either apply within the
// limit or fail cleanly; the sanitizers catch any read outside the inputs.
TEST(ApplyPatch, CorruptedDeltasFailCleanly) {
  std::mt19937 rng(1234);
  Bytes base(4096);
  for (auto& b : base) b = static_cast<std::uint8_t>(rng());
  Bytes target = cat({Bytes(base.begin() + 1000, base.begin() + 3000), {1, 2, 3, 4, 5}});
  target[17] ^= 0x40;

  // Offset 0x03E8 is 1000 and length 0x07D0 is 2000; with the 5 literal bytes the output is 2005
  // bytes.
  const Bytes rsync = cat({kMagic, {0x4A, 0x03, 0xE8, 0x07, 0xD0}, {0x05, 1, 2, 3, 4, 5}, {0x00}});
  // With no seek first, the zeros are added to the base from position 0, so this gives
  // base[0..2000) and not the slice in target.
  const Bytes bsdiff = cat({entry(2000, 5, 0, Bytes(2000, 0), {1, 2, 3, 4, 5})});
  const Bytes zucc = zucchini_test::encode_raw(base, target, {{1000, 0, 2000}});
  const std::pair<PatchAlgorithm, Bytes> deltas[] = {
      {PatchAlgorithm::rsync(), rsync},
      {PatchAlgorithm::bsdiff(), bsdiff},
      {PatchAlgorithm::zucchini(), zucc},
  };
  for (const auto& [alg, delta] : deltas) {
    auto clean = apply_patch(alg, base, delta, 1 << 20);
    ASSERT_TRUE(clean) << alg.text();
    // The two hand-written deltas are valid but do not produce target, so only their success is
    // checked.
    if (alg.kind == PatchAlgorithm::Kind::Zucchini) {
      EXPECT_EQ(*clean, target);
    }
    for (int round = 0; round < 3000; ++round) {
      Bytes bad = delta;
      const int edits = 1 + static_cast<int>(rng() % 3);
      // An edit can write the value already there, so a round may leave the delta valid.
      for (int e = 0; e < edits; ++e) bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
      // About one round in four also cuts the delta, to anything from 0 bytes to one short of its
      // full length.
      if (rng() % 4 == 0) bad.resize(rng() % bad.size());
      auto r = apply_patch(alg, base, bad, 4096);
      if (r) {
        EXPECT_LE(r->size(), 4096u);
      } else {
        EXPECT_EQ(r.error().kind(), DistError::Kind::DeltaVerifyFailed);
      }
    }
  }
}

}  // namespace

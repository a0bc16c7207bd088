// Streamed patch application: results larger than the applier's fixed
// buffer in each format, and deltas that run past the output limit, both in
// memory and from the installed file into the part file.
#include <filesystem>

#include <gtest/gtest.h>

#include "kdist-core/blake3.hpp"
#include "kdist-core/update/file_task.hpp"
#include "test-support/temp_env.hpp"
#include "tree_fixture.hpp"
#include "update/apply_into.hpp"
#include "zucchini_encoder.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kdist_core::DistError;
using kdist_core::manifest::PatchAlgorithm;
namespace update = kdist_core::update;

void put_be(Bytes& out, std::uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_le(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Counts what reaches the sink.
struct CountingSink final : update::PatchSink {
  Bytes got;
  bool write(std::span<const std::uint8_t> piece) override {
    got.insert(got.end(), piece.begin(), piece.end());
    return true;
  }
};

struct Format {
  const char* name;
  PatchAlgorithm algorithm;
  Bytes delta;
};

// A 3 MiB base and a new file of 3.5 MiB made from it: the second half of
// the base, a changed copy of its first half, and 512 KiB of new bytes.
struct Fixture {
  Bytes base = tree_fixture::random_bytes((3 << 20) + 5, 21);
  Bytes fresh = tree_fixture::random_bytes(512 << 10, 22);
  Bytes target;
  std::vector<Format> formats;

  Fixture() {
    const std::size_t half = base.size() / 2;
    target.assign(base.begin() + static_cast<std::ptrdiff_t>(half), base.end());
    const std::size_t changed_from = target.size();
    target.insert(target.end(), base.begin(), base.begin() + static_cast<std::ptrdiff_t>(half));
    for (std::size_t i = changed_from; i < target.size(); i += 4099) target[i] ^= 0x5A;
    target.insert(target.end(), fresh.begin(), fresh.end());

    Bytes rsync{0x72, 0x73, 0x02, 0x36};
    rsync.push_back(0x4F);  // copy: 4-byte offset, 4-byte length
    put_be(rsync, half, 4);
    put_be(rsync, base.size() - half, 4);
    rsync.push_back(0x43);  // literal with a 4-byte length: the changed half and the new bytes
    put_be(rsync, target.size() - changed_from, 4);
    rsync.insert(rsync.end(), target.begin() + static_cast<std::ptrdiff_t>(changed_from), target.end());
    rsync.push_back(0x00);

    // bsdiff: add over the whole new file where the base lines up, then the new bytes.
    Bytes bsdiff;
    const std::size_t added = base.size();  // target[0, base.size()) against base[0, base.size())
    put_le(bsdiff, added);
    put_le(bsdiff, target.size() - added);
    put_le(bsdiff, 0);
    for (std::size_t i = 0; i < added; ++i) bsdiff.push_back(static_cast<std::uint8_t>(target[i] - base[i]));
    bsdiff.insert(bsdiff.end(), target.begin() + static_cast<std::ptrdiff_t>(added), target.end());

    const auto zucchini = zucchini_test::encode_raw(
        base, target,
        {{static_cast<std::uint32_t>(half), 0, static_cast<std::uint32_t>(base.size() - half)},
         {0, static_cast<std::uint32_t>(changed_from), static_cast<std::uint32_t>(half)}});

    formats = {{"rsync", PatchAlgorithm::rsync(), rsync},
               {"bsdiff", PatchAlgorithm::bsdiff(), bsdiff},
               {"zucchini", PatchAlgorithm::zucchini(), zucchini}};
  }
};

TEST(PatchStream, ResultsLargerThanTheBufferAndTheOutputLimit) {
  const Fixture fx;
  ASSERT_GT(fx.target.size(), 3 * update::PatchWriter::kBufferSize);
  for (const auto& f : fx.formats) {
    CountingSink whole;
    auto ok = update::apply_patch_into(f.algorithm, update::PatchBase(fx.base), f.delta, fx.target.size(), whole);
    ASSERT_TRUE(ok) << f.name << ": " << ok.error().message();
    EXPECT_TRUE(whole.got == fx.target) << f.name;

    // One byte short: the same error, and never more than the limit handed on.
    for (const std::uint64_t limit : {fx.target.size() - 1, std::uint64_t{(1 << 20) + 3}}) {
      CountingSink cut;
      auto refused = update::apply_patch_into(f.algorithm, update::PatchBase(fx.base), f.delta, limit, cut);
      ASSERT_FALSE(refused) << f.name;
      EXPECT_EQ(refused.error().kind(), DistError::Kind::DeltaVerifyFailed) << f.name;
      EXPECT_LE(cut.got.size(), limit) << f.name;
    }
  }
}

TEST(PatchStream, FromTheInstalledFileIntoThePartFile) {
  const Fixture fx;
  for (const auto& f : fx.formats) {
    test_support::TempDir dir;
    const auto target = dir / "game.pak";
    tree_fixture::write_file(target, fx.base);
    auto job = [&](std::uint64_t max) {
      update::PatchApplyJob j;
      j.algorithm = f.algorithm;
      j.delta = f.delta;
      j.max_output = max;
      j.to_hash = kdist_core::blake3(fx.target);
      j.path = "game.pak";
      j.target = target;
      j.base_file = target;
      return j;
    };

    auto refused = update::apply_patch_blocking(job(fx.target.size() - 1));
    ASSERT_FALSE(refused) << f.name;
    EXPECT_EQ(refused.error().kind(), DistError::Kind::DeltaVerifyFailed) << f.name;
    const std::string untouched = tree_fixture::read_text(target);
    EXPECT_TRUE(Bytes(untouched.begin(), untouched.end()) == fx.base) << f.name;
    EXPECT_FALSE(std::filesystem::exists(dir / "game.pak.kxpart")) << f.name;

    auto applied = update::apply_patch_blocking(job(fx.target.size()));
    ASSERT_TRUE(applied) << f.name << ": " << applied.error().message();
    const std::string got = tree_fixture::read_text(target);
    EXPECT_TRUE(Bytes(got.begin(), got.end()) == fx.target) << f.name;
    EXPECT_FALSE(std::filesystem::exists(dir / "game.pak.kxpart")) << f.name;
  }
}

// A large part file is hashed behind the writer piece by piece and the root
// merged at the end, a small one on the way out: lengths around the pieces'
// edges, under a limit of the same length or a larger one, each made of a
// copy straight from the base file and a literal, against the hash of the
// whole.
TEST(PatchStream, ThePartFileIsHashedWhateverItsLength) {
  constexpr std::uint64_t kMiB = 1 << 20;
  const Bytes base = tree_fixture::random_bytes(11 * kMiB, 23);
  struct Case {
    std::uint64_t length, limit;
  };
  const Case cases[] = {{0, 0},
                        {1, 1},
                        {kMiB, kMiB},
                        {kMiB, 10 * kMiB},
                        {9 * kMiB - 1, 9 * kMiB - 1},
                        {9 * kMiB, 9 * kMiB},
                        {9 * kMiB + 1, 9 * kMiB + 1},
                        {10 * kMiB + 5, 11 * kMiB}};
  for (const auto& [length, limit] : cases) {
    SCOPED_TRACE(testing::Message() << length << " bytes under a limit of " << limit);
    test_support::TempDir dir;
    const auto target = dir / "game.pak";
    tree_fixture::write_file(target, base);
    // All but the last byte copied, the last one a literal.
    Bytes delta{0x72, 0x73, 0x02, 0x36};
    if (length > 1) {
      delta.push_back(0x4F);
      put_be(delta, 0, 4);
      put_be(delta, length - 1, 4);
    }
    if (length > 0) delta.insert(delta.end(), {0x01, base[length - 1]});
    delta.push_back(0x00);
    const Bytes want(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(length));
    update::PatchApplyJob job;
    job.algorithm = PatchAlgorithm::rsync();
    job.delta = delta;
    job.max_output = limit;
    job.to_hash = kdist_core::blake3(want);
    job.path = "game.pak";
    job.target = target;
    job.base_file = target;

    auto wrong = job;
    wrong.to_hash[0] ^= 1;
    auto refused = update::apply_patch_blocking(std::move(wrong));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), DistError::Kind::DeltaVerifyFailed);
    EXPECT_FALSE(std::filesystem::exists(dir / "game.pak.kxpart"));

    // A faulty delta is refused before anything is written, however the
    // output would have been made.
    if (length > 1) {
      Bytes past_base = delta;
      past_base[9] = 0xFF;  // the top byte of the copy's length: past the base
      Bytes no_end(delta.begin(), delta.end() - 1);
      Bytes trailing = delta;
      trailing.push_back(0x00);
      for (const Bytes* bad : {&past_base, &no_end, &trailing}) {
        auto faulty = job;
        faulty.delta = *bad;
        auto failed = update::apply_patch_blocking(std::move(faulty));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind(), DistError::Kind::DeltaVerifyFailed);
        EXPECT_FALSE(std::filesystem::exists(dir / "game.pak.kxpart"));
      }
    }

    auto applied = update::apply_patch_blocking(std::move(job));
    ASSERT_TRUE(applied) << applied.error().message();
    const std::string got = tree_fixture::read_text(target);
    EXPECT_TRUE(Bytes(got.begin(), got.end()) == want);
  }
}

}  // namespace

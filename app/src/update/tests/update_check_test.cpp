// The update check through the command harness against a loopback service
// and CDN, and the pieces it shares with the update job: versions, the plan,
// the progress events and the KEK.
#include <algorithm>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/update_fixture.hpp"
#include "core/event_sink.hpp"
#include "kdist-core/update/state.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "update/manifests.hpp"
#include "update/plan.hpp"
#include "update/progress_events.hpp"
#include "update/versions.hpp"

namespace {

namespace fs = std::filesystem;
namespace kc = kdist_core;
namespace up = orvane::update;
using test_support::Bytes;
using update_fixture::Invoke;

// Exercises version ordering, key decoding, update planning and the JSON progress events by
// calling the functions directly, with no service or CDN. Plan tests build manifests and a
// recorded state in memory, using digests filled with one repeated byte, so equal seeds mean equal
// hashes. Event tests share a fixture that records payloads under a lock, since the sampler sends
// from runtime threads. Sampler tests move a manual clock and wait for each sample before changing
// the input again, which keeps the expected idle times exact.
kc::Multihash mh(std::uint8_t seed) {
  kc::crypto::ContentHash d{};
  d.fill(seed);
  return kc::Multihash(d);
}

TEST(CompareVersions, SemverOrderWithBuildTieBreak) {
  struct Case {
    const char* a;
    const char* b;
    bool before;
  };
  // The flag means strictly older, so equal versions give false. Numeric parts compare as numbers:
  // 2 comes before 10, which text order would reverse. "1.2" gives false in both directions
  // because it lacks a third part; a capital V or a leading zero also gives false, even against
  // 2.0.0. Outer spaces and repeated small v's are accepted.
  const Case cases[] = {
      {"1.1.9", "1.2.0", true},       {"1.10.0", "1.2.0", false},
      {"1.1.9", "v1.2.0", true},      {" vv1.1.9 ", "1.2.0", true},
      {"1.2", "1.3.0", false},        {"1.3.0", "1.2", false},
      {"1.0.0-rc.1", "1.0.0", true},  {"1.0.0-alpha", "1.0.0-alpha.1", true},
      {"1.0.0-2", "1.0.0-10", true},  {"1.0.0+1", "1.0.0+2", true},
      {"1.0.0+10", "1.0.0+9", false}, {"1.0.0+9", "1.0.0+a", true},
      {"1.0.0+a", "1.0.0+a.1", true}, {"1.0.0+b", "1.0.0+a", false},
      {"1.0.0", "1.0.0", false},      {"V1.0.0", "2.0.0", false},
      {"01.0.0", "2.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(up::compare_versions(c.a, c.b), c.before) << c.a << " < " << c.b;
}

TEST(DepotKek, DecodesExactly32BytesOfUnpaddedBase64url) {
  kc::DepotEntry e;
  e.depot_id = "d1";
  EXPECT_EQ(up::decode_depot_kek(e).error().chain(), "depot d1: API did not return KEK");
  Bytes key(32);
  // The cast wraps after 255, so the bytes run from 250 to 255 and then from 0 to 25.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(250 + i);  // '-' and '_' appear
  e.kek = test_support::base64url(key);
  ASSERT_TRUE(up::decode_depot_kek(e));
  EXPECT_TRUE(std::equal(key.begin(), key.end(), up::decode_depot_kek(e)->begin()));
  // 32 bytes encode to 43 characters, so one "=" would be correct padding in padded base64; it
  // must still be refused.
  e.kek = *e.kek + "=";
  EXPECT_EQ(up::decode_depot_kek(e).error().chain(), "decode base64url KEK for depot d1: Invalid padding");
  // This text decodes without error, so only the length check can reject it.
  e.kek = test_support::base64url(Bytes(31, 1));
  EXPECT_EQ(up::decode_depot_kek(e).error().chain(), "depot d1: KEK is 31 bytes, expected 32");
  // "+" belongs to the standard base64 alphabet, not the URL one. Only the outer message is
  // compared here, leaving the decoder's own wording open.
  e.kek = "ab+c";
  EXPECT_EQ(up::decode_depot_kek(e).error().message(), "decode base64url KEK for depot d1");
}

TEST(UpdatePlan, ComparesRootHashesPathsAndPlatforms) {
  up::DecodedDepot a, b;
  a.entry.depot_id = "a";
  a.manifest.chunk_size = 4;
  // Each file gets the same size and chunk list, so only path, root hash and platforms can make
  // the plan treat two files differently.
  auto file = [](std::string path, kc::Multihash h, std::vector<kc::Platform> platforms = {}) {
    kc::manifest::FileEntry f;
    f.path = std::move(path);
    f.root_hash = h;
    f.size = 9;
    f.chunks = {mh(90), mh(91), mh(92)};
    f.platforms = std::move(platforms);
    return f;
  };
  a.manifest.files = {file("same.bin", mh(1)), file("new.bin", mh(2)), file("Case.bin", mh(3)),
                      file("mac.bin", mh(4), {kc::Platform::Mac}),
                      file("both.bin", mh(5), {kc::Platform::Mac, kc::Platform::Windows})};
  b.entry.depot_id = "b";
  b.manifest.chunk_size = 8;
  b.manifest.files = {file("same.bin", mh(1))};  // not deduplicated

  // With no recorded state every planned file counts as changed. Four of the first depot's five
  // files apply to Windows, and the second depot adds one, giving five.
  const auto first = up::plan_update({a, b}, std::nullopt, kc::Platform::Windows);
  ASSERT_EQ(first.files.size(), 5u);
  for (const auto& f : first.files) EXPECT_TRUE(f.expected_changed) << f.path;
  EXPECT_TRUE(first.removed.empty());
  // Depots keep their order, so the second one's file comes last, with its own chunk size of 8.
  // The 3 is the length of the chunk list: 9 bytes in chunks of 8 would make only 2.
  EXPECT_EQ(first.files[4], (boundary::FilePlan{"same.bin", 9, 3, 8, true}));

  kc::update::InstallState st;
  // Only depot "a" is recorded, with a different hash for new.bin, a path that differs in case,
  // and one file no manifest lists.
  st.installed_depots = {{"a",
                          0,
                          {{"same.bin", mh(1)},
                           {"new.bin", mh(9)},
                           {"case.bin", mh(3)},
                           {"mac.bin", mh(4)},
                           {"both.bin", mh(5)},
                           {"gone.bin", mh(6)}}}};
  const auto plan = up::plan_update({a, b}, st, kc::Platform::Windows);
  std::vector<std::pair<std::string, bool>> changed;
  changed.reserve(plan.files.size());
  for (const auto& f : plan.files) changed.emplace_back(f.path, f.expected_changed);
  // The last entry is depot b's same.bin: it is unchanged although only depot a was recorded, so
  // path and hash match across depots. Case.bin counts as changed despite its equal hash, because
  // paths are compared with case even for Windows.
  EXPECT_EQ(changed,
            (std::vector<std::pair<std::string, bool>>{
                {"same.bin", false}, {"new.bin", true}, {"Case.bin", true}, {"both.bin", false}, {"same.bin", false}}));
  // The removed paths come out sorted, not in recorded order. mac.bin is among them because its
  // manifest entry no longer applies to this platform.
  EXPECT_EQ(plan.removed, (std::vector<std::string>{"case.bin", "gone.bin", "mac.bin"}));
}

// Keeps the update-progress payloads emitted.
struct EmitFixture : ::testing::Test {
  // Holds a reference to the fixture, whose lock and list are declared after it; that works
  // because the constructor only binds the reference and nothing is sent until the fixture is
  // complete.
  struct Recorder final : orvane::core::EventSink {
    EmitFixture& owner;
    explicit Recorder(EmitFixture& o) : owner(o) {}
    void send(std::string_view event, std::string payload) override {
      std::lock_guard lock(owner.m);
      if (event == "update-progress") owner.payloads.push_back(std::move(payload));
    }
    void send_to(std::string_view /*window*/, std::string_view event, std::string payload) override {
      send(event, std::move(payload));
    }
    void notify(std::string /*title*/, std::optional<std::string> /*body*/) override {}
    void show_main_window() override {}
    void raise_main_window() override {}
  };
  Recorder events{*this};
  std::mutex m;
  std::vector<std::string> payloads;
  std::size_t count() {
    std::lock_guard lock(m);
    return payloads.size();
  }
  // Empties the list as it returns it, so a second call would give only later payloads; count()
  // leaves them in place for polling.
  std::vector<std::string> taken() {
    std::lock_guard lock(m);
    return std::exchange(payloads, {});
  }
};

TEST_F(EmitFixture, ForwarderCountsDoneBytesPerDownloadingStage) {
  using kc::update::ChunkSource;
  using kc::update::Phase;
  up::ProgressForwarder sink(events);
  sink.on_chunk("stale.bin", 7, ChunkSource::Cached);  // before the stage: reset by it
  // Starting the download stage sets the running total back to zero, so the 7 bytes above do not
  // appear in later sums.
  sink.on_stage(Phase::downloading(3, 1000, 9));
  sink.on_chunk("a.bin", 100, ChunkSource::Downloaded);
  sink.on_chunk("a.bin", 50, ChunkSource::Reused);
  sink.on_file_skipped("b.bin", kc::update::SkipReason::UserModified, 10);
  sink.on_patch_started("c.bin", 3, 40);
  // A finished patch is reported as a chunk with source "patched". The total runs 100, 150, 160
  // with the skipped file, then 200 here; starting a patch or quarantining a file adds nothing.
  sink.on_file_patched("c.bin", 3, 40);
  sink.on_file_quarantined("d.bin", "busy");
  sink.on_stage(Phase::finalizing());
  sink.on_stage(Phase::verifying(4));
  const auto got = taken();
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[1], R"({"kind":"stage","stage":"Downloading","total_files":3,"total_bytes":1000,"total_chunks":9})");
  EXPECT_EQ(got[2], R"({"kind":"chunk","path":"a.bin","bytes":100,"bytes_done":100,"source":"downloaded"})");
  EXPECT_EQ(got[3], R"({"kind":"chunk","path":"a.bin","bytes":50,"bytes_done":150,"source":"reused"})");
  EXPECT_EQ(got[4], R"({"kind":"file_skipped","path":"b.bin","reason":"user_modified","bytes":10,"bytes_done":160})");
  EXPECT_EQ(got[5], R"({"kind":"patch_started","path":"c.bin","bytes":40})");
  EXPECT_EQ(got[6], R"({"kind":"chunk","path":"c.bin","bytes":40,"bytes_done":200,"source":"patched"})");
  EXPECT_EQ(got[7], R"({"kind":"file_quarantined","path":"d.bin","error":"busy"})");
  EXPECT_EQ(got[8], R"({"kind":"stage","stage":"Finalizing","total_files":0,"total_bytes":0,"total_chunks":0})");
  EXPECT_EQ(got[9], R"({"kind":"stage","stage":"Verifying","total_files":4,"total_bytes":0,"total_chunks":0})");
}

TEST_F(EmitFixture, SamplerStoppedAtOnceStillSendsItsFinalSample) {
  runtime::ManualClock clock;
  {
    runtime::Runtime rt(2);
    // Declared after the runtime, the sampler is destroyed first, so its final sample goes out
    // while the executor still exists.
    auto sampler = up::NetworkSampler::start(events, [] { return std::uint64_t{5}; }, clock, rt.executor());
  }
  const auto got = taken();
  ASSERT_FALSE(got.empty());
  EXPECT_LE(got.size(), 2u);  // the first periodic sample may have gone out too
  for (const auto& p : got)
    EXPECT_EQ(p, R"({"kind":"network","bytes_received":5,"idle_ms":0,"requests":0,"retrying":0})");
}

TEST_F(EmitFixture, SamplerTicksOnItsClockAndCatchesUpMissedTicks) {
  runtime::ManualClock clock;
  std::atomic<std::uint64_t> received{5};
  {
    runtime::Runtime rt(2);
    auto sampler = up::NetworkSampler::start(events, [&] { return received.load(); }, clock, rt.executor());
    clock.wait_for_sleepers(1);  // the first sample went out at once
    // Set before the clock moves, so the first of the missed ticks already reads 9.
    received = 9;
    clock.advance(std::chrono::milliseconds(800));  // three ticks missed: sent one after another
    while (count() < 4) std::this_thread::yield();
    // Once the sampler sleeps again no tick can read the next value, so 12 shows up only in the
    // final sample sent when the block ends.
    clock.wait_for_sleepers(1);
    received = 12;
  }
  const auto got = taken();
  // One sample at the start, three for the ticks at 250, 500 and 750 ms, and one at the stop.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], R"({"kind":"network","bytes_received":5,"idle_ms":0,"requests":0,"retrying":0})");
  // The missed ticks keep their own times: the count grew at the first.
  EXPECT_EQ(got[1], R"({"kind":"network","bytes_received":9,"idle_ms":0,"requests":0,"retrying":0})");
  // Idle time counts from the tick that saw the growth: 500 less 250 ms gives 250, and the next
  // tick gives 500.
  EXPECT_EQ(got[2], R"({"kind":"network","bytes_received":9,"idle_ms":250,"requests":0,"retrying":0})");
  EXPECT_EQ(got[3], R"({"kind":"network","bytes_received":9,"idle_ms":500,"requests":0,"retrying":0})");
  EXPECT_EQ(got[4], R"({"kind":"network","bytes_received":12,"idle_ms":0,"requests":0,"retrying":0})");
}

// A CDN that goes silent with requests under way: each sample says for how
// long, with the requests and those waiting to retry, and the first byte
// after it starts the count again.
TEST_F(EmitFixture, SamplerTellsHowLongTheCdnHasBeenSilent) {
  runtime::ManualClock clock;
  std::atomic<std::uint64_t> received{100};
  std::atomic<std::uint64_t> retrying{0};
  {
    runtime::Runtime rt(2);
    auto sampler = up::NetworkSampler::start(
        events, up::NetworkSampler::Probe([&] { return up::NetworkReading{received.load(), 3, retrying.load()}; }),
        clock, rt.executor());
    clock.wait_for_sleepers(1);
    // Changed only after the first sample, which therefore still shows 0 retrying while the next
    // shows 2.
    retrying = 2;
    for (int tick = 1; tick <= 40; ++tick) {  // 10 s of nothing
      // Advancing one tick at a time and waiting for its sample keeps each reading tied to one
      // moment; sample 40 is 40 times 250 ms, or 10000 ms of silence.
      clock.advance(std::chrono::milliseconds(250));
      while (count() < static_cast<std::size_t>(tick) + 1) std::this_thread::yield();
      clock.wait_for_sleepers(1);
    }
    received = 200;
    retrying = 0;
    clock.advance(std::chrono::milliseconds(250));
    while (count() < 42) std::this_thread::yield();
    clock.wait_for_sleepers(1);
  }
  const auto got = taken();
  // A lower bound, because stopping the sampler can add a final sample after the 42 awaited ones.
  ASSERT_GE(got.size(), 42u);
  EXPECT_EQ(got[0], R"({"kind":"network","bytes_received":100,"idle_ms":0,"requests":3,"retrying":0})");
  EXPECT_EQ(got[1], R"({"kind":"network","bytes_received":100,"idle_ms":250,"requests":3,"retrying":2})");
  EXPECT_EQ(got[40], R"({"kind":"network","bytes_received":100,"idle_ms":10000,"requests":3,"retrying":2})");
  EXPECT_EQ(got[41], R"({"kind":"network","bytes_received":200,"idle_ms":0,"requests":3,"retrying":0})");
}

}  // namespace

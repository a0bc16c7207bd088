/*
 * Fixes the exact JSON of the progress events for installing, updating and moving a game, and of
 * the event for a game that has ended. Some tests write finished payload values and compare the
 * text; others drive ProgressPayloads, which turns update steps into payloads and keeps a running
 * byte count between calls. That count starts again at a Downloading stage, so the order of calls
 * decides the totals. One test calls it from several threads at once to show that no total is
 * handed out twice.
 */
#include "boundary/install_events.hpp"

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "record_expect.hpp"

namespace {

using boundary::ChunkDone;
using boundary::FileCleaned;
using boundary::FileCompleted;
using boundary::FilePlan;
using boundary::FileQuarantined;
using boundary::FileSkipped;
using boundary::FileStarted;
using boundary::FileVerified;
using boundary::GameExited;
using boundary::NetworkSample;
using boundary::PatchProgress;
using boundary::PatchStarted;
using boundary::ProgressPayloads;
using boundary::RelocateCleaning;
using boundary::RelocateCopying;
using boundary::RelocateDone;
using boundary::RelocateError;
using boundary::RelocatePreparing;
using boundary::RelocateProgress;
using boundary::RelocateVerifying;
using boundary::StageStarted;
using boundary::UpdatePlan;
using boundary::UpdateProgress;
namespace update = kdist_core::update;

using boundary_test::expect_written;

// Takes the variant and not a single struct, so the written text includes the "kind" tag.
std::string progress_text(const UpdateProgress& p) { return records::to_text(p).value(); }

TEST(InstallEvents, UpdateProgressVariants) {
  // The pairs hold UpdateProgress, so a struct in the table becomes the variant before it is
  // written. The tag comes first and the members follow in order. An empty plan still writes both
  // lists as []. In the second plan, 3,000,000 bytes in chunks of 1,048,576 make two full chunks
  // and a rest of 902,848, hence 3. The 5,000,000,000 byte file is there because its size does not
  // fit in 32 bits.
  const std::pair<UpdateProgress, const char*> cases[] = {
      {UpdatePlan{}, R"({"kind":"plan","files":[],"removed":[]})"},
      {UpdatePlan{{FilePlan{"bin/game.exe", 3'000'000, 3, 1'048'576, true}, FilePlan{"data/a.pak", 0, 0, 65536, false}},
                  {"old.dll"}},
       R"({"kind":"plan","files":[{"path":"bin/game.exe","size":3000000,"chunks":3,"chunk_size":1048576,"expected_changed":true},{"path":"data/a.pak","size":0,"chunks":0,"chunk_size":65536,"expected_changed":false}],"removed":["old.dll"]})"},
      {FileCleaned{"stale.txt"}, R"({"kind":"file_cleaned","path":"stale.txt"})"},
      {StageStarted{kdist_core::update::Phase::Kind::Finalizing, 0, 0, 0},
       R"({"kind":"stage","stage":"Finalizing","total_files":0,"total_bytes":0,"total_chunks":0})"},
      {FileVerified{"a"}, R"({"kind":"file_verified","path":"a"})"},
      {FileStarted{"a", 5'000'000'000ull, 4769},
       R"({"kind":"file_started","path":"a","file_size":5000000000,"chunk_count":4769})"},
      {PatchStarted{"a", 900}, R"({"kind":"patch_started","path":"a","bytes":900})"},
      {PatchProgress{"a", 300, 900}, R"({"kind":"patch_progress","path":"a","bytes_done":300,"total_bytes":900})"},
      {ChunkDone{"a", 100, 150, "reused"},
       R"({"kind":"chunk","path":"a","bytes":100,"bytes_done":150,"source":"reused"})"},
      {NetworkSample{123456}, R"({"kind":"network","bytes_received":123456,"idle_ms":0,"requests":0,"retrying":0})"},
      {FileCompleted{"a"}, R"({"kind":"file_completed","path":"a"})"},
      {FileSkipped{"a", "user_modified", 10, 160},
       R"({"kind":"file_skipped","path":"a","reason":"user_modified","bytes":10,"bytes_done":160})"},
      {FileQuarantined{"a", "hash mismatch"}, R"({"kind":"file_quarantined","path":"a","error":"hash mismatch"})"},
  };
  // The table needs no ProgressPayloads: the totals in it are given by hand, so a failure here
  // points at the written form and not at the counting.
  for (const auto& [payload, json] : cases) expect_written(payload, json);
}

TEST(InstallEvents, StagesCarryTheirTotals) {
  ProgressPayloads p;
  // A stage that has just a file count still writes the other two totals, as 0, so a reader finds
  // the same keys for any stage.
  EXPECT_EQ(progress_text(p.stage(update::Phase::verifying(12))),
            R"({"kind":"stage","stage":"Verifying","total_files":12,"total_bytes":0,"total_chunks":0})");
  EXPECT_EQ(progress_text(p.stage(update::Phase::cleaning(2))),
            R"({"kind":"stage","stage":"Cleaning","total_files":2,"total_bytes":0,"total_chunks":0})");
  // The arguments are files, bytes and chunks, in the order of the written keys.
  EXPECT_EQ(progress_text(p.stage(update::Phase::downloading(3, 4096, 5))),
            R"({"kind":"stage","stage":"Downloading","total_files":3,"total_bytes":4096,"total_chunks":5})");
  EXPECT_EQ(progress_text(p.stage(update::Phase::finalizing())),
            R"({"kind":"stage","stage":"Finalizing","total_files":0,"total_bytes":0,"total_chunks":0})");
}

TEST(InstallEvents, RunningBytesDone) {
  ProgressPayloads p;
  // Bytes counted before any Downloading stage belong to no stage.
  p.chunk("early", 7, update::ChunkSource::Cached);
  // This stage drops the 7 bytes counted so far, which is why the next chunk of 100 reports 100
  // and not 107.
  p.stage(update::Phase::downloading(2, 1000, 3));
  EXPECT_EQ(progress_text(p.chunk("a", 100, update::ChunkSource::Downloaded)),
            R"({"kind":"chunk","path":"a","bytes":100,"bytes_done":100,"source":"downloaded"})");
  EXPECT_EQ(progress_text(p.chunk("a", 50, update::ChunkSource::Cached)),
            R"({"kind":"chunk","path":"a","bytes":50,"bytes_done":150,"source":"cached"})");
  // A skipped file adds its size as well: 150 + 10 = 160. Without that, the count could not reach
  // the stage's total when files are left alone.
  EXPECT_EQ(progress_text(p.file_skipped("b", update::SkipReason::UpToDate, 10)),
            R"({"kind":"file_skipped","path":"b","reason":"up_to_date","bytes":10,"bytes_done":160})");
  // A patched file counts whole; the patch's own size is never shown.
  EXPECT_EQ(progress_text(p.patch_started("c", 1000)), R"({"kind":"patch_started","path":"c","bytes":1000})");
  // These 40 and 90 belong to the patch itself and stay out of the running count, as does the 1000
  // announced by patch_started.
  EXPECT_EQ(progress_text(p.patch_progress("c", 40, 90)),
            R"({"kind":"patch_progress","path":"c","bytes_done":40,"total_bytes":90})");
  // The finished file is reported as a chunk with the source "patched", and its whole size is
  // added at once: 160 + 1000 = 1160.
  EXPECT_EQ(progress_text(p.file_patched("c", 1000)),
            R"({"kind":"chunk","path":"c","bytes":1000,"bytes_done":1160,"source":"patched"})");
  // Events without bytes leave the count alone.
  p.file_started("d", 1, 1);
  // The size and chunk count given to file_started are announcements, so they are not added.
  p.file_completed("d");
  p.file_verified("d");
  p.file_quarantined("d", "x");
  p.stage(update::Phase::finalizing());
  // The Finalizing stage just before this has not cleared the count; a stage other than
  // Downloading leaves it standing.
  EXPECT_EQ(p.bytes_done(), 1160u);
  // The next Downloading stage counts from 0 again.
  p.stage(update::Phase::downloading(1, 1, 1));
  EXPECT_EQ(progress_text(p.file_skipped("e", update::SkipReason::Moved, 5)),
            R"({"kind":"file_skipped","path":"e","reason":"moved","bytes":5,"bytes_done":5})");
  // Network samples come from a static function and so cannot touch the count. The last three
  // arguments may be left off and are then written as 0.
  EXPECT_EQ(progress_text(ProgressPayloads::network(42)),
            R"({"kind":"network","bytes_received":42,"idle_ms":0,"requests":0,"retrying":0})");
  EXPECT_EQ(progress_text(ProgressPayloads::network(42, 7500, 3, 1)),
            R"({"kind":"network","bytes_received":42,"idle_ms":7500,"requests":3,"retrying":1})");
}

// Adding a chunk and taking the new total must be one indivisible step. If a second thread could
// add between the two, two chunks would report the same total and another total would be missing.
TEST(InstallEvents, ConcurrentChunksEachGetTheirOwnTotal) {
  ProgressPayloads p;
  p.stage(update::Phase::downloading(1, 0, 0));
  constexpr int threads = 4, per_thread = 500;
  // The outer vector gets its full size before any thread starts, and a thread appends to its own
  // inner vector only, so the recording needs no lock.
  std::vector<std::vector<std::uint64_t>> seen(threads);
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    pool.emplace_back([&, t] {
      for (int k = 0; k < per_thread; ++k)
        seen[t].push_back(std::get<ChunkDone>(p.chunk("f", 1, update::ChunkSource::Downloaded)).bytes_done);
    });
  }
  // The inner vectors may be read only after all the threads have been joined.
  for (auto& th : pool) th.join();
  std::vector<std::uint64_t> all;
  for (const auto& s : seen) all.insert(all.end(), s.begin(), s.end());
  std::sort(all.begin(), all.end());
  // Four threads with 500 chunks of one byte give 2000 totals. Sorted, they must be exactly 1 to
  // 2000, so a repeated or skipped total shows at the first place where it breaks the row.
  for (std::size_t k = 0; k < all.size(); ++k) ASSERT_EQ(all[k], k + 1);
}

TEST(InstallEvents, RelocateProgressVariants) {
  // These payloads are tagged with "stage" where the update events use "kind", and app_id follows
  // the tag in each of them.
  const std::pair<RelocateProgress, const char*> cases[] = {
      {RelocatePreparing{"g", 10, 2048}, R"({"stage":"preparing","app_id":"g","total_files":10,"total_bytes":2048})"},
      {RelocateCopying{"g", 1024, 2048, 4, 10, "data/a.pak"},
       R"({"stage":"copying","app_id":"g","bytes_done":1024,"total_bytes":2048,"files_done":4,"total_files":10,"current_file":"data/a.pak"})"},
      {RelocateVerifying{"g", 3, 10, "bin/x"},
       R"({"stage":"verifying","app_id":"g","files_done":3,"total_files":10,"current_file":"bin/x"})"},
      {RelocateCleaning{"g"}, R"({"stage":"cleaning","app_id":"g"})"},
      {RelocateDone{"g", "/new/g"}, R"({"stage":"done","app_id":"g","new_install_dir":"/new/g"})"},
      {RelocateError{"g", "copy failed: disk full"},
       R"({"stage":"error","app_id":"g","message":"copy failed: disk full"})"},
  };
  for (const auto& [payload, json] : cases) expect_written(payload, json);
}

TEST(InstallEvents, GameExited) {
  // An exit without a code counts as a crash and writes null. With a code, 0 is the one case here
  // that is not a crash; negative codes keep their sign in the text.
  expect_written(GameExited::from_exit_code(std::nullopt), R"({"exit_code":null,"crashed":true})");
  expect_written(GameExited::from_exit_code(0), R"({"exit_code":0,"crashed":false})");
  expect_written(GameExited::from_exit_code(-1073741819), R"({"exit_code":-1073741819,"crashed":true})");
  expect_written(GameExited::from_exit_code(3), R"({"exit_code":3,"crashed":true})");
}

}  // namespace

// The recorded update job the page's tests fold (app/frontend/src/test/
// recorded-update-job.jsonl) is exactly what the back end's writer makes of
// the same job, one payload a line: page and back end cannot drift apart.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boundary/install_events.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/files.hpp"

namespace {

using boundary::FilePlan;
using boundary::ProgressPayloads;
using boundary::UpdatePlan;
using boundary::UpdateProgress;
using kdist_core::update::ChunkSource;
using kdist_core::update::Phase;
using kdist_core::update::SkipReason;

constexpr std::uint64_t mib = 1'048'576;
constexpr std::uint32_t chunk = 4 * mib;

// An update of six files: one downloaded, cached and reused chunk by chunk,
// one downloaded whole, one patched, one up to date, one quarantined, one
// empty, and an old file cleaned away.
std::vector<UpdateProgress> recorded_job() {
  ProgressPayloads p;
  std::vector<UpdateProgress> job;
  job.push_back(UpdatePlan{
      {FilePlan{"bin/tolmek", 10 * mib, 3, chunk, true}, FilePlan{"data/broken.pak", 4 * mib, 1, chunk, true},
       FilePlan{"data/levels.pak", 16 * mib, 4, chunk, true}, FilePlan{"data/music.pak", 8 * mib, 2, chunk, false},
       FilePlan{"lib/engine.so", 6 * mib, 2, chunk, true}, FilePlan{"readme.txt", 0, 0, chunk, false}},
      {"old/legacy.dat"}});
  job.push_back(p.stage(Phase::verifying(6)));
  job.push_back(p.file_verified("data/music.pak"));
  job.push_back(p.file_verified("readme.txt"));
  job.push_back(p.stage(Phase::cleaning(1)));
  job.push_back(p.file_cleaned("old/legacy.dat"));
  job.push_back(p.stage(Phase::downloading(5, 44 * mib, 12)));
  job.push_back(p.file_skipped("data/music.pak", SkipReason::UpToDate, 8 * mib));
  job.push_back(p.file_started("bin/tolmek", 10 * mib, 3));
  job.push_back(p.chunk("bin/tolmek", 4 * mib, ChunkSource::Downloaded));
  job.push_back(ProgressPayloads::network(4 * mib + 1200));
  job.push_back(p.chunk("bin/tolmek", 4 * mib, ChunkSource::Cached));
  job.push_back(p.chunk("bin/tolmek", 2 * mib, ChunkSource::Reused));
  job.push_back(p.file_completed("bin/tolmek"));
  job.push_back(p.file_started("data/levels.pak", 16 * mib, 4));
  for (int i = 0; i < 4; ++i) {
    job.push_back(p.chunk("data/levels.pak", 4 * mib, ChunkSource::Downloaded));
    job.push_back(ProgressPayloads::network((8 + 4 * i) * mib + 2400));
  }
  job.push_back(p.file_completed("data/levels.pak"));
  job.push_back(p.patch_started("lib/engine.so", 6 * mib));
  job.push_back(p.patch_progress("lib/engine.so", 3 * mib, 6 * mib));
  job.push_back(p.patch_progress("lib/engine.so", 6 * mib, 6 * mib));
  job.push_back(p.file_patched("lib/engine.so", 6 * mib));
  job.push_back(p.file_completed("lib/engine.so"));
  job.push_back(p.file_started("data/broken.pak", 4 * mib, 1));
  job.push_back(p.chunk("data/broken.pak", 4 * mib, ChunkSource::Downloaded));
  job.push_back(ProgressPayloads::network(28 * mib + 3600));
  job.push_back(p.file_quarantined("data/broken.pak", "the file's hash does not match after download"));
  job.push_back(p.stage(Phase::finalizing()));
  return job;
}

// The page's recorded update job, in the front end's tests.
std::filesystem::path recorded_update_job() {
  return test_support::source_dir() / "app/frontend/src/test/recorded-update-job.jsonl";
}

TEST(RecordedJob, ThePagesFixtureIsTheBackEndsWritingOfTheJob) {
  std::string written;
  for (const auto& payload : recorded_job()) written += records::to_text(payload).value() + "\n";
  EXPECT_EQ(test_support::read_file(recorded_update_job()), written) << "the fixture should read:\n" << written;
}

}  // namespace

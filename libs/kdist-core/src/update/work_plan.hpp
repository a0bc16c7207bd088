#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "kdist-core/blake3.hpp"
#include "kdist-core/manifest/platform.hpp"
#include "kdist-core/update/file_task.hpp"
#include "kdist-core/update/progress.hpp"
#include "kdist-core/update/updater.hpp"

// The work of one update, planned from its depots before anything on disk
// changes.
namespace kdist_core::update {

struct WorkPlan {
  // The files of the updater's platform, in depot and manifest order.
  std::vector<std::shared_ptr<const FileWork>> items;
  // Every listed path and root hash, whatever the file's platforms: what the
  // stale-file phase keeps or lets go.
  std::unordered_set<std::string> manifest_paths;
  std::set<Digest> wanted_hashes;
};

// The memory budget in 1 MiB permits, from 1 up to what a semaphore holds.
std::size_t budget_permits(std::uint64_t memory_budget);

// What applying a patch holds, whatever the file's size: the decompressed
// delta and at most two of the applier's fixed buffers (the output, and the
// base pieces a Zucchini patch checks), in 1 MiB permits rounded up, at most
// the whole budget.
std::size_t patch_weight(std::uint64_t delta_size, std::size_t budget_permits);

// The work items of `platform` (a file with no platforms is everyone's),
// each with its depot's keys and chunk size and, when the depot's patch
// manifest has one this build can apply, its patch and weight. A patch of
// an unknown algorithm or compression is logged and left out, so that its
// file comes by chunks.
WorkPlan plan_work(std::vector<DepotWork> depots, Platform platform, std::size_t budget_permits);

// The Downloading stage: the items, their bytes and their chunks.
Phase downloading_phase(const WorkPlan& plan);

// Indexes into the plan's items, in the order each verification producer
// takes them: largest first, the manifest order among equal sizes.
struct VerificationOrder {
  std::vector<std::size_t> patched;
  std::vector<std::size_t> plain;
};

// A user-modifiable item whose target is a file or a link (a folder in its
// place does not count) is the user's: reported verified and skipped as
// such, and left out. The others are split by whether they have a patch.
VerificationOrder verification_order(const WorkPlan& plan, const std::filesystem::path& root, ProgressSink& progress);

}  // namespace kdist_core::update

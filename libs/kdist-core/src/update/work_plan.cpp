/*
 * Turns the depots of an update into a list of work items, one for each manifest file that applies
 * to the platform, and decides the order to check them in. plan_work pairs a file with its patch
 * and both keys. verification_order then returns positions in plan.items rather than items, so the
 * plan must not be reordered while such an order is in use.
 */
#include "update/work_plan.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "kdist-core/update/safe_join.hpp"
#include "update/patch_stream.hpp"
#include <logging/logging.hpp>

namespace kdist_core::update {
namespace {

using PatchMap = std::map<std::pair<std::string, std::string>, std::pair<manifest::PatchEntry, crypto::Key>>;

// (depot, path) -> the patch and its key, for the patches this build applies.
PatchMap applicable_patches(const std::vector<DepotWork>& depots) {
  PatchMap patches;
  for (const auto& d : depots) {
    if (!d.patch_manifest) continue;
    for (const auto& p : d.patch_manifest->patches) {
      if (p.algorithm.kind == manifest::PatchAlgorithm::Kind::Unknown ||
          p.compression.kind == manifest::Compression::Kind::Unknown) {
        LOG_DEBUG("kdist_core::update::install", "patch not supported by this build, falling back to chunks",
                  {{"path", p.path}, {"algorithm", p.algorithm.text()}, {"compression", p.compression.text()}});
        continue;
      }
      // The depot is part of the key, so equal paths in two depots keep their own patches. Within
      // one depot, a later patch for the same path replaces the earlier one.
      patches.insert_or_assign({d.depot_id, p.path}, std::pair{p, d.patch_kek});
    }
  }
  return patches;
}

bool applies_to(const manifest::FileEntry& f, Platform platform) {
  return f.platforms.empty() || std::find(f.platforms.begin(), f.platforms.end(), platform) != f.platforms.end();
}

}  // namespace

// One permit stands for 1 MiB: 104,857,600 bytes give 100. A budget of 500,000 shifts down to 0
// and is raised to 1, so there is at least one permit to take.
std::size_t budget_permits(std::uint64_t memory_budget) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(memory_budget >> 20, 1, 268'435'455));
}

// Counts the delta and two writer buffers, rounded up to whole MiB, so a sum of 1,048,577 weighs
// 2. The cap at the full budget lets an oversized patch ask for no more permits than exist.
std::size_t patch_weight(std::uint64_t delta_size, std::size_t budget_permits) {
  const std::uint64_t sum = delta_size + 2 * std::uint64_t{PatchWriter::kBufferSize};
  const std::uint64_t w = (sum + 1'048'575) / 1'048'576;
  return static_cast<std::size_t>(std::min<std::uint64_t>(w, budget_permits));
}

WorkPlan plan_work(std::vector<DepotWork> depots, Platform platform, std::size_t budget_permits) {
  const PatchMap patches = applicable_patches(depots);
  WorkPlan plan;
  for (auto& d : depots) {
    for (auto& f : d.manifest.files) {
      // Entered before the platform check, so files for other platforms also count as named and
      // their content as wanted.
      plan.manifest_paths.insert(f.path);
      plan.wanted_hashes.insert(f.root_hash.digest());
      if (!applies_to(f, platform)) continue;
      auto w = std::make_shared<FileWork>();
      w->depot_id = d.depot_id;
      w->chunk_kek = d.chunk_kek;
      w->chunk_size = d.manifest.chunk_size;
      if (auto it = patches.find({d.depot_id, f.path}); it != patches.end()) {
        w->patch = it->second.first;
        w->patch_kek = it->second.second;
        w->weight = patch_weight(w->patch->delta_size, budget_permits);
      }
      // Moved last, since the lookups above still read f.
      w->entry = std::move(f);
      plan.items.push_back(std::move(w));
    }
  }
  return plan;
}

// A file with a patch is counted with its full size and chunks too, so these totals are upper
// figures, not an estimate of the transfer.
Phase downloading_phase(const WorkPlan& plan) {
  std::uint64_t bytes = 0, chunks = 0;
  for (const auto& w : plan.items) {
    bytes += w->entry.size;
    chunks += w->entry.chunks.size();
  }
  return Phase::downloading(plan.items.size(), bytes, chunks);
}

// A user-modifiable file that already exists is reported as verified and skipped, and gets no
// place in the order. If its path cannot be joined, the empty status matches neither test and the
// file is queued like any other.
VerificationOrder verification_order(const WorkPlan& plan, const std::filesystem::path& root, ProgressSink& progress) {
  VerificationOrder order;
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    const auto& e = plan.items[i]->entry;
    if (e.user_modifiable) {
      auto joined = checked_join(root, e.path);
      std::error_code ec;
      // A link there is the user's too: neither replaced nor written through.
      const auto seen = joined ? std::filesystem::symlink_status(*joined, ec) : std::filesystem::file_status{};
      if (std::filesystem::is_regular_file(seen) || std::filesystem::is_symlink(seen)) {
        progress.on_file_verified(e.path);
        progress.on_file_skipped(e.path, SkipReason::UserModified, e.size);
        continue;
      }
    }
    (plan.items[i]->patch ? order.patched : order.plain).push_back(i);
  }
  // Sorts positions by file size; the stable sort keeps plan order among equals. Sizes 5, 9, 9 at
  // positions 0, 1, 2 give 1, 2, 0.
  auto largest_first = [&](std::vector<std::size_t>& v) {
    std::stable_sort(v.begin(), v.end(), [&](std::size_t a, std::size_t b) {
      return plan.items[a]->entry.size > plan.items[b]->entry.size;
    });
  };
  largest_first(order.patched);
  largest_first(order.plain);
  return order;
}

}  // namespace kdist_core::update

/*
 * Turns decoded depot manifests and the recorded install state into the page's file list.
 * plan_update flattens the recorded depots into one path-to-hash map, and plan_filter checks each
 * manifest file against it. Recorded paths that no kept file claims become the removals.
 */
#include "update/plan.hpp"

#include <algorithm>
#include <set>
#include <string_view>

namespace orvane::update {

namespace kc = kdist_core;

std::optional<boundary::FilePlan> plan_filter(const kc::manifest::FileEntry& file, std::uint32_t chunk_size,
                                              const InstalledFiles& installed, kc::Platform platform) {
  // An empty platform list means the file suits every platform.
  if (!file.platforms.empty() &&
      std::find(file.platforms.begin(), file.platforms.end(), platform) == file.platforms.end())
    return std::nullopt;
  const auto it = installed.find(file.path);
  // A path with no record counts as changed, so without an install state every planned file does.
  const bool unchanged = it != installed.end() && it->second == file.root_hash;
  return boundary::FilePlan{file.path, file.size, file.chunks.size(), chunk_size, !unchanged};
}

boundary::UpdatePlan plan_update(const std::vector<DecodedDepot>& depots,
                                 const std::optional<kc::update::InstallState>& installed, kc::Platform platform) {
  InstalledFiles recorded;
  if (installed) {
    // If two depots record one path, the later depot's hash wins.
    for (const auto& depot : installed->installed_depots)
      for (const auto& [path, hash] : depot.files) recorded.insert_or_assign(path, hash);
  }
  boundary::UpdatePlan plan;
  // These views point into `depots`, which must stay unmodified while the set is used.
  std::set<std::string_view> planned;
  for (const auto& depot : depots) {
    for (const auto& file : depot.manifest.files) {
      auto entry = plan_filter(file, depot.manifest.chunk_size, recorded, platform);
      if (!entry) continue;
      planned.insert(file.path);
      plan.files.push_back(std::move(*entry));
    }
  }
  for (const auto& [path, hash] : recorded)
    if (!planned.contains(path)) plan.removed.push_back(path);
  return plan;
}

}  // namespace orvane::update

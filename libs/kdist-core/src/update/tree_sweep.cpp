/*
 * Sweeps an install folder for leftovers of earlier runs and for files the manifests do not name.
 * The three sweeps share walk_tree and pass over folders that cannot be listed; a root that cannot
 * be examined gives an empty result. clean_part_files stops at the first failed removal,
 * sweep_part_files ignores failures, and find_stale_files only lists.
 */
#include "kdist-core/update/tree_sweep.hpp"

#include <sys/stat.h>

#include "kdist-core/update/file_ops.hpp"
#include "kdist-core/update/safe_join.hpp"
#include "records/utf8.hpp"
#include "update/posix_file.hpp"
#include "update/tree_walk.hpp"

namespace kdist_core::update {
namespace {

namespace fs = std::filesystem;

std::string_view file_name(std::string_view relative) {
  const auto slash = relative.rfind('/');
  return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

// True tells walk_tree to skip the path and go on.
bool skip_errors(const fs::path&, std::error_code) { return true; }

}  // namespace

std::expected<std::uint64_t, DistError> clean_part_files(const fs::path& root) {
  if (!posix::can_stat(root)) return 0;
  std::uint64_t removed = 0;
  // Links to folders are not entered: one could lead out of the install
  // folder or round in a loop.
  const auto ec = walk_tree(
      root,
      [&](const WalkEntry& e) -> std::error_code {
        // Only folders are passed over, so a link with the part suffix is removed too, whereas
        // sweep_part_files leaves links alone.
        if (e.type == EntryType::Directory || !file_name(e.relative).ends_with(kPartSuffix)) return {};
        if (auto ec = remove_file_force(e.path)) return ec;
        ++removed;
        return {};
      },
      skip_errors);
  if (ec) return std::unexpected(DistError::io(ec));
  return removed;
}

void sweep_part_files(const fs::path& root) {
  if (!posix::can_stat(root)) return;
  (void)walk_tree(
      root,
      [](const WalkEntry& e) {
        if (e.type == EntryType::Directory || e.type == EntryType::Link) return std::error_code{};
        const auto name = file_name(e.relative);
        if (name.ends_with(kPartSuffix) || name.ends_with(kOldSuffix)) (void)remove_file_force(e.path);
        return std::error_code{};
      },
      skip_errors);
}

std::vector<std::string> find_stale_files(const fs::path& root, const std::unordered_set<std::string>& expected) {
  std::vector<std::string> stale;
  if (!posix::can_stat(root)) return stale;
  std::unordered_set<std::string> wanted;
  wanted.reserve(expected.size());
  for (const auto& path : expected) {
    // Both sides are compared as install_relative_key gives them. A manifest path with an empty
    // key can match no file and is dropped.
    if (auto key = install_relative_key(path); !key.empty()) wanted.insert(std::move(key));
  }
  (void)walk_tree(
      root,
      [&](const WalkEntry& e) {
        if (e.type == EntryType::Directory || e.type == EntryType::Link) return std::error_code{};
        std::string text = records::utf8_lossy(e.relative);
        // The three names are compared with the whole relative path, so they are exempt only
        // directly under the root; the suffixes are exempt at any depth.
        if (text == kStateFileName || text == kStateTempName || text == kUpdateMarkName ||
            text.ends_with(kPartSuffix) || text.ends_with(kOldSuffix)) {
          return std::error_code{};
        }
        const auto key = install_relative_key(text);
        // A file whose own path gives no key cannot be a wanted one, so it is listed.
        if (key.empty() || !wanted.contains(key)) stale.push_back(std::move(text));
        return std::error_code{};
      },
      skip_errors);
  return stale;
}

}  // namespace kdist_core::update

/*
 * Measures a data folder by cache, log and other bytes, finds the volume a path lies on, and works
 * out how much space should stay free. storage_usage sorts the top-level entries into groups and
 * has measure_tree add up each folder. What can't be read is counted instead of ending the
 * measurement, and symbolic links are left out. cache_dirs picks folders by the same name test
 * that storage_usage applies.
 */
#include "kpm-core/accelerator/storage.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include <base/ascii.hpp>
#include <platform/mounts.hpp>
#include <records/utf8.hpp>

namespace kpm_core::accelerator {

namespace stdfs = std::filesystem;

namespace {

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

bool cache_name(const stdfs::path& name) { return base::to_lower(name.string()).starts_with("cachedb"); }

bool log_name(const stdfs::path& name) {
  const auto n = base::to_lower(name.string());
  // The second form catches rotated logs such as "agent.log.1".
  return n.ends_with(".log") || n.find(".log.") != std::string::npos;
}

struct Tally {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};

// One folder's tree, walked with an explicit stack; links are skipped.
Tally measure_tree(const stdfs::path& root, std::uint64_t& unreadable) {
  Tally t;
  std::vector<stdfs::path> stack{root};
  while (!stack.empty()) {
    // Moved out before the pop, which destroys the stack's own copy.
    const stdfs::path folder = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    if (ec) {
      ++unreadable;
      continue;
    }
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      struct stat st{};
      // lstat describes a link itself, not its target. Following links could count data outside
      // the folder or walk in circles.
      if (::lstat(it->path().c_str(), &st) != 0) {
        ++unreadable;
        continue;
      }
      if (S_ISLNK(st.st_mode)) continue;
      if (S_ISDIR(st.st_mode)) {
        stack.push_back(it->path());
        continue;
      }
      // Adds the file's length, not the disk blocks it takes. A file with two hard links in the
      // tree counts twice.
      t.bytes += static_cast<std::uint64_t>(st.st_size);
      ++t.files;
    }
    // ec still holds the last increment's result, so a listing that broke off counts once, and
    // what was read before it stays in the tally.
    if (ec) ++unreadable;
  }
  return t;
}

// "/" at the end dropped, so "/" itself compares as "".
std::string comparable(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

StorageUsage storage_usage(const stdfs::path& data_dir) {
  StorageUsage usage;
  std::error_code ec;
  stdfs::directory_iterator it(data_dir, ec);
  if (ec) {
    usage.unreadable = 1;
    return usage;
  }
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& path = it->path();
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
      ++usage.unreadable;
      continue;
    }
    if (S_ISLNK(st.st_mode)) continue;
    Tally t;
    if (S_ISDIR(st.st_mode)) {
      t = measure_tree(path, usage.unreadable);
      if (cache_name(path.filename())) {
        usage.cache_dirs.push_back({records::utf8_lossy(path.filename().string()), path, t.bytes, t.files});
        usage.cache_bytes += t.bytes;
      } else {
        usage.other_bytes += t.bytes;
      }
    } else {
      t = {static_cast<std::uint64_t>(st.st_size), 1};
      // Log names count only at the top level; a log inside a folder goes to that folder's group.
      if (log_name(path.filename())) {
        usage.log_bytes += t.bytes;
      } else {
        usage.other_bytes += t.bytes;
      }
    }
    // Each measured entry went to exactly one group above, so the total equals cache, log and
    // other bytes together.
    usage.total_bytes += t.bytes;
    usage.files += t.files;
  }
  if (ec) ++usage.unreadable;  // the listing could not deliver an entry
  // Directory listings come in no set order, so sorting keeps the result steady between calls.
  std::stable_sort(usage.cache_dirs.begin(), usage.cache_dirs.end(),
                   [](const CacheDir& a, const CacheDir& b) { return a.name < b.name; });
  return usage;
}

std::optional<Volume> volume_of(const stdfs::path& path, const std::vector<stdfs::path>& mounts) {
  std::error_code ec;
  // Links are resolved first, so the volume is the one that holds the target. A path that can't be
  // resolved, such as one that doesn't exist yet, is compared as given.
  stdfs::path resolved = stdfs::canonical(path, ec);
  if (ec) resolved = path;
  const std::string target = comparable(resolved.string());

  const stdfs::path* best = nullptr;
  std::size_t best_len = 0;
  for (const auto& mount : mounts) {
    const std::string m = comparable(mount.string());
    // The slash test stops "/data" from claiming "/database". The root became "", and every
    // absolute path has its slash right at position 0, so it holds them all.
    const bool holds = target == m || (target.size() > m.size() && target.starts_with(m) && target[m.size()] == '/');
    // The deepest mount wins: for "/data/x", "/data" beats "/". On equal lengths the later entry
    // in the list is taken.
    if (holds && (best == nullptr || m.size() >= best_len)) {
      best = &mount;
      best_len = m.size();
    }
  }
  if (best == nullptr) return std::nullopt;
  struct statvfs vfs{};
  if (::statvfs(best->c_str(), &vfs) != 0) return std::nullopt;
  // Both block counts are in units of f_frsize. f_bavail leaves out blocks reserved for privileged
  // users, so the free figure is what an ordinary process can use.
  return Volume{records::utf8_lossy(best->string()), static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize,
                static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize};
}

std::optional<Volume> volume_of(const stdfs::path& path) { return volume_of(path, platform::mount_points()); }

std::uint64_t min_free_bytes(std::uint64_t min_bytes, std::uint64_t min_percent, std::uint64_t volume_total_bytes) {
  const std::uint64_t percent = std::min<std::uint64_t>(min_percent, 100);
  std::uint64_t product = 0;
  // Saturates on overflow, since a wrapped product would give a floor far too low. Without
  // overflow, 10 percent of 1000 bytes is 100, which beats a min_bytes of 50.
  if (__builtin_mul_overflow(volume_total_bytes, percent, &product)) product = u64_max;
  return std::max(min_bytes, product / 100);
}

bool is_cache_dir(const stdfs::directory_entry& entry) {
  std::error_code ec;
  // The listing's own entry type: a link reports as a link, not its target.
  const auto status = entry.symlink_status(ec);
  return !ec && stdfs::is_directory(status) && cache_name(entry.path().filename());
}

std::vector<stdfs::path> cache_dirs(const stdfs::path& data_dir) {
  std::vector<stdfs::path> out;
  std::error_code ec;
  stdfs::directory_iterator it(data_dir, ec);
  // A folder that can't be listed gives an empty result, the same as one without cache folders; a
  // listing that breaks off gives what was found so far.
  if (ec) return out;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (is_cache_dir(*it)) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kpm_core::accelerator

/*
 * Remembers, for the life of the process, which files could not be read, and renames such a file
 * to a time-stamped name before it is overwritten. remember records the path and move_aside later
 * acts on it; both must be given the same spelling of the path. One mutex covers the set and the
 * rename, so two savers cannot move the same file twice.
 */
#include "orvane-launcher-core/unreadable_file.hpp"

#include <chrono>
#include <ctime>
#include <mutex>
#include <set>

#include <fmt/core.h>

namespace orvane_launcher_core::unreadable_file {
namespace fs = std::filesystem;

namespace {

struct Remembered {
  std::mutex mu;
  std::set<fs::path> paths;
};
Remembered& remembered() {
  static Remembered r;
  return r;
}

}  // namespace

// The stamp is in UTC and uses no colons: 0 seconds gives the suffix
// ".unreadable-19700101T000000Z".
fs::path aside_path(const fs::path& path, std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  fs::path out = path;
  out += ".unreadable-";
  out += stamp;
  return out;
}

void remember(const fs::path& path) {
  auto& r = remembered();
  std::lock_guard lock(r.mu);
  r.paths.insert(path);
}

std::expected<std::optional<fs::path>, ErrorChain> move_aside(const fs::path& path) {
  auto& r = remembered();
  std::lock_guard lock(r.mu);
  auto it = r.paths.find(path);
  if (it == r.paths.end()) return std::nullopt;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as present and is moved.
  // When nothing is there, the path is forgotten.
  if (!fs::exists(fs::symlink_status(path, ec))) {
    r.paths.erase(it);
    return std::nullopt;
  }
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  fs::path aside = aside_path(path, now.count());
  fs::rename(path, aside, ec);
  // The path stays remembered on failure, so the next call tries the move again.
  if (ec) return std::unexpected(ErrorChain("move aside unreadable " + path.string(), io_error_text(ec)));
  r.paths.erase(it);
  return aside;
}

}  // namespace orvane_launcher_core::unreadable_file

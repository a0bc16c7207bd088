/*
 * Puts downloaded archives into a project's Packages folder by way of a working folder inside it.
 * The calls build on each other: prepare_work_dir makes and sweeps the working folder,
 * stage_archives unpacks there, and swap_in moves the results into place. All archives are
 * unpacked before the first live folder is touched, so a bad archive leaves the installed packages
 * as they were. The state carried between runs is in the entry names: "stage-" and "old-" may be
 * deleted by the next sweep, "replaced-" may not.
 */
#include "install/install_swap.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "kpm-core/archive.hpp"
#include "kpm-core/fs.hpp"
#include "platform/durable_tree.hpp"
#include "runtime/clock.hpp"
#include "support/temp_name.hpp"

namespace kpm_core::install {

namespace {

using errors::Error;
namespace stdfs = std::filesystem;

// Flushed into its parent: a folder a package is swapped into must outlive a power cut.
std::expected<void, Error> create_folder(const stdfs::path& folder) {
  if (auto made = platform::create_durable_directories(folder); !made) {
    return std::unexpected(Error::io(made.error().cause, folder));
  }
  return {};
}

// "%Y%m%dT%H%M%S" in UTC.
std::string utc_stamp(const runtime::Clock& clock) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(clock.system_now());
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32] = {};
  // Gives the length without the terminator: 15 characters for a four-digit year, which fits the
  // 32-byte buffer.
  const std::size_t size = std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &utc);
  return std::string(text, size);
}

// Whether anything (a link included) is at the path.
std::expected<bool, Error> entry_exists(const stdfs::path& path) {
  struct stat st{};
  // lstat does not follow links, so a dangling link counts as present and is moved aside like a
  // folder.
  if (::lstat(path.c_str(), &st) == 0) return true;
  // Only ENOENT means the place is free; another failure, such as a denied permission, must not
  // pass for an empty target.
  if (errno == ENOENT) return false;
  return std::unexpected(Error::io(errors::IoError::from_errno(errno), path));
}

// Best effort: the callers are either returning an earlier error, which matters more, or sweeping
// leftovers that a later run can try again.
void discard(const stdfs::path& folder) { (void)fs::remove_dir_all_forced(folder); }

std::expected<void, Error> sync_folders(std::initializer_list<stdfs::path> folders) {
  for (const auto& folder : folders) {
    if (auto ec = platform::sync_folder(folder)) return std::unexpected(Error::io(ec, folder));
  }
  return {};
}

// Uses up the staged folder: it becomes the target on success and is discarded on each failure
// path. `installed` gets the package only after both moves are done.
std::expected<void, Error> swap_one(const SwapPlan& plan, const Staged& staged, InstallReport& report) {
  const stdfs::path target = project::package_dir(plan.project, staged.name);
  const stdfs::path work = work_dir(plan.project);
  // The old lock decides who owns the folder at the target, not what the folder contains.
  const bool ours = plan.old_lock.find(staged.name) != nullptr;

  auto exists = entry_exists(target);
  if (!exists) {
    discard(staged.folder);
    return std::unexpected(std::move(exists.error()));
  }
  std::optional<stdfs::path> aside;
  if (*exists) {
    if (ours) {
      aside = work / fmt::format("old-{}-{}", staged.name, ::getpid());
      // The sweep ignores failed deletions, so a folder from an earlier process with the same id
      // may still hold this name.
      if (auto cleared = fs::remove_dir_all_forced(*aside); !cleared) {
        discard(staged.folder);
        return cleared;
      }
    } else {
      aside = work / fmt::format("replaced-{}-{}", staged.name, utc_stamp(plan.clock));
    }
    if (auto moved = plan.move(target, *aside); !moved) {
      discard(staged.folder);
      return moved;
    }
  }

  if (auto moved = plan.move(staged.folder, target); !moved) {
    // The target is empty between the two moves, so the old folder is put back. The error returned
    // is still that of the failed move.
    if (aside) (void)plan.move(*aside, target);
    discard(staged.folder);
    return moved;
  }

  // The new package is already in place, so failing to delete the old one is a warning, not an
  // error.
  if (aside && ours) {
    if (auto removed = fs::remove_dir_all_forced(*aside); !removed) {
      report.warnings.push_back(
          fmt::format("could not remove {}: {}", errors::display_path(*aside), removed.error().message()));
    }
  } else if (aside) {
    report.warnings.push_back(fmt::format("Packages/{} was not installed by kpm; the old folder is kept at {}",
                                          staged.name, errors::display_path(*aside)));
  }
  report.installed.emplace_back(staged.name, staged.version);
  return {};
}

}  // namespace

stdfs::path work_dir(const stdfs::path& project) { return project::packages_dir(project) / ".kpm"; }

std::expected<void, Error> prepare_work_dir(const stdfs::path& project) {
  if (auto made = create_folder(project::packages_dir(project)); !made) return made;
  const stdfs::path work = work_dir(project);
  if (auto made = create_folder(work); !made) return made;

  std::error_code ec;
  stdfs::directory_iterator it(work, ec);
  if (ec) return std::unexpected(Error::io(ec, work));
  // Gathered first and deleted after the loop, because it is unspecified whether a directory
  // iterator notices entries removed while it runs.
  std::vector<stdfs::path> leftovers;
  // A failed increment sets `ec` and leaves the iterator at the end, so the loop stops and the
  // check below reports it.
  for (const stdfs::directory_iterator end; it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("stage-") || name.starts_with("old-")) leftovers.push_back(it->path());
  }
  if (ec) return std::unexpected(Error::io(ec, work));
  for (const auto& leftover : leftovers) discard(leftover);
  return {};
}

std::expected<std::vector<Staged>, Error> stage_archives(const stdfs::path& project,
                                                         std::span<const FetchedArchive> archives) {
  const stdfs::path work = work_dir(project);
  std::vector<Staged> staged;
  const auto fail = [&staged](Error error) -> std::expected<std::vector<Staged>, Error> {
    for (const auto& made : staged) discard(made.folder);
    return std::unexpected(std::move(error));
  };
  for (const auto& fetched : archives) {
    auto folder = temp_name::create_folder(work, fmt::format("stage-{}-", fetched.name), ".tmp");
    if (!folder) return fail(std::move(folder.error()));
    // Recorded before unpacking, so that `fail` also removes a folder left half filled by a failed
    // extract.
    staged.push_back(Staged{fetched.name, fetched.version, std::move(*folder)});
    if (auto extracted = archive::extract(fetched.archive, staged.back().folder); !extracted) {
      return fail(std::move(extracted.error()));
    }
  }
  return staged;
}

std::expected<void, Error> swap_in(const SwapPlan& plan, std::span<const Staged> staged, InstallReport& report) {
  for (const auto& package : staged) {
    if (auto swapped = swap_one(plan, package, report); !swapped) return swapped;
  }
  // Each staged tree was flushed when it was unpacked; the names that moved
  // between Packages and its working folder are on disk before anything
  // (the lock) names the packages installed.
  if (staged.empty()) return {};
  return sync_folders({project::packages_dir(plan.project), work_dir(plan.project)});
}

std::expected<void, Error> remove_unchosen(const stdfs::path& project, std::span<const std::string> names,
                                           InstallReport& report) {
  for (const auto& name : names) {
    const auto installed = project::read_installed_manifest(project, name);
    // A folder with no readable manifest, or one naming another package, is left on disk.
    if (installed && installed->name == name) {
      if (auto removed = fs::remove_dir_all_forced(project::package_dir(project, name)); !removed) return removed;
    }
    report.removed.push_back(name);
  }
  if (names.empty()) return {};
  return sync_folders({project::packages_dir(project)});
}

}  // namespace kpm_core::install

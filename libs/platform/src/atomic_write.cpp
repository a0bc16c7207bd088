/*
 * Replaces a file's whole content so that a reader finds either the old bytes or the new ones, not
 * a mix. atomic_write gets a temporary file from create_temp, fills it with write_all, flushes and
 * closes it, renames it over the target and last flushes the folder. That order must stay: a
 * rename before the flush could leave a cut-short file under the real name after a power cut. Each
 * failure names its step, path and cause, and the three predicates sort such causes.
 */
#include "platform/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include "platform/durable_tree.hpp"
#include "platform/unique_fd.hpp"

namespace platform {
namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

bool write_all(int fd, std::string_view bytes, const AtomicWriteOptions& options) {
  while (!bytes.empty()) {
    // A write may take only a part: with 10 bytes left and 4 taken, 6 remain for the next round.
    // After EINTR nothing was taken, so the same bytes go again.
    const ssize_t n = options.write_some(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string random_suffix() {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 engine{std::random_device{}()};
  // Both bounds are inclusive, so the last index is 61 for the 62 characters; six picks give 62^6,
  // about 57 billion names.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string out;
  for (int i = 0; i < 6; ++i) out.push_back(alphabet[pick(engine)]);
  return out;
}

constexpr int open_flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// Opens the temporary file; O_EXCL with O_NOFOLLOW never writes through
// anything already at that name (it could be a link planted in a folder
// other users can write).
std::expected<int, AtomicWriteError> create_temp(const fs::path& folder, const AtomicWriteOptions& options, mode_t mode,
                                                 fs::path& temp) {
  // A fixed name may still hold the leftover of an earlier run, which O_EXCL would refuse, so it
  // is removed first. ENOENT only means there was none.
  if (!options.temp_path.empty()) {
    temp = options.temp_path;
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
      return std::unexpected(AtomicWriteError{AtomicWriteError::Step::CreateTemp, temp, last_error()});
    }
    const int fd = ::open(temp.c_str(), open_flags, mode);
    if (fd < 0) return std::unexpected(AtomicWriteError{AtomicWriteError::Step::CreateTemp, temp, last_error()});
    return fd;
  }
  std::error_code cause;
  fs::path candidate;
  for (int tries = 0; tries < 128; ++tries) {
    candidate = folder / (options.temp_prefix + random_suffix());
    const int fd = ::open(candidate.c_str(), open_flags, mode);
    if (fd >= 0) {
      temp = std::move(candidate);
      return fd;
    }
    cause = last_error();
    // Only a taken name is worth another suffix; a missing folder would fail all 128 times.
    if (errno != EEXIST) break;
  }
  return std::unexpected(AtomicWriteError{AtomicWriteError::Step::CreateTemp, candidate, cause});
}

}  // namespace

bool is_storage_refusal(const std::error_code& cause) {
  // std::errc has no name for EDQUOT, so the raw number is compared, and only in the category
  // where it is an errno.
  return cause == std::errc::no_space_on_device || cause == std::errc::read_only_file_system ||
         (cause.category() == std::generic_category() && cause.value() == EDQUOT);
}

bool is_permission_refusal(const std::error_code& cause) {
  return cause == std::errc::operation_not_permitted || cause == std::errc::permission_denied;
}

bool is_held_by_another_process(const std::error_code& cause) {
  return cause == std::errc::text_file_busy || cause == std::errc::device_or_resource_busy ||
         cause == std::errc::no_lock_available;
}

std::expected<void, AtomicWriteError> atomic_write(const fs::path& path, std::string_view bytes,
                                                   const AtomicWriteOptions& options) {
  using Step = AtomicWriteError::Step;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (options.create_parent) {
    // Each folder made here is flushed into its parent: a first save must
    // not lose its folder, and the file with it, to a power cut.
    if (auto made = create_durable_directories(folder); !made) {
      return std::unexpected(AtomicWriteError{Step::CreateDir, folder, made.error().cause});
    }
  }

  struct stat old{};
  // With no regular file at the path there is no mode to keep, and the new file has options.mode
  // less the umask.
  const bool keep_mode = options.mode_policy == AtomicWriteOptions::ModePolicy::keep_existing &&
                         ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);

  fs::path temp;
  auto opened = create_temp(folder, options, options.mode, temp);
  if (!opened) return std::unexpected(std::move(opened.error()));

  // The cause comes in as an argument, so errno is read before the unlink can change it.
  auto fail = [&](Step step, const fs::path& named, std::error_code cause) {
    if (options.remove_temp_on_failure) ::unlink(temp.c_str());
    return std::unexpected(AtomicWriteError{step, named, cause});
  };
  {
    UniqueFd fd(*opened);
    // The mode is set before fsync so that it is flushed with the bytes. fchmod is needed because
    // the umask cuts the mode given to open but not this one.
    if (!write_all(fd.get(), bytes, options) || (keep_mode && ::fchmod(fd.get(), old.st_mode & 07777) != 0) ||
        ::fsync(fd.get()) != 0 || !fd.close()) {
      const std::error_code cause = last_error();
      // What was written is only a part: it would just take space.
      ::unlink(temp.c_str());
      return std::unexpected(AtomicWriteError{Step::WriteTemp, temp, cause});
    }
  }
  // If the path is a link, the link itself is replaced, not the file it points to.
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(Step::Rename, path, last_error());

  // The rename itself reaches the disk with the folder. Some file systems
  // cannot flush a folder; the rename has happened then.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    if (!options.folder_sync_required) return {};
    return std::unexpected(AtomicWriteError{Step::SyncFolder, path, last_error()});
  }
  // From here on the new content is already in place, so a SyncFolder error does not mean that the
  // old file is still there.
  if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != ENOTSUP && options.folder_sync_required) {
    return std::unexpected(AtomicWriteError{Step::SyncFolder, path, last_error()});
  }
  return {};
}

}  // namespace platform

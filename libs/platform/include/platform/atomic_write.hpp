#pragma once
// The one replacing write behind every owned file: the bytes go to a temporary
// file in the target's folder (created fresh, never written through a link),
// are flushed, renamed over the target, and the folder is flushed so the rename
// survives a crash. Readers see the old or the whole new content.

#include <sys/types.h>
#include <unistd.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

struct AtomicWriteOptions {
  enum class ModePolicy {
    fixed,          // the new file gets `mode` (less the umask)
    keep_existing,  // a replaced regular file keeps its mode; a new one gets `mode`
  };
  // A fixed temporary path beside the target; a leftover there is removed
  // first. When empty, `temp_prefix` plus six random characters in the
  // target's folder is used, tried again while that name exists.
  std::filesystem::path temp_path;
  std::string temp_prefix = ".tmp-";
  ModePolicy mode_policy = ModePolicy::fixed;
  mode_t mode = 0666;
  bool create_parent = false;
  // Off keeps the temporary file after a failed rename (a fixed name is
  // cleared by the next write anyway).
  bool remove_temp_on_failure = true;
  // Off ignores a folder that cannot be opened or flushed after the rename.
  bool folder_sync_required = true;
  // The system's write(2); a test stands in for a disk that fills up.
  ssize_t (*write_some)(int fd, const void* bytes, std::size_t size) = &::write;
};

struct AtomicWriteError {
  enum class Step {
    CreateDir,   // creating the target's folder; path is that folder
    CreateTemp,  // creating the temporary file; path is the temporary file
    WriteTemp,   // writing, chmod, flushing or closing it; path is the temporary file
    Rename,      // renaming it over the target; path is the target
    SyncFolder,  // opening or flushing the folder after the rename; path is the target
  };
  Step step;
  std::filesystem::path path;
  std::error_code cause;
};

// A full (or over-quota) or read-only disk: a cause the user must be told,
// since no retry or other program will help.
bool is_storage_refusal(const std::error_code& cause);
// The file system refused this user (permission denied, or a file marked
// immutable): only a change of permissions helps.
bool is_permission_refusal(const std::error_code& cause);
// Another process holds the file (a busy executable or a lock): closing that
// program helps.
bool is_held_by_another_process(const std::error_code& cause);

// A failed write never leaves a partial temporary file behind.
std::expected<void, AtomicWriteError> atomic_write(const std::filesystem::path& path, std::string_view bytes,
                                                   const AtomicWriteOptions& options = {});

}  // namespace platform

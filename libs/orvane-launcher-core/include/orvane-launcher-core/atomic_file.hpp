#pragma once
// The replacing write every file the launcher owns goes through: the bytes go
// to a temporary name in the same folder, are flushed to disk, and are renamed
// over the file; the folder is flushed too so the rename survives a crash.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "orvane-launcher-core/error_chain.hpp"

namespace orvane_launcher_core::atomic_file {

enum class Step {
  NoParent,   // the path has no parent folder
  CreateDir,  // creating the parent folder (and those above it)
  WriteTemp,  // creating, writing or flushing the temporary file
  Rename,     // renaming it over the file, or flushing the folder after that
};

struct WriteError {
  Step step;
  // The folder for CreateDir, the temporary file for WriteTemp, the target otherwise.
  std::filesystem::path path;
  std::error_code cause;
};

struct Options {
  // Appended to the whole file name to form the temporary name.
  std::string temp_suffix = ".tmp";
  // Permission bits of a newly created temporary file (before the umask).
  mode_t mode = 0666;
};

// The failure as a context line over its system error: "path has no parent: {}",
// "create dir {}", "write tmp file {}" or "rename tmp file to {}". A full or
// read-only disk is part of the message: "write tmp file {}: No space left on
// device (os error 28)".
ErrorChain describe(const WriteError& error);

// The temporary name used for `path`.
std::filesystem::path temp_path(const std::filesystem::path& path, const Options& options = {});

// Replaces `path` with `bytes`. A failure before the rename leaves the old file
// as it was; a failed rename leaves the temporary file, which the next write
// reuses.
std::expected<void, WriteError> write(const std::filesystem::path& path, std::string_view bytes,
                                      const Options& options = {});

}  // namespace orvane_launcher_core::atomic_file

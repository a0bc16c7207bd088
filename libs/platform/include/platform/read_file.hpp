#pragma once
// Reads a whole file into memory: the one reader of files the launcher owns
// or a user may have touched. It never throws and never waits; whatever
// stands at the path (a folder, a dangling link, a file without read
// permission, a FIFO or device) is an error value.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

struct ReadFileOptions {
  std::uint64_t from = 0;                // bytes before this offset are skipped
  bool follow_links = true;              // off: a link at the path is ELOOP
  std::uint64_t max_bytes = UINT64_MAX;  // at most this many bytes from `from`
};

// Every byte of the file from `from` on; the system's error when it cannot be
// opened or read. Only regular files are read: a folder gives "Is a
// directory", anything else that is no regular file "Invalid argument".
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                      const ReadFileOptions& options = {});

}  // namespace platform

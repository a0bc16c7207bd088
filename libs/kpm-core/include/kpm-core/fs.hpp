#pragma once

// File helpers every part of kpm goes through: atomic replacement, removals
// that never follow links and are not stopped by permission bits, and
// retried renames for trees an editor or indexer may hold for a moment.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kpm-core/errors.hpp"

namespace kpm_core::fs {

// Mode of a file that write_atomic creates; a replaced file keeps its own.
enum class NewFileMode {
  standard,    // 0666 less the umask
  owner_only,  // 0600, for files that hold secrets
};

// Replaces the file so that readers see the old or the whole new content:
// a sibling ".kpm-write-XXXXXX" is written, fsynced and renamed over it.
std::expected<void, errors::Error> write_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                NewFileMode mode = NewFileMode::standard);

// The whole file as UTF-8 text; nothing when it does not exist. A file that
// cannot be read, or whose text is not valid UTF-8, is `Error::Io` with the
// path.
std::expected<std::optional<std::string>, errors::Error> read_text_if_exists(const std::filesystem::path& path);
// The same, a missing file being `Error::Io` too.
std::expected<std::string, errors::Error> read_text(const std::filesystem::path& path);

// Gives the entry its owner's write bit back. Never follows a link, never
// touches group or other bits; failures are ignored.
void clear_readonly(const std::filesystem::path& path);

// Deletes a file or link (a missing one counts as deleted); what is not a
// file is tried as an empty folder.
std::expected<void, errors::Error> remove_file_or_link(const std::filesystem::path& path);
std::expected<void, errors::Error> remove_file_forced(const std::filesystem::path& path);

// How the retrying helpers wait between attempts; tests pass their own.
using Wait = std::function<void(std::chrono::milliseconds)>;
void sleep_wait(std::chrono::milliseconds delay);

// Removes a tree without following links; a link is removed itself. When the
// first attempt fails, the owner gets rwx on every folder and w on every file
// of the tree before each retry.
std::expected<void, errors::Error> remove_dir_all_forced(const std::filesystem::path& path,
                                                         const Wait& wait = sleep_wait);

struct DirEntry {
  std::filesystem::path path;
  std::filesystem::file_status status;  // of the entry itself, links not followed
};

// Every entry below the folder, depth first with an explicit stack; links to
// folders are listed but not entered; unreadable parts are skipped.
std::vector<DirEntry> walk_dir(const std::filesystem::path& folder);

// Renames with up to six retries (waits of 50 ms doubling to 1600 ms).
std::expected<void, errors::Error> rename_path(const std::filesystem::path& from, const std::filesystem::path& to,
                                               const Wait& wait = sleep_wait);
// rename_path with the system's error alone, for callers that name the paths themselves.
std::expected<void, errors::IoError> rename_path_io(const std::filesystem::path& from, const std::filesystem::path& to,
                                                    const Wait& wait = sleep_wait);

// "\" turned into "/", then every leading "//?/" removed.
std::string slash_path(std::string_view path);

// Whether the slash-path key lies in (or is) the folder.
bool is_within(std::string_view key, std::string_view folder);

// Stored text equal to the text, surrounding white space removed and ASCII
// case ignored; an absent stored text never matches.
bool option_eq(const std::optional<std::string>& stored, std::string_view text);

}  // namespace kpm_core::fs

namespace kpm_core {

// The pieces of a relative path written with "/" or "\" separators; empty
// pieces (doubled, leading or trailing separators) are dropped.
std::vector<std::string> path_components(std::string_view path);

}  // namespace kpm_core

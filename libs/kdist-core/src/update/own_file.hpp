#pragma once
// Files the installer writes in an install folder (part files, temporaries,
// marks) are its own: a regular file with a single link. Anything else found
// at such a name (a symbolic link, a hard link to a file elsewhere, a pipe,
// a device) was planted or left there; writing through it would change a file
// outside the folder, so it is removed and a fresh file made in its place.

#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <system_error>

#include "platform/unique_fd.hpp"

namespace kdist_core::update {

enum class OwnFileContent {
  keep,      // an own file already there keeps its bytes (an interrupted assembly resumes)
  truncate,  // it starts empty
};

// Opens `path` for reading and writing without following links, creating it
// with `mode` when it is missing. Fails (with the system's error) where the
// name cannot be freed, as for a folder.
std::expected<platform::UniqueFd, std::error_code> open_own_file(const std::filesystem::path& path,
                                                                 OwnFileContent content, mode_t mode = 0644);

// Whether this is a file the installer may write or change in place.
bool is_own_file(const struct stat& st);

// Gives `path`, a regular file that has more links than its name, its own
// copy of the bytes with `mode`, so changing it leaves the other names' file
// as it was. The copy is made beside it under `<path>.kxpart` and renamed
// over it.
std::error_code replace_with_own_copy(const std::filesystem::path& path, mode_t mode);

}  // namespace kdist_core::update

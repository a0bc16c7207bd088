#pragma once
// One comparable text per local path. File names here are case-sensitive and
// a backslash is an ordinary name character, so two paths are the same only
// when their bytes are, once the spelling differences the file system itself
// ignores are gone.

#include <filesystem>
#include <string>

namespace platform {

// `.` and `..` resolved lexically, repeated and trailing "/" removed (the
// root stays "/"). The bytes are kept as they are: no case folding, no
// separator rewriting and no text conversion, so distinct names never share
// a key. The file system is not consulted.
std::string path_key(const std::filesystem::path& path);

}  // namespace platform

#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

// A depth-first walk of a folder tree that never follows links below the
// root (a link at the root itself is followed, as the callers' "metadata of
// the folder" is). Each folder is listed whole before anything is visited,
// so visitors may delete what they are shown.
namespace kdist_core::update {

enum class EntryType { Directory, File, Link, Other };

struct WalkEntry {
  const std::filesystem::path& path;  // root joined with `relative`
  std::string_view relative;          // '/'-separated, as the bytes on disk
  EntryType type;                     // of the entry itself, links not followed
};

// `visit` returns an error to end the walk with it. `on_error` gets a path
// that could not be read or listed; true skips it, false ends the walk with
// that error. A folder is visited before its contents, in listing order.
std::error_code walk_tree(const std::filesystem::path& root,
                          const std::function<std::error_code(const WalkEntry&)>& visit,
                          const std::function<bool(const std::filesystem::path&, std::error_code)>& on_error);

}  // namespace kdist_core::update

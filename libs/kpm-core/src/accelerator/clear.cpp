/*
 * Works out what a cache clear touches and how it is asked for: the namespace names a scope
 * covers, the arguments that delete one namespace, and the arguments that run the whole-cache
 * script over a list of folders. A separate filter narrows such a list to real folders directly
 * inside the data folder. The functions share no state, and none of them runs a command or deletes
 * anything.
 */
#include "kpm-core/accelerator/clear.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace kpm_core::accelerator {

namespace {

namespace stdfs = std::filesystem;

constexpr std::array<std::string_view, 1> shaders{"shadercache"};
constexpr std::array<std::string_view, 1> artifacts{"artifacts"};
constexpr std::array<std::string_view, 1> metadata{"metadata"};
constexpr std::array<std::string_view, 3> everything{"artifacts", "metadata", "shadercache"};

void add_once(std::vector<std::string>& names, std::string name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

}  // namespace

std::span<const std::string_view> scope_suffixes(ClearScope scope) {
  switch (scope) {
    case ClearScope::Shaders: return shaders;
    case ClearScope::Artifacts: return artifacts;
    case ClearScope::Metadata: return metadata;
    case ClearScope::Everything: break;
  }
  return everything;
}

std::vector<std::string> namespace_names(ClearScope scope, const std::vector<std::string>& prefixes) {
  std::vector<std::string> names;
  for (const auto& prefix : prefixes) {
    // Prefix and suffix are joined with no separator, so "ab" with the shader scope gives
    // "abshadercache". An empty prefix gives "shadercache" itself, which add_once then keeps from
    // being listed twice below.
    for (auto suffix : scope_suffixes(scope)) add_once(names, prefix + std::string(suffix));
  }
  if (scope == ClearScope::Shaders || scope == ClearScope::Everything) {
    add_once(names, "shadercache");
    add_once(names, "defaultshadercache");
  }
  return names;
}

std::vector<std::string> delete_namespace_args(std::string_view address, std::string_view name) {
  return {"cache", "delete-namespace", std::string(address), std::string(name)};
}

std::vector<stdfs::path> still_cache_dirs(const stdfs::path& data_dir, const std::vector<stdfs::path>& dirs) {
  // The empty last part gives both sides of the later comparison a trailing slash, so "/d" and
  // "/d/" count as the same folder. The comparison is on text alone; links are not resolved.
  const stdfs::path folder = (data_dir / "").lexically_normal();
  std::vector<stdfs::path> out;
  for (const auto& dir : dirs) {
    struct stat st{};
    // "." and ".." must go by name: their parent is the data folder, yet they mean that folder
    // itself or the one above it.
    if (!dir.has_filename() || dir.filename() == "." || dir.filename() == ".." ||
        (dir.parent_path() / "").lexically_normal() != folder) {
      continue;
    }
    // lstat does not follow links, so a link to a folder is left out, as is a folder that is gone
    // by now.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    out.push_back(dir);
  }
  return out;
}

std::vector<std::string> whole_cache_clear_args(std::string_view unit, const std::vector<stdfs::path>& dirs) {
  // A shell takes the word after the -c script as $0, so the unit arrives as $1 and the folders
  // from $2 on.
  std::vector<std::string> args{"-c", std::string(clear_script), "orvane-accelerator-clear", std::string(unit)};
  for (const auto& dir : dirs) args.push_back(dir.string());
  return args;
}

}  // namespace kpm_core::accelerator

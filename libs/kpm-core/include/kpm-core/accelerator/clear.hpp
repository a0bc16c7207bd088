#pragma once

// Emptying the Accelerator's cache: the namespaces a scope covers, the
// Accelerator's own command line for one of them, and the one elevated run
// that stops the service, removes the cache folders and starts it again.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kpm_core::accelerator {

enum class ClearScope { Shaders, Artifacts, Metadata, Everything };

// The namespace suffixes of a scope, in order.
std::span<const std::string_view> scope_suffixes(ClearScope scope);

// Each prefix with each suffix, then for shaders and everything
// "shadercache" and "defaultshadercache"; no name twice.
std::vector<std::string> namespace_names(ClearScope scope, const std::vector<std::string>& prefixes);

// "cache", "delete-namespace", address, namespace.
std::vector<std::string> delete_namespace_args(std::string_view address, std::string_view name);

// The folders of the list that are still real folders (not links) directly
// inside the data folder, looked at again now.
std::vector<std::filesystem::path> still_cache_dirs(const std::filesystem::path& data_dir,
                                                    const std::vector<std::filesystem::path>& dirs);

// The program and arguments of the whole-cache clear: a constant shell script
// that stops the unit, removes the folders and starts the unit, with the
// unit and the folders as its positional arguments (never part of its text).
inline constexpr std::string_view clear_shell = "/bin/sh";
inline constexpr std::string_view clear_script =
    "unit=\"$1\"\n"
    "shift\n"
    "systemctl stop -- \"$unit\" || exit\n"
    "rm -rf -- \"$@\"\n"
    "systemctl start -- \"$unit\"\n";
std::vector<std::string> whole_cache_clear_args(std::string_view unit, const std::vector<std::filesystem::path>& dirs);

}  // namespace kpm_core::accelerator

#pragma once

// The installed Unity editors, their build-support modules, the build targets
// a template needs and Unity Hub's install link. Everything is read afresh
// from Unity Hub's files and the usual install folders on every call; nothing
// fails: what cannot be read gives fewer results.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <records/value.hpp>

namespace kpm_core::manifest {
struct PackageManifest;
}

namespace kpm_core::unity {

struct InstalledEditor {
  std::string version;         // Unity Hub's text, or the editor folder's name
  std::filesystem::path path;  // the editor executable (or a Unity.app bundle)
  friend bool operator==(const InstalledEditor&, const InstalledEditor&) = default;
};

// The editor's program below its folder ("Editor/Unity" on this system).
inline constexpr std::string_view editor_subdir = "Editor";
inline constexpr std::string_view editor_program = "Unity";

// Template ids that need the default build targets when they name none.
inline constexpr std::string_view default_template_prefix = "com.tolmek.template.";

// The editors of this machine: Unity Hub's folder (when known) and the
// default roots, through hub_editors.
std::vector<InstalledEditor> installed_editors();

// Unity Hub's folder: APPDATA/UnityHub when APPDATA is set and not empty,
// else the user's configuration folder's UnityHub (where Hub keeps it here).
std::optional<std::filesystem::path> hub_dir();
// Unity Hub's logs live in its folder.
std::optional<std::filesystem::path> hub_logs_dir();

// ~/Unity/Hub/Editor, then ProgramFiles/Unity/Hub/Editor when that is set.
std::vector<std::filesystem::path> default_roots();

// Newest first, one entry per version text; the first source naming a
// version wins.
std::vector<InstalledEditor> hub_editors(const std::optional<std::filesystem::path>& hub,
                                         const std::vector<std::filesystem::path>& roots);

// The file parsed as plain JSON, or none.
std::optional<records::Value> read_hub_json(const std::filesystem::path& folder, std::string_view file_name);

// Adds one candidate (see hub_editors for the rules).
void editor_candidate(std::vector<InstalledEditor>& list, std::optional<std::string> version,
                      const std::filesystem::path& path);

std::optional<InstalledEditor> find_editor(const std::vector<InstalledEditor>& list, std::string_view version);

// The parent of a ".app" path, else two levels above the program.
std::optional<std::filesystem::path> editor_dir(const InstalledEditor& editor);
inline std::optional<std::filesystem::path> editor_root(const InstalledEditor& editor) { return editor_dir(editor); }

// Those of `wanted` installed in the editor folder, in the order given.
std::vector<std::string> installed_modules(const std::filesystem::path& editor_folder,
                                           const std::vector<std::string>& wanted);

// "unityModules" of a template manifest; none unless it is an array of strings.
std::optional<std::vector<std::string>> template_modules(const manifest::PackageManifest& manifest);
std::vector<std::string> template_targets(std::string_view template_id, const manifest::PackageManifest* manifest);

// mac-il2cpp becomes mac-mono off macOS, windows-il2cpp becomes windows-mono
// off Windows; duplicates after the first are dropped.
std::vector<std::string> build_target_modules(std::string_view host, const std::vector<std::string>& targets);
// The launcher's host as the package manager names it.
inline constexpr std::string_view host_name = "windows";
std::vector<std::string> host_platform(const std::vector<std::string>& targets);

// "unityhub://<version>/<revision>".
std::string hub_install_link(std::string_view version, std::string_view revision);

// The first entry (in listing order) whose name equals `name` ignoring ASCII case.
std::optional<std::filesystem::path> find_child_ignore_case(const std::filesystem::path& folder, std::string_view name);

}  // namespace kpm_core::unity

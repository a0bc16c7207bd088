/*
 * Finds the Unity editors on this machine and the build modules each one has. Editors come from
 * the Unity Hub's JSON files and from a scan of install roots. Each find passes through
 * editor_candidate, which settles its version and drops repeats, and the list is then sorted
 * newest first. Modules are judged by folders on disk where the id is understood, and by
 * modules.json otherwise. Failed lookups lead to shorter lists or empty results instead of errors.
 * The template functions choose module ids and fit them to the host.
 */
#include "kpm-core/unity.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <tuple>

#include "kpm-core/manifest.hpp"
#include "kpm-core/semver.hpp"
#include "support/bom.hpp"
#include "support/env.hpp"
#include "support/text.hpp"
#include <base/ascii.hpp>
#include <platform/known_folders.hpp>
#include <platform/read_file.hpp>
#include <records/records.hpp>
#include <records/utf8.hpp>

namespace kpm_core::unity {

namespace stdfs = std::filesystem;

namespace {

bool has_app_extension(const stdfs::path& path) { return path.extension() == ".app"; }

// The editor folder's ancestor of a program path: one level for ".app", else two.
std::optional<stdfs::path> folder_above(const stdfs::path& path) {
  stdfs::path p = path;
  // Both "2022.3.6f1/Editor/Unity" and "2022.3.6f1/Unity.app" lead to the 2022.3.6f1 folder.
  const int levels = has_app_extension(path) ? 1 : 2;
  for (int i = 0; i < levels; ++i) {
    // Stops at the root instead of returning it: "/Unity" becomes "/" after one step, and the
    // second step gives nothing.
    if (!p.has_relative_path() || p.parent_path() == p) return std::nullopt;
    p = p.parent_path();
  }
  // A relative path of one part, such as "Unity.app", ends up empty here.
  if (p.empty()) return std::nullopt;
  return p;
}

// Sort key of a version text; what does not parse ranks as 0.0 with nothing.
std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, int, std::uint32_t> order_key(std::string_view text) {
  auto v = semver::UnityVersion::parse(text);
  if (!v) return {0, 0, 0, 0, 0};
  // A version without a release part still needs a full key: 2022.3 gets 2022, 3, 0, the rank of
  // stage a, 0.
  if (!v->release) return {v->major, v->minor, 0, semver::stage_rank('a'), 0};
  return {v->major, v->minor, v->release->patch, semver::stage_rank(v->release->stage), v->release->build};
}

void add_locations(std::vector<InstalledEditor>& list, const records::Value* locations,
                   const std::optional<std::string>& version) {
  if (locations == nullptr || !locations->is_array()) return;
  for (const auto& location : locations->as_array()) {
    if (location.is_string()) editor_candidate(list, version, stdfs::path(location.as_string()));
  }
}

// The object's member names in ascending byte order.
std::vector<const records::Member*> sorted_members(const records::Object& object) {
  // The pointers lead into object, which has to outlive the list and stay unchanged.
  std::vector<const records::Member*> members;
  for (const auto& m : object.members()) members.push_back(&m);
  std::stable_sort(members.begin(), members.end(),
                   [](const records::Member* a, const records::Member* b) { return a->key < b->key; });
  return members;
}

bool is_folder(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::is_directory(path, ec);
}

// Ties the part of a module id before the dash to the support folder to look for and to the prefix
// its variation folders must have.
struct OsRule {
  std::string_view os;
  std::string_view support_folder;
  std::string_view variation_prefix;
};
// The mac prefix is empty, so there the backend suffix alone decides.
constexpr OsRule os_rules[] = {
    {"windows", "windowsstandalonesupport", "win64_"},
    {"linux", "linuxstandalonesupport", "linux64_"},
    {"mac", "macstandalonesupport", ""},
};

// Keeps those of the three possible layouts that exist. An empty result makes found_on_disk give
// no verdict, which leaves the decision to modules.json.
std::vector<stdfs::path> playback_engines(const stdfs::path& editor_folder) {
  std::vector<stdfs::path> out;
  for (auto p : {editor_folder / "Editor" / "Data" / "PlaybackEngines", editor_folder / "PlaybackEngines",
                 editor_folder / "Unity.app" / "Contents" / "PlaybackEngines"}) {
    if (is_folder(p)) out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::string> selected_module_ids(const stdfs::path& editor_folder) {
  std::vector<std::string> ids;
  auto bytes = platform::read_file(editor_folder / "modules.json");
  if (!bytes) return ids;
  auto value = records::parse(detail::without_bom(*bytes));
  if (!value || !value->is_array()) return ids;
  for (const auto& entry : value->as_array()) {
    const auto* id = entry.find("id");
    const auto* selected = entry.find("selected");
    if (id == nullptr || !id->is_string()) continue;
    // Only a literal true counts; a missing selected member or one of another type leaves the
    // module out.
    if (selected != nullptr && selected->is_bool() && selected->as_bool()) ids.push_back(id->as_string());
  }
  return ids;
}

// Whether a PlaybackEngines folder holds a variation of the module; none
// when the id is not one the table knows.
std::optional<bool> found_on_disk(std::string_view id, const std::vector<stdfs::path>& engines) {
  // The first dash splits the id: windows-il2cpp gives windows and il2cpp. Without a dash or an
  // engines folder the answer is unknown, not false, so the caller can turn to modules.json.
  const auto dash = id.find('-');
  if (dash == std::string_view::npos || engines.empty()) return std::nullopt;
  const std::string_view os = id.substr(0, dash);
  const std::string_view backend = id.substr(dash + 1);
  if (backend != "mono" && backend != "il2cpp") return std::nullopt;
  const OsRule* rule = nullptr;
  for (const auto& r : os_rules) {
    if (r.os == os) rule = &r;
  }
  if (rule == nullptr) return std::nullopt;
  const std::string suffix = "_" + std::string(backend);
  for (const auto& engine : engines) {
    auto support = find_child_ignore_case(engine, rule->support_folder);
    if (!support) continue;
    auto variations = find_child_ignore_case(*support, "variations");
    if (!variations) continue;
    std::error_code ec;
    stdfs::directory_iterator it(*variations, ec);
    if (ec) continue;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code type_ec;
      if (!it->is_directory(type_ec)) continue;
      const std::string name = base::to_lower(records::utf8_lossy(it->path().filename().string()));
      // For windows-il2cpp a folder named "Win64_player_il2cpp" matches after lowering: it starts
      // with win64_ and ends with _il2cpp.
      if (name.starts_with(rule->variation_prefix) && name.ends_with(suffix)) return true;
    }
  }
  // The id is known and no variation was found, which is a firm no that modules.json does not
  // override.
  return false;
}

}  // namespace

// APPDATA takes precedence over the config folder. The path is only put together, not checked to
// exist.
std::optional<stdfs::path> hub_dir() {
  if (auto appdata = detail::env_nonempty("APPDATA")) return stdfs::path(*appdata) / "UnityHub";
  if (auto config = platform::known_folder(platform::KnownFolder::ConfigHome)) return *config / "UnityHub";
  return std::nullopt;
}

std::optional<stdfs::path> hub_logs_dir() { return hub_dir(); }

std::vector<stdfs::path> default_roots() {
  std::vector<stdfs::path> roots;
  if (auto home = platform::known_folder(platform::KnownFolder::Home))
    roots.push_back(*home / "Unity" / "Hub" / "Editor");
  if (auto pf = detail::env_nonempty("ProgramFiles")) roots.push_back(stdfs::path(*pf) / "Unity" / "Hub" / "Editor");
  return roots;
}

std::vector<InstalledEditor> installed_editors() { return hub_editors(hub_dir(), default_roots()); }

// Unreadable files and bad JSON give the same empty result, so hub_editors just goes on to its
// next source.
std::optional<records::Value> read_hub_json(const stdfs::path& folder, std::string_view file_name) {
  auto bytes = platform::read_file(folder / file_name);
  if (!bytes) return std::nullopt;
  auto value = records::parse(*bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Adds an editor unless status reports an error for its path or its version is already listed, so
// the first source to report a version wins. A given version is taken as it stands. Without one,
// the name of the folder above the program is used and has to parse as a Unity version.
void editor_candidate(std::vector<InstalledEditor>& list, std::optional<std::string> version, const stdfs::path& path) {
  if (!version) {
    auto folder = folder_above(path);
    if (!folder) return;
    const std::string name = folder->filename().string();
    if (!records::valid_utf8(name) || !semver::UnityVersion::parse(name)) return;
    version = name;
  }
  std::error_code ec;
  (void)stdfs::status(path, ec);
  if (ec) return;
  for (const auto& e : list) {
    if (e.version == *version) return;
  }
  list.push_back({std::move(*version), path});
}

// The order of the sources matters, because editor_candidate keeps the first path for each
// version: editors-v2.json, editors.json, the binary metadata, then the scanned folders.
std::vector<InstalledEditor> hub_editors(const std::optional<stdfs::path>& hub, const std::vector<stdfs::path>& roots) {
  std::vector<InstalledEditor> list;
  std::vector<stdfs::path> scan = roots;
  if (hub) {
    if (auto v2 = read_hub_json(*hub, "editors-v2.json")) {
      const auto* data = v2->find("data");
      if (data != nullptr && data->is_array()) {
        for (const auto& entry : data->as_array()) {
          std::optional<std::string> version;
          // If the entry has no version string, version stays empty and editor_candidate works it
          // out from the path.
          if (const auto* v = entry.find("version"); v != nullptr && v->is_string()) version = v->as_string();
          add_locations(list, entry.find("location"), version);
        }
      }
    }
    if (auto v1 = read_hub_json(*hub, "editors.json"); v1 && v1->is_object()) {
      // In this file the version is the member name and the locations sit in its value.
      for (const auto* m : sorted_members(v1->as_object())) add_locations(list, m->value.find("location"), m->key);
    }
    if (auto meta = read_hub_json(*hub, "installedEditorBinaryMetadata.json"); meta && meta->is_object()) {
      // Here the member names are the program paths, and the values are not used.
      for (const auto* m : sorted_members(meta->as_object())) editor_candidate(list, std::nullopt, stdfs::path(m->key));
    }
    if (auto secondary = read_hub_json(*hub, "secondaryInstallPath.json");
        secondary && secondary->is_string() && !secondary->as_string().empty()) {
      // Placed ahead of the roots so that its copy is the one kept when a version is in both.
      scan.insert(scan.begin(), stdfs::path(secondary->as_string()));
    }
  }
  for (const auto& root : scan) {
    std::error_code ec;
    stdfs::directory_iterator it(root, ec);
    if (ec) continue;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      // Unrelated files and folders in a root are offered too, and left for editor_candidate to
      // turn down.
      editor_candidate(list, std::nullopt, it->path() / editor_subdir / editor_program);
    }
  }
  std::stable_sort(list.begin(), list.end(), [](const InstalledEditor& a, const InstalledEditor& b) {
    // Greater-than puts the newest first, so 2022.3.6f1 comes before 2021.3.45f1. Versions that do
    // not parse have an all-zero key and go to the end, and the stable sort keeps equal keys in
    // source order.
    return order_key(a.version) > order_key(b.version);
  });
  return list;
}

std::optional<InstalledEditor> find_editor(const std::vector<InstalledEditor>& list, std::string_view version) {
  for (const auto& e : list) {
    if (e.version == version) return e;
  }
  return std::nullopt;
}

std::optional<stdfs::path> editor_dir(const InstalledEditor& editor) { return folder_above(editor.path); }

// The result keeps the order of wanted, and a repeated id stays repeated.
std::vector<std::string> installed_modules(const stdfs::path& editor_folder, const std::vector<std::string>& wanted) {
  const auto engines = playback_engines(editor_folder);
  const auto selected = selected_module_ids(editor_folder);
  std::vector<std::string> out;
  for (const auto& id : wanted) {
    bool installed = false;
    // This tests whether there is a verdict, not what it says: a false from disk enters this
    // branch too and keeps modules.json from being asked.
    if (auto on_disk = found_on_disk(id, engines)) {
      installed = *on_disk;
    } else {
      installed = std::find(selected.begin(), selected.end(), id) != selected.end();
    }
    if (installed) out.push_back(id);
  }
  return out;
}

std::optional<std::vector<std::string>> template_modules(const manifest::PackageManifest& manifest) {
  const auto* modules = manifest.raw.find("unityModules");
  if (modules == nullptr || !modules->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& m : modules->as_array()) {
    // One entry that is not a string makes the whole list count as absent, rather than quietly
    // shortening it.
    if (!m.is_string()) return std::nullopt;
    out.push_back(m.as_string());
  }
  return out;
}

std::vector<std::string> template_targets(std::string_view template_id, const manifest::PackageManifest* manifest) {
  if (manifest != nullptr) {
    // An empty unityModules array is a valid answer and yields no targets. Only an absent or
    // malformed list falls through to the defaults chosen by template id.
    if (auto modules = template_modules(*manifest)) return *modules;
  }
  if (template_id.starts_with(default_template_prefix)) return {"windows-il2cpp", "mac-mono", "linux-il2cpp"};
  return {};
}

// Swaps il2cpp for mono where a mac or windows target differs from the host. The swap can create
// repeats, so ids are added once: on a linux host, windows-il2cpp and windows-mono together give a
// single windows-mono. Other ids, linux-il2cpp among them, pass unchanged.
std::vector<std::string> build_target_modules(std::string_view host, const std::vector<std::string>& targets) {
  std::vector<std::string> out;
  for (const auto& t : targets) {
    std::string id = t;
    if (id == "mac-il2cpp" && host != "macos") id = "mac-mono";
    if (id == "windows-il2cpp" && host != "windows") id = "windows-mono";
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(std::move(id));
  }
  return out;
}

std::vector<std::string> host_platform(const std::vector<std::string>& targets) {
  return build_target_modules(host_name, targets);
}

std::string hub_install_link(std::string_view version, std::string_view revision) {
  return "unityhub://" + std::string(version) + "/" + std::string(revision);
}

// Returns the first match in listing order, which is not fixed, so either may come back when two
// names differ only in case. A listing that fails midway gives nothing.
std::optional<stdfs::path> find_child_ignore_case(const stdfs::path& folder, std::string_view name) {
  std::error_code ec;
  stdfs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    if (base::iequals(records::utf8_lossy(it->path().filename().string()), name)) return it->path();
  }
  return std::nullopt;
}

}  // namespace kpm_core::unity

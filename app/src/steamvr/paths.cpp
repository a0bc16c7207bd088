/*
 * Finds SteamVR through its path file: one array of that file lists runtime folders, another
 * configuration folders, and steamvr_paths combines a pick from each. Nothing is cached, so each
 * call reads the file afresh. Missing or malformed input ends as an empty optional rather than an
 * error text.
 */
#include "steamvr/paths.hpp"

#include <system_error>

#include "platform/known_folders.hpp"
#include "platform/read_file.hpp"
#include "records/records.hpp"
#include "steamvr/processes.hpp"

namespace orvane::steamvr {

namespace stdfs = std::filesystem;

std::optional<records::Value> read_json(const stdfs::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) return std::nullopt;
  std::string_view text = *bytes;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto value = records::parse(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<stdfs::path> path_file() {
  auto config = platform::known_folder(platform::KnownFolder::ConfigHome);
  if (!config) return std::nullopt;
  return *config / path_file_folder / path_file_name;
}

std::optional<std::vector<stdfs::path>> openvr_paths(std::string_view key) {
  auto file = path_file();
  if (!file) return std::nullopt;
  auto value = read_json(*file);
  if (!value) return std::nullopt;
  const auto* list = value->find(key);
  if (list == nullptr || !list->is_array()) return std::nullopt;
  std::vector<stdfs::path> out;
  for (const auto& e : list->as_array()) {
    // Other element types are skipped, so an array holding just numbers yields an empty list, not
    // none; callers have to handle both.
    if (e.is_string()) out.emplace_back(e.as_string());
  }
  return out;
}

std::optional<SteamVrPaths> steamvr_paths() {
  auto runtimes = openvr_paths("runtime");
  if (!runtimes) return std::nullopt;
  std::optional<stdfs::path> runtime;
  for (const auto& r : *runtimes) {
    // With an error code, a folder that cannot be examined counts as no match and the search moves
    // on instead of throwing.
    std::error_code ec;
    if (stdfs::is_regular_file(r / runtime_library, ec)) {
      runtime = r;
      break;
    }
  }
  if (!runtime) return std::nullopt;
  auto configs = openvr_paths("config");
  // The first configuration folder is taken as listed, without checking that it exists.
  if (!configs || configs->empty()) return std::nullopt;
  return SteamVrPaths{*runtime, configs->front()};
}

stdfs::path library_path(const SteamVrPaths& paths) { return paths.runtime / runtime_library; }

bool runtime_process_running(const SteamVrPaths& paths, std::initializer_list<std::string_view> names) {
  return process_runs_in(paths.runtime / "bin", names);
}

bool steamvr_running(const SteamVrPaths& paths) { return runtime_process_running(paths, {server_process}); }

}  // namespace orvane::steamvr

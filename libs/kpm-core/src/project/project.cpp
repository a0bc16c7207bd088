/*
 * Tests whether a folder is a Unity project and turns manifest text into typed records. The folder
 * check yields the path itself or an error naming the folder, while the parse functions and the
 * entry collector work on text and records already in memory.
 */
#include "kpm-core/project.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace kpm_core::project {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view version_file = "ProjectSettings/ProjectVersion.txt";

bool is_unity_project(const stdfs::path& folder) {
  std::error_code ec;
  // The version file alone is enough. Without it both Assets and Packages must be there, so a
  // folder holding just one of them is refused.
  if (stdfs::is_regular_file(folder / "ProjectSettings" / "ProjectVersion.txt", ec)) return true;
  return stdfs::is_directory(folder / "Assets", ec) && stdfs::is_directory(folder / "Packages", ec);
}

errors::Error not_a_project(const stdfs::path& folder) {
  return errors::Error::message(
      fmt::format("{} is not a Unity project (no {})", errors::display_path(folder), version_file));
}

}  // namespace

std::expected<stdfs::path, errors::Error> require_unity_project(const stdfs::path& folder) {
  if (!is_unity_project(folder)) return std::unexpected(not_a_project(folder));
  return folder;
}

std::expected<stdfs::path, errors::Error> require_unity_project(stdfs::path&& folder) {
  if (!is_unity_project(folder)) return std::unexpected(not_a_project(folder));
  return std::move(folder);
}

std::expected<ProjectManifest, records::Error> ProjectManifest::parse(std::string_view text) {
  return records::from_text<ProjectManifest>(text);
}

std::expected<MpmManifest, records::Error> MpmManifest::parse(std::string_view text) {
  return records::from_text<MpmManifest>(text);
}

records::Object collect_parsed_entries(const records::OrderedMap<records::RawJson>& version) {
  std::vector<records::Member> parsed;
  parsed.reserve(version.size());
  for (const auto& [name, raw] : version) {
    // Each member is a document of its own, so its nesting starts afresh.
    auto value = records::parse(raw.text);
    // Text that does not parse is left out without an error, so the result can have fewer members
    // than version.
    if (value) parsed.push_back({name, std::move(*value)});
  }
  // Sorting by key makes the output independent of the order in version: b, a comes out as a, b.
  std::stable_sort(parsed.begin(), parsed.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  records::Object out;
  for (auto& m : parsed) out.push_back(std::move(m.key), std::move(m.value));
  return out;
}

}  // namespace kpm_core::project

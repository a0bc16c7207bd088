/*
 * Checks that a folder looks like a Unity project before a caller works on it, and hands the path
 * back on success or an error naming the folder otherwise. Both overloads share one test and
 * differ only in copying or moving the path.
 */
#include "kpm-core/project.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace kpm_core::project {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view version_file = "ProjectSettings/ProjectVersion.txt";

bool is_unity_project(const stdfs::path& folder) {
  // The error_code overloads turn a failed lookup into false instead of an exception.
  std::error_code ec;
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

}  // namespace kpm_core::project

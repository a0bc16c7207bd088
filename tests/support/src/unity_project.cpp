/*
 * Builds a Unity project folder for a test, file by file. The writing methods all end in `file`,
 * which returns the project itself, so calls can be chained. The content is written as given, so a
 * test can also plant a malformed manifest. A project made without a folder lives in a temporary
 * one that it owns; one made from a given folder leaves that folder in place.
 */
#include "test-support/unity_project.hpp"

#include <string>

#include "test-support/files.hpp"

namespace test_support {

namespace fs = std::filesystem;

// path_ is derived from temp_, so temp_ has to be initialised first.
UnityProject::UnityProject() : temp_(std::make_unique<TempDir>()), path_(temp_->path() / "Project") {
  fs::create_directories(path_ / "Assets");
  fs::create_directories(path_ / "Packages");
}

UnityProject::UnityProject(fs::path folder) : path_(std::move(folder)) {
  fs::create_directories(path_ / "Assets");
  fs::create_directories(path_ / "Packages");
}

UnityProject& UnityProject::editor_version(std::string_view version, std::optional<std::string_view> revision) {
  std::string text = "m_EditorVersion: " + std::string(version) + "\n";
  // For version 2022.3.6f1 and revision abc this adds "m_EditorVersionWithRevision: 2022.3.6f1
  // (abc)"; without a revision the line is left out.
  if (revision) text += "m_EditorVersionWithRevision: " + std::string(version) + " (" + std::string(*revision) + ")\n";
  return file("ProjectSettings/ProjectVersion.txt", text);
}

UnityProject& UnityProject::kpm_manifest(std::string_view json) { return file("Packages/kpm-manifest.json", json); }
UnityProject& UnityProject::unity_manifest(std::string_view json) { return file("Packages/manifest.json", json); }
UnityProject& UnityProject::mpm_manifest(std::string_view json) { return file("Packages/mpm-manifest.json", json); }

UnityProject& UnityProject::package_json(std::string_view folder, std::string_view json) {
  return file(fs::path("Packages") / std::string(folder) / "package.json", json);
}

// `more_members` is raw JSON without a leading comma: "a", "1.0.0" and "\"x\":1" give
// {"name":"a","version":"1.0.0","x":1}. The name is also the folder under Packages.
UnityProject& UnityProject::package(std::string_view name, std::string_view version, std::string_view more_members) {
  std::string json = "{\"name\":\"" + std::string(name) + "\",\"version\":\"" + std::string(version) + "\"";
  if (!more_members.empty()) json += "," + std::string(more_members);
  json += "}";
  return package_json(name, json);
}

UnityProject& UnityProject::editor_settings(std::string_view text) {
  return file("ProjectSettings/EditorSettings.asset", text);
}

// The path must be relative: joining an absolute one would drop the project folder.
UnityProject& UnityProject::file(const fs::path& relative, std::string_view text) {
  write_file(path_ / relative, text);
  return *this;
}

std::string UnityProject::read(const fs::path& relative) const { return read_file(path_ / relative); }

bool UnityProject::exists(const fs::path& relative) const {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing. An error gives
  // false.
  return fs::exists(fs::symlink_status(path_ / relative, ec));
}

}  // namespace test_support

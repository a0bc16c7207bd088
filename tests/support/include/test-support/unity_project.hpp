#pragma once
// A Unity project folder laid out for a test: Assets and Packages, and on
// request ProjectSettings/ProjectVersion.txt, the three package manifests,
// installed packages and ProjectSettings/EditorSettings.asset.
//
//   test_support::UnityProject project;                  // in its own temporary folder
//   project.editor_version("2022.3.22f1")
//       .kpm_manifest(R"({"dependencies":{"com.x":{"version":"^1.0.0"}}})")
//       .package("com.x", "1.0.0", R"("unity":"2022.3")");
//   check(project.path());

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "test-support/temp_env.hpp"

namespace test_support {

class UnityProject {
 public:
  // A project folder "Project" inside a temporary folder of its own, removed
  // with the object.
  UnityProject();
  // A project at `folder` (created when missing); the folder stays.
  explicit UnityProject(std::filesystem::path folder);

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

  // ProjectSettings/ProjectVersion.txt with the editor version, and the line
  // with the revision when one is given.
  UnityProject& editor_version(std::string_view version, std::optional<std::string_view> revision = std::nullopt);
  // Packages/kpm-manifest.json, Packages/manifest.json and
  // Packages/mpm-manifest.json, with the text as given.
  UnityProject& kpm_manifest(std::string_view json);
  UnityProject& unity_manifest(std::string_view json);
  UnityProject& mpm_manifest(std::string_view json);
  // Packages/<folder>/package.json with the text as given.
  UnityProject& package_json(std::string_view folder, std::string_view json);
  // Packages/<name>/package.json naming the package and version, with more
  // members (JSON text without braces, such as R"("unity":"2022.3")") after.
  UnityProject& package(std::string_view name, std::string_view version, std::string_view more_members = {});
  // ProjectSettings/EditorSettings.asset; `stock_editor_settings` without an
  // argument.
  UnityProject& editor_settings(std::string_view text = stock_editor_settings);
  // Any other file below the project.
  UnityProject& file(const std::filesystem::path& relative, std::string_view text);

  // The content of a file below the project (empty when it cannot be read).
  std::string read(const std::filesystem::path& relative) const;
  bool exists(const std::filesystem::path& relative) const;

  // An editor settings file as a new project has it: cache server off.
  static constexpr std::string_view stock_editor_settings =
      "%YAML 1.1\n"
      "%TAG !u! tag:unity3d.com,2011:\n"
      "--- !u!159 &1\n"
      "EditorSettings:\n"
      "  m_ObjectHideFlags: 0\n"
      "  serializedVersion: 11\n"
      "  m_SerializationMode: 2\n"
      "  m_CacheServerMode: 0\n"
      "  m_CacheServerEndpoint: \n"
      "  m_CacheServerNamespacePrefix: default\n"
      "  m_CacheServerEnableDownload: 1\n"
      "  m_CacheServerEnableUpload: 1\n"
      "  m_CacheServerEnableAuth: 0\n"
      "  m_CacheServerEnableTls: 0\n";

 private:
  std::unique_ptr<TempDir> temp_;
  std::filesystem::path path_;
};

}  // namespace test_support

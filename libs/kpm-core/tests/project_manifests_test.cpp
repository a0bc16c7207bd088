/*
 * Checks how a project's files are read from disk and written back, using a fresh temporary folder
 * for each project. The manifest tests follow one path: write raw text, load it, perhaps edit it
 * in memory, save, then compare the saved file byte for byte, so key order, indentation and the
 * final newline all matter. Later tests cover the editor version text, the packages found in
 * folders, and how a lock, a resolution and the installed folders combine into lists of work.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kpm-core/project.hpp"
#include "kpm-core/resolver.hpp"
#include "kpm-core/semver.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace project = kpm_core::project;
using kpm_core::errors::Error;
using test_support::write_file;
using test_support::read_file;

TEST(ProjectManifestFile, EmptyManifestSavesTheMinimalLayout) {
  test_support::TempDir root;
  // No manifest exists yet, and load answers with an empty one, not an error. It creates nothing
  // on disk; the file first appears with save.
  auto loaded = project::ProjectManifest::load(root.path());
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, project::ProjectManifest{});
  EXPECT_FALSE(project::has_kpm_manifest(root.path()));

  ASSERT_TRUE(loaded->save(root.path()));
  EXPECT_TRUE(project::has_kpm_manifest(root.path()));
  // The kpm, repositories and dependencies sections are written even when empty. The locked
  // section and resolvedAgainst are left out while they hold nothing.
  EXPECT_EQ(read_file(root.path() / "Packages" / "kpm-manifest.json"),
            "{\n"
            "  \"kpm\": {\n"
            "    \"spec\": 1\n"
            "  },\n"
            "  \"repositories\": [],\n"
            "  \"dependencies\": {}\n"
            "}\n");
}

TEST(ProjectManifestFile, KeepsOwnKeysAfterTheLockAndSkipsAByteOrderMark) {
  test_support::TempDir root;
  write_file(
      root.path() / "Packages" / "kpm-manifest.json",
      "\xEF\xBB\xBF"
      R"({"extra": {"b": 1, "a": [true]}, "locked": {"com.a": {"version": "1.0.0", "repository": "https://r/x.json"}},
            "dependencies": {"com.a": {"version": "^1.0.0"}},
            "kpm": {"spec": 1, "resolvedAgainst": {"https://r/x.json": null}}})");
  auto loaded = project::ProjectManifest::load(root.path());
  ASSERT_TRUE(loaded) << loaded.error().message();
  ASSERT_TRUE(loaded->save(root.path()));
  // Known sections take a fixed order whatever order the input had. The unknown key extra follows
  // them with its object members sorted, so b, a becomes a, b. The lock entry gains an explicit
  // empty dependencies object, and the null under resolvedAgainst is kept.
  EXPECT_EQ(read_file(root.path() / "Packages" / "kpm-manifest.json"),
            R"({
  "kpm": {
    "spec": 1,
    "resolvedAgainst": {
      "https://r/x.json": null
    }
  },
  "repositories": [],
  "dependencies": {
    "com.a": {
      "version": "^1.0.0"
    }
  },
  "locked": {
    "com.a": {
      "version": "1.0.0",
      "dependencies": {},
      "repository": "https://r/x.json"
    }
  },
  "extra": {
    "a": [
      true
    ],
    "b": 1
  }
}
)");
}

TEST(ProjectManifestFile, BrokenFilesNameTheirLabel) {
  test_support::TempDir root;
  // The file holds a byte-order mark and nothing else. With the mark skipped the text is empty,
  // which is a JSON error, unlike an absent file, which loads as an empty manifest.
  write_file(root.path() / "Packages" / "kpm-manifest.json", "\xEF\xBB\xBF");
  auto loaded = project::ProjectManifest::load(root.path());
  ASSERT_FALSE(loaded);
  ASSERT_EQ(loaded.error().kind(), Error::Kind::Json);
  EXPECT_THAT(loaded.error().message(), testing::StartsWith("Packages/kpm-manifest.json: "));

  write_file(root.path() / "Packages" / "manifest.json", R"({"dependencies": null})");
  auto unity = project::UnityManifest::load(root.path());
  ASSERT_FALSE(unity);
  ASSERT_EQ(unity.error().kind(), Error::Kind::Json);
  EXPECT_THAT(unity.error().message(), testing::StartsWith("Packages/manifest.json: "));

  // The byte 0xFF cannot occur in UTF-8, and such text is reported with kind Io, not as bad JSON.
  write_file(root.path() / "Packages" / "kpm-manifest.json", "{\"kpm\": {\"spec\": 1}, \"x\": \"\xFF\"}");
  loaded = project::ProjectManifest::load(root.path());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind(), Error::Kind::Io);
}

TEST(UnityManifestFile, EditsKeepEveryOtherByte) {
  test_support::TempDir root;
  write_file(root.path() / "Packages" / "manifest.json",
             R"({"scopedRegistries":[{"name":"r\u00e9g","scale":1.50}],
  "dependencies": {"com.unity.a": "1.0.0", "com.pinned": {"path": "x", "n": 1.50}, "com.num": 2,
                   "com.gone": "3.0.0", "com.e": "caf\u00e9"},
  "testables": [ "com.unity.a" ]})");
  auto manifest = project::UnityManifest::load(root.path());
  ASSERT_TRUE(manifest) << manifest.error().message();
  EXPECT_EQ(manifest->dependency("com.unity.a"), "1.0.0");
  // The lookup decodes the escape to UTF-8. An object or a number gives nullopt just like a
  // missing name, so nullopt does not prove that the key is absent.
  EXPECT_EQ(manifest->dependency("com.e"), "caf\xC3\xA9");
  EXPECT_EQ(manifest->dependency("com.pinned"), std::nullopt);
  EXPECT_EQ(manifest->dependency("com.num"), std::nullopt);
  EXPECT_EQ(manifest->dependency("com.none"), std::nullopt);

  // An existing name gets its new value in place, a new name goes to the end, and a removal leaves
  // the order of the others alone.
  manifest->set_dependency("com.unity.a", "1.2.0");
  manifest->remove_dependency("com.gone");
  manifest->set_dependency("com.new", "say \"hi\"");
  ASSERT_TRUE(manifest->save(root.path()));
  EXPECT_EQ(read_file(root.path() / "Packages" / "manifest.json"),
            R"({
  "scopedRegistries": [
    {
      "name": "r\u00e9g",
      "scale": 1.50
    }
  ],
  "dependencies": {
    "com.unity.a": "1.2.0",
    "com.pinned": {
      "path": "x",
      "n": 1.50
    },
    "com.num": 2,
    "com.e": "caf\u00e9",
    "com.new": "say \"hi\""
  },
  "testables": [
    "com.unity.a"
  ]
}
)");
}

TEST(UnityManifestFile, DependenciesKeyIsAppendedWhenMissing) {
  test_support::TempDir root;
  auto empty = project::UnityManifest::load(root.path());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->rest.empty() && empty->dependencies.empty());

  write_file(root.path() / "Packages" / "manifest.json", R"({"b": 1, "a": {}})");
  auto manifest = project::UnityManifest::load(root.path());
  ASSERT_TRUE(manifest);
  manifest->set_dependency("com.x", "1.0.0");
  ASSERT_TRUE(manifest->save(root.path()));
  EXPECT_EQ(read_file(root.path() / "Packages" / "manifest.json"),
            "{\n  \"b\": 1,\n  \"a\": {},\n  \"dependencies\": {\n    \"com.x\": \"1.0.0\"\n  }\n}\n");
}

TEST(ProjectVersionFile, Lines) {
  struct Case {
    std::string text;
    std::optional<project::ProjectVersion> expected;
  };
  // A revision needs its closing parenthesis, and the padding inside is trimmed, as are a carriage
  // return or spaces around a version. Of repeated version lines the last wins, so 1.0 then 2.0
  // gives 2.0. A revision line alone yields nothing, although it repeats the version.
  const Case cases[] = {
      {"m_EditorVersion: 2022.3.22f1\r\nm_EditorVersionWithRevision: 2022.3.22f1 ( 887be4894c44 )\r\n",
       project::ProjectVersion{"2022.3.22f1", "887be4894c44"}},
      {"m_EditorVersion:  6000.0.1f1 \n", project::ProjectVersion{"6000.0.1f1", std::nullopt}},
      {"m_EditorVersion: 2022.3.1f1\nm_EditorVersionWithRevision: 2022.3.1f1 (abc\n",
       project::ProjectVersion{"2022.3.1f1", std::nullopt}},
      {"m_EditorVersion: 1.0\nm_EditorVersion: 2.0\n", project::ProjectVersion{"2.0", std::nullopt}},
      {"m_EditorVersionWithRevision: 2022.3.1f1 (abc)\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(project::parse_project_version(c.text), c.expected) << c.text;

  EXPECT_EQ(project::format_project_version({"2022.3.22f1", std::nullopt}), "m_EditorVersion: 2022.3.22f1\n");
  EXPECT_EQ(project::format_project_version({"2022.3.22f1", "abc"}),
            "m_EditorVersion: 2022.3.22f1\nm_EditorVersionWithRevision: 2022.3.22f1 (abc)\n");

  test_support::TempDir root;
  // A missing file is a success holding nullopt, so callers check twice: that the read worked,
  // then that a version was found.
  auto none = project::read_editor_version(root.path());
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  write_file(root.path() / "ProjectSettings" / "ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
  auto read_back = project::read_editor_version(root.path());
  ASSERT_TRUE(read_back && *read_back);
  auto unity = kpm_core::semver::UnityVersion::parse_str((*read_back)->editor_version);
  ASSERT_TRUE(unity);
  EXPECT_EQ(unity->to_string(), "2022.3.22f1");
  auto bad = kpm_core::semver::UnityVersion::parse_str("banana");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "`banana` is not a Unity version");
}

TEST(InstalledPackages, ByDeclaredNameInFolderOrder) {
  test_support::TempDir root;
  const auto packages = root.path() / "Packages";
  // Folders are taken in byte order: Z (0x5A) before a-first (0x61), then b-second. Both com.same
  // folders share one entry; the later one sets its version to 2.0.0, while the entry keeps its
  // place after com.z.
  write_file(packages / "b-second" / "package.json", R"({"name": "com.same", "version": "2.0.0"})");
  write_file(packages / "a-first" / "package.json", R"({"name": "com.same", "version": "1.0.0"})");
  write_file(packages / "Z" / "package.json", R"({"name": "com.z", "version": "1.0.0"})");
  // Bad JSON, a missing name, a folder without package.json and a plain file are passed over
  // without failing the scan.
  write_file(packages / "broken" / "package.json", "{");
  write_file(packages / "nameless" / "package.json", R"({"version": "1.0.0"})");
  stdfs::create_directories(packages / "empty");
  write_file(packages / "manifest.json", R"({"name": "com.file"})");

  const auto installed = project::installed_packages(root.path());
  ASSERT_EQ(installed.size(), 2U);
  auto it = installed.begin();
  EXPECT_EQ(it->first, "com.z");
  ++it;
  EXPECT_EQ(it->first, "com.same");
  EXPECT_EQ(it->second.version, "2.0.0");

  EXPECT_TRUE(project::installed_packages(root.path() / "nowhere").empty());
}

TEST(ProjectPaths, PackageDirNeedsACheckedName) {
  const stdfs::path root = "/p";
  EXPECT_EQ(project::package_dir(root, "com.a"), stdfs::path("/p/Packages/com.a"));
  // The name becomes part of a path, and ../x would lead out of Packages. Passing it is a
  // programming mistake, hence an exception and not a returned Error.
  try {
    (void)project::package_dir(root, "../x");
    FAIL() << "no throw";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "unchecked package name `../x`");
  }
  test_support::TempDir dir;
  EXPECT_FALSE(project::has_mpm_manifest(dir.path()));
  write_file(dir.path() / "Packages" / "mpm-manifest.json", "{}");
  EXPECT_TRUE(project::has_mpm_manifest(dir.path()));
}

TEST(MpmLockedMap, LockedVersionsWinOverTheEntryText) {
  project::MpmManifest mpm;
  mpm.locked.insert_or_assign("com.b", project::MpmLocked{"2.1.0", {}});
  // com.b is locked, so its range ^2.0.0 gives way to 2.1.0; com.c has no lock and keeps ^1.0.0.
  const records::OrderedMap<std::string> entry{{"com.c", "^1.0.0"}, {"com.b", "^2.0.0"}};
  const records::OrderedMap<std::string> expected{{"com.c", "^1.0.0"}, {"com.b", "2.1.0"}};
  EXPECT_EQ(project::to_mpm_locked_map(entry, mpm), expected);
}

TEST(CompareInstalled, TakesAResolution) {
  test_support::TempDir root;
  write_file(root.path() / "Packages" / "com.a" / "package.json", R"({"name": "com.a", "version": "1.0.0"})");
  project::ProjectManifest manifest;
  // com.b is locked but has no folder and no place in the resolution, so its removal is derived
  // from the lock, not from the disk. com.a is present in all three and unchanged; com.c is only
  // resolved and must be installed.
  manifest.locked.insert_or_assign("com.a", project::LockedPackage{"1.0.0", {}, std::nullopt});
  manifest.locked.insert_or_assign("com.b", project::LockedPackage{"1.0.0", {}, std::nullopt});
  kpm_core::resolver::Resolution resolution;
  for (const auto& [name, version] : {std::pair{"com.a", "1.0.0"}, std::pair{"com.c", "0.1.0"}}) {
    resolution.packages.insert(kpm_core::resolver::ResolvedPackage{
        name, version, *kpm_core::semver::parse_version(version), {}, nullptr, nullptr});
  }
  const auto result = project::compare_installed(root.path(), manifest, resolution);
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(result.unchanged, (Pairs{{"com.a", "1.0.0"}}));
  EXPECT_EQ(result.to_install, (Pairs{{"com.c", "0.1.0"}}));
  EXPECT_EQ(result.to_remove, std::vector<std::string>{"com.b"});
}

}  // namespace

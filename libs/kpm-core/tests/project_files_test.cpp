/*
 * Tests the functions that change or read a project tree, plus the version comparison `is_newer`.
 * `remove_legacy_path` deletes an old path, or finds a moved asset by its guid, and
 * `compare_installed` sorts packages into unchanged, to install and to remove. The removal tests
 * pass `installed_example` as the callback that says which folders under `Packages` belong to an
 * installed package, then check the returned value or error and what is left on disk.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kpm-core/project.hpp"
#include "kpm-core/semver.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace project = kpm_core::project;
using kpm_core::errors::Error;
using test_support::write_file;

void write_package(const stdfs::path& root, const std::string& name, const std::string& version) {
  write_file(root / "Packages" / name / "package.json",
             R"({"name": ")" + name + R"(", "version": ")" + version + R"("})");
}

// Whether the second component names an installed package, ASCII case ignored,
// as the installer asks it.
bool installed_example(const std::vector<std::string>& components) {
  // `at(1)` throws for a path with one component, so this relies on being asked only about paths
  // with at least two.
  std::string second = components.at(1);
  for (char& c : second) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return second == "com.example.pkg";
}

TEST(RemoveLegacyPath, RefusedBeforeTouchingAnything) {
  test_support::TempDir root;
  // These files exist so that the loop at the end can tell a true refusal from a deletion that
  // also returned an error.
  for (const char* file : {"Assets/x", "Assets/name.", "Assets/PROGRA~1", "Library/x", "Packages/manifest.json",
                           "Packages/packages-lock.json", "Packages/.kpm/x", "Packages/com.example.pkg/Old"}) {
    write_file(root / file, "keep");
  }
  const std::string not_under = "not a path under Assets/ or Packages/";
  const std::string protected_text = "refusing to remove a manifest or an installed package";
  // `Assets` has to be the first component, in exactly this case. Dot components, colons, a
  // trailing dot or blank and short names such as `PROGRA~1` are refused; on Windows such
  // spellings can lead to another file than the one they seem to name. Protected names are matched
  // with ASCII case ignored and with backslashes as separators.
  const struct {
    const char* path;
    // Refers to one of the two strings above, which outlive the table.
    const std::string& text;
  } cases[] = {
      {"Assets", not_under},
      {"Assets/", not_under},
      {"Library/x", not_under},
      {"assets/x", not_under},
      {"x/Assets", not_under},
      {"Assets/./x", not_under},
      {"Assets/../x", not_under},
      {"Assets/a:b", not_under},
      {"Assets/name.", not_under},
      {"Assets/name ", not_under},
      {"Assets/PROGRA~1", not_under},
      {"Packages/manifest.json", protected_text},
      {"Packages/Packages-Lock.JSON", protected_text},
      {"Packages/kpm-manifest.json", protected_text},
      {"Packages/mpm-manifest.json", protected_text},
      {"Packages/.kpm/x", protected_text},
      {"Packages/COM.Example.Pkg/Old", protected_text},
      {"Packages\\com.example.pkg\\Old", protected_text},
  };
  for (const auto& c : cases) {
    // A guid is passed too, so the refusal has to come before any search for a moved asset.
    auto r = project::remove_legacy_path(root.path(), c.path, std::string("abc"), installed_example);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind(), Error::Kind::Rejected) << c.path;
    EXPECT_EQ(r.error().message(), c.text) << c.path;
  }
  for (const char* file : {"Assets/x", "Assets/name.", "Assets/PROGRA~1", "Library/x", "Packages/manifest.json",
                           "Packages/packages-lock.json", "Packages/.kpm/x", "Packages/com.example.pkg/Old"}) {
    EXPECT_TRUE(stdfs::exists(root / file)) << file;
  }
}

TEST(RemoveLegacyPath, RemovesTheTargetAndItsMeta) {
  test_support::TempDir root;
  write_file(root / "Assets/Old/Inner/a.cs", "x");
  write_file(root / "Assets/Old.meta", "guid: 1");
  write_file(root / "Assets/a~b", "x");
  write_file(root / "Assets/Back", "x");
  write_file(root / "Packages/com.other/Legacy.cs", "x");
  ::chmod((root / "Assets/Old/Inner").c_str(), 0555);

  // `Inner` has just been made read-only, which keeps an ordinary user from deleting entries in
  // it, so for such a user removal has to change the mode first. The doubled slash counts as one.
  auto r = project::remove_legacy_path(root.path(), "Assets//Old", std::nullopt, installed_example);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, root / "Assets/Old");
  EXPECT_FALSE(stdfs::exists(root / "Assets/Old"));
  EXPECT_FALSE(stdfs::exists(root / "Assets/Old.meta"));
  // With the target already gone, the call succeeds and returns an empty optional, so a repeated
  // removal is not an error.
  EXPECT_EQ(project::remove_legacy_path(root.path(), "Assets//Old", std::nullopt, installed_example).value(),
            std::nullopt);
  EXPECT_EQ(project::remove_legacy_path(root.path(), "Assets\\Back", std::nullopt, installed_example).value(),
            root / "Assets/Back");
  EXPECT_FALSE(stdfs::exists(root / "Assets/Back"));
  // A tilde by itself is no ground for refusal: `a~b` passes, while `PROGRA~1` above does not.
  EXPECT_EQ(project::remove_legacy_path(root.path(), "Assets/a~b", std::nullopt, installed_example).value(),
            root / "Assets/a~b");
  // `installed_example` does not name `com.other`, so a file in that folder may be removed.
  EXPECT_EQ(
      project::remove_legacy_path(root.path(), "Packages/com.other/Legacy.cs", std::nullopt, installed_example).value(),
      root / "Packages/com.other/Legacy.cs");
  EXPECT_FALSE(stdfs::exists(root / "Packages/com.other/Legacy.cs"));
}

TEST(RemoveLegacyPath, NeverThroughALink) {
  test_support::TempDir dir;
  const auto root = dir / "project";
  write_file(dir / "outside/Thing.cs", "precious");
  stdfs::create_directories(root / "Assets");
  stdfs::create_directory_symlink(dir / "outside", root / "Assets/Old");
  stdfs::create_symlink(dir / "nowhere", root / "Assets/Dangling");
  stdfs::create_symlink(dir / "outside/Thing.cs", root / "Assets/File.cs");
  // The link is in turn a parent folder, the target itself, and dangling. `Assets/Old/Missing.cs`
  // does not exist behind its link but is still refused, so the link check comes before the
  // question whether the target exists.
  for (const char* path :
       {"Assets/Old/Thing.cs", "Assets/Old/Missing.cs", "Assets/Old", "Assets/Dangling/x", "Assets/File.cs"}) {
    auto r = project::remove_legacy_path(root, path, std::nullopt, installed_example);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().message(), "the path goes through a link; not following it") << path;
  }
  EXPECT_TRUE(stdfs::exists(dir / "outside/Thing.cs"));
}

TEST(RemoveLegacyPath, FindsAMovedAssetByItsGuid) {
  test_support::TempDir root;
  write_file(root / "Assets/Other/Other.cs.meta", "fileFormatVersion: 2\nguid: 0000\n");
  write_file(root / "Assets/New/Thing.cs", "class Thing {}");
  // Trailing blanks and a carriage return around the line still match.
  write_file(root / "Assets/New/Thing.cs.meta", "fileFormatVersion: 2\r\n  guid: 4f2a9c  \r\nfolderAsset: no\r\n");
  // Holds the wanted guid as well, but bytes that are not valid UTF-8 follow it. The search is
  // expected to pass it over and settle on `Thing.cs.meta`.
  write_file(root / "Assets/Broken.cs.meta", "guid: 4f2a9c\n\xFF\xFE");
  // Opening a FIFO for reading normally blocks until a writer appears, so a search that opened
  // this one like a regular file would hang the test.
  ASSERT_EQ(::mkfifo((root / "Assets/Pipe.meta").c_str(), 0644), 0);

  // Without a guid nothing is searched for, and with an unknown one nothing is found. Both give an
  // empty optional and no error.
  EXPECT_EQ(project::remove_legacy_path(root.path(), "Assets/Old/Thing.cs", std::nullopt, installed_example).value(),
            std::nullopt);
  EXPECT_EQ(
      project::remove_legacy_path(root.path(), "Assets/Old/Thing.cs", std::string("ffff"), installed_example).value(),
      std::nullopt);
  auto r = project::remove_legacy_path(root.path(), "Assets/Old/Thing.cs", std::string("4f2a9c"), installed_example);
  ASSERT_TRUE(r) << r.error().message();
  // The result is the place where the asset was found, not the path that was asked for.
  EXPECT_EQ(*r, root / "Assets/New/Thing.cs");
  EXPECT_FALSE(stdfs::exists(root / "Assets/New/Thing.cs"));
  EXPECT_FALSE(stdfs::exists(root / "Assets/New/Thing.cs.meta"));
  EXPECT_TRUE(stdfs::exists(root / "Assets/Other/Other.cs.meta"));
}

TEST(IsNewer, PrecedenceThenText) {
  // Parts compare as numbers, so 1.10.0 is newer than 1.2.0, and a pre-release is older than its
  // release. Build metadata has no weight in semver precedence, so the text decides between
  // `1.0.0+build` and `1.0.0`. `latest` is not a version, and neither row with it gives true.
  const struct {
    const char* a;
    const char* b;
    bool newer;
  } cases[] = {
      {"1.2.0", "1.10.0", false},      {"1.10.0", "1.2.0", true},  {"1.0.0", "1.0.0-rc.1", true},
      {"1.0.0-rc.1", "1.0.0", false},  {"1.0.0", "1.0.0", false},  {"1.0.0+build", "1.0.0", true},
      {"1.0.0", "1.0.0+build", false}, {"2.0.0", "latest", false}, {"latest", "1.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kpm_core::semver::is_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(ReadInstalledManifest, OnlySafeNamesAndParsableFiles) {
  test_support::TempDir root;
  write_package(root.path(), "com.example.a", "1.0.0");
  write_file(root / "Packages/com.example.broken/package.json", "{");
  // From `Packages`, the name `..` would lead to this file, which exists and parses. The empty
  // result below therefore shows that the name itself is refused.
  write_file(root / "package.json", R"({"name": "outside", "version": "9.9.9"})");
  EXPECT_EQ(project::read_installed_manifest(root.path(), "com.example.a")->version, "1.0.0");
  EXPECT_FALSE(project::read_installed_manifest(root.path(), "com.example.broken"));
  EXPECT_FALSE(project::read_installed_manifest(root.path(), "com.example.missing"));
  EXPECT_FALSE(project::read_installed_manifest(root.path(), ".."));
}

TEST(CompareInstalled, LockAgainstResolution) {
  test_support::TempDir root;
  write_package(root.path(), "a", "1.0.0");
  write_package(root.path(), "b", "1.0.0");
  write_package(root.path(), "d", "1.0.0");
  project::ProjectManifest manifest;
  manifest.locked.insert_or_assign("a", project::LockedPackage{"1.0.0", {}, std::nullopt});
  manifest.locked.insert_or_assign("b", project::LockedPackage{"1.0.0", {}, std::nullopt});
  manifest.locked.insert_or_assign("d", project::LockedPackage{"1.0.0", {}, std::nullopt});
  // `a`, `b` and `d` are locked and on disk at 1.0.0. This keeps `a`, drops `b`, adds `c` and
  // raises `d` to 1.0.1, so `d` is listed for installing only and not for removal as well.
  project::ResolvedVersions resolution{{"a", "1.0.0"}, {"c", "2.0.0"}, {"d", "1.0.1"}};

  const auto comparison = project::compare_installed(root.path(), manifest, resolution);
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(comparison.unchanged, (Pairs{{"a", "1.0.0"}}));
  EXPECT_EQ(comparison.to_install, (Pairs{{"c", "2.0.0"}, {"d", "1.0.1"}}));
  EXPECT_EQ(comparison.to_remove, std::vector<std::string>{"b"});
  // The overload that takes the resolution first has to give the same answer.
  EXPECT_EQ(project::compare_installed(resolution, root.path(), manifest), comparison);
}

}  // namespace

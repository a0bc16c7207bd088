/*
 * Checks the move of dependencies and locks from an MPM manifest into the project's own manifest.
 * Each case writes the old file into a temporary project, runs the migration, then looks at the
 * returned moved and kept names and at both files on disk. The project manifest is saved before
 * the old file is rewritten or deleted, so a failure between the two steps leaves the entries in
 * both files and a second run can finish the job.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kpm-core/project.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace project = kpm_core::project;
using kpm_core::errors::Error;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

using Locks = records::OrderedMap<project::LockedPackage>;
using Requests = records::OrderedMap<project::DependencyRequest>;

// A failed load is recorded as a test failure, but the caller still gets an empty manifest, so its
// comparisons go on without dereferencing an error.
project::ProjectManifest load(const test_support::UnityProject& p) {
  auto manifest = project::ProjectManifest::load(p.path());
  EXPECT_TRUE(manifest) << manifest.error().message();
  return manifest ? *manifest : project::ProjectManifest{};
}

TEST(MpmMigration, MovesEverythingButMarrowPackages) {
  test_support::UnityProject p;
  // Names stay behind when they start with com.marrow. including the last dot and in lower case,
  // so com.marrow and Com.Marrow.Sdk both move. com.x appears only under locked and moves too.
  // Names found in both sections are reported once, dependencies first.
  p.mpm_manifest(
      "\xEF\xBB\xBF"
      R"({"dependencies":{"com.marrow.base":{"version":"^3.0.0"},"com.marrow":{"version":"^1.0.0","extra":1},)"
      R"("Com.Marrow.Sdk":{"version":"1.0.0"}},)"
      R"("locked":{"com.marrow.base":{"version":"3.1.0"},"com.marrow":{"version":"1.2.0","dependencies":)"
      R"({"com.marrow.base":"^3.0.0","com.free":">=1.0.0"}},"com.x":{"version":"2.0.0","dependencies":{}}},)"
      R"("x-vendor":{"z":1,"a":[{"b":1,"a":2}]},"settings":true})");
  auto migrated = project::migrate_from_mpm(p.path());
  ASSERT_TRUE(migrated) << migrated.error().message();
  EXPECT_THAT(migrated->moved, ElementsAre("com.marrow", "Com.Marrow.Sdk", "com.x"));
  EXPECT_THAT(migrated->kept, ElementsAre("com.marrow.base"));

  const auto manifest = load(p);
  EXPECT_EQ(manifest.dependencies, (Requests{{"com.marrow", {"^1.0.0"}}, {"Com.Marrow.Sdk", {"1.0.0"}}}));
  // A dependency locked in the MPM manifest records its locked version, even
  // though that package stays behind; one not locked there keeps its text.
  EXPECT_EQ(manifest.locked,
            (Locks{{"com.marrow", {"1.2.0", {{"com.marrow.base", "3.1.0"}, {"com.free", ">=1.0.0"}}, std::nullopt}},
                   {"com.x", {"2.0.0", {}, std::nullopt}}}));

  // What stays is written back without a byte-order mark, other members
  // after "locked" with their objects sorted.
  EXPECT_EQ(p.read("Packages/mpm-manifest.json"),
            "{\n"
            "  \"dependencies\": {\n"
            "    \"com.marrow.base\": {\n"
            "      \"version\": \"^3.0.0\"\n"
            "    }\n"
            "  },\n"
            "  \"locked\": {\n"
            "    \"com.marrow.base\": {\n"
            "      \"version\": \"3.1.0\",\n"
            "      \"dependencies\": {}\n"
            "    }\n"
            "  },\n"
            "  \"x-vendor\": {\n"
            "    \"a\": [\n"
            "      {\n"
            "        \"a\": 2,\n"
            "        \"b\": 1\n"
            "      }\n"
            "    ],\n"
            "    \"z\": 1\n"
            "  },\n"
            "  \"settings\": true\n"
            "}\n");
}

TEST(MpmMigration, DeletesTheFileWhenEverythingMoves) {
  // An empty manifest and one whose packages all move end the same way. Another member such as
  // x-vendor does not keep the old file alive; it goes with it.
  for (const char* mpm : {"{}", R"({"dependencies":{"com.x":{"version":"1.0.0"}},"x-vendor":{"kept":false}})"}) {
    test_support::UnityProject p;
    p.mpm_manifest(mpm);
    auto migrated = project::migrate_from_mpm(p.path());
    ASSERT_TRUE(migrated) << migrated.error().message();
    EXPECT_FALSE(p.exists("Packages/mpm-manifest.json")) << mpm;
    EXPECT_TRUE(p.exists("Packages/kpm-manifest.json")) << mpm;
  }
}

TEST(MpmMigration, OnlyMarrowPackagesStillWritesAnEmptyProjectManifest) {
  test_support::UnityProject p;
  p.mpm_manifest(R"({"dependencies":{"com.marrow.a":{"version":"1.0.0"}},"x":1})");
  auto migrated = project::migrate_from_mpm(p.path());
  ASSERT_TRUE(migrated) << migrated.error().message();
  EXPECT_THAT(migrated->moved, IsEmpty());
  EXPECT_THAT(migrated->kept, ElementsAre("com.marrow.a"));
  EXPECT_EQ(load(p), project::ProjectManifest{});
  // The rewritten file has a locked section even though the input had none.
  EXPECT_EQ(p.read("Packages/mpm-manifest.json"),
            "{\n  \"dependencies\": {\n    \"com.marrow.a\": {\n      \"version\": \"1.0.0\"\n    }\n  },\n"
            "  \"locked\": {},\n  \"x\": 1\n}\n");
}

TEST(MpmMigration, ExistingEntriesStayAndAFailedRewriteCanBeRerun) {
  test_support::UnityProject p;
  const std::string mpm =
      R"({"dependencies":{"com.y":{"version":"^2.0.0"},"com.x":{"version":"^1.0.0"},"com.marrow.k":{"version":"1.0.0"}},)"
      R"("locked":{"com.x":{"version":"1.1.0"}}})";
  p.mpm_manifest(mpm).kpm_manifest(
      R"({"kpm":{"spec":1},"dependencies":{"com.x":{"version":"1.0.0"},"com.own":{"version":"*"}},)"
      R"("locked":{"com.x":{"version":"1.0.0","dependencies":{}}}})");

  // This writer fails on every call, yet the project manifest below has been updated. It therefore
  // stands in only for the rewrite of the MPM file, not for the save of the project manifest.
  const project::WriteFn failing = [](const std::filesystem::path& path, std::string_view) {
    return std::expected<void, Error>(
        std::unexpected(Error::io(std::make_error_code(std::errc::read_only_file_system), path)));
  };
  auto failed = project::migrate_from_mpm(p.path(), failing);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message(), testing::HasSubstr("mpm-manifest.json: Read-only file system"));
  const auto after_failure = load(p);
  // Entries already in the project manifest win: com.x keeps 1.0.0 over ^1.0.0, and its lock stays
  // at 1.0.0 over 1.1.0. Only com.y is added, after the existing names.
  EXPECT_EQ(after_failure.dependencies, (Requests{{"com.x", {"1.0.0"}}, {"com.own", {"*"}}, {"com.y", {"^2.0.0"}}}));
  EXPECT_EQ(after_failure.locked, (Locks{{"com.x", {"1.0.0", {}, std::nullopt}}}));
  EXPECT_EQ(p.read("Packages/mpm-manifest.json"), mpm);

  auto again = project::migrate_from_mpm(p.path());
  ASSERT_TRUE(again) << again.error().message();
  // com.x counts as moved although the project already had it, because it leaves the MPM file. The
  // second run changes nothing in the project manifest.
  EXPECT_THAT(again->moved, ElementsAre("com.y", "com.x"));
  EXPECT_EQ(load(p), after_failure);
  EXPECT_THAT(p.read("Packages/mpm-manifest.json"), testing::Not(testing::HasSubstr("com.x")));
}

TEST(MpmMigration, Refusals) {
  struct Case {
    std::string mpm;  // empty: no file
    std::string message;
  };
  // A lock entry needs a version, and a repeated section is refused instead of letting the last
  // one win. For broken JSON only the file label is checked, not the parser's wording.
  const Case cases[] = {
      {"", " has no Packages/mpm-manifest.json; nothing to migrate"},
      {"{", "Packages/mpm-manifest.json: "},
      {R"({"locked":{"com.x":{}}})", "Packages/mpm-manifest.json: missing field `version`"},
      {R"({"dependencies":{},"dependencies":{}})", "Packages/mpm-manifest.json: duplicate field `dependencies`"},
  };
  for (const auto& c : cases) {
    test_support::UnityProject p;
    if (!c.mpm.empty()) p.mpm_manifest(c.mpm);
    auto migrated = project::migrate_from_mpm(p.path());
    ASSERT_FALSE(migrated) << c.mpm;
    EXPECT_THAT(migrated.error().message(), testing::HasSubstr(c.message)) << c.mpm;
    // The old file is checked before anything is written, so a refusal leaves no project manifest
    // behind.
    EXPECT_FALSE(p.exists("Packages/kpm-manifest.json"));
  }
}

TEST(MpmMigration, NamesInManifestOrder) {
  auto parsed = project::MpmManifest::parse(
      R"({"locked":{"b":{"version":"1.0.0"},"a":{"version":"1.0.0"}},"dependencies":{"a":{"version":"*"}}})");
  // The list has dependencies first, then locked, whatever the order in the text, and it keeps
  // duplicates: a is in both sections and appears twice.
  ASSERT_TRUE(parsed);
  EXPECT_THAT(project::collect_mpm_package_names(*parsed), ElementsAre("a", "b", "a"));
}

}  // namespace

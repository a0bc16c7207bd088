/*
 * Runs the project check on small Unity projects and compares the full list of lines it reports,
 * in order. Each test describes a project through the chained calls of the UnityProject fixture,
 * and a shared helper turns the result into a plain vector, so a consistent project is one with an
 * empty list. Disagreements within a project are lines in a successful result, while a file that
 * can't be read as what it should be fails the whole call. The last test therefore calls the check
 * directly and looks at the error.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kpm-core/install.hpp"
#include "test-support/unity_project.hpp"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

std::vector<std::string> check(const test_support::UnityProject& project) {
  auto lines = kpm_core::install::check_project(project.path());
  // EXPECT rather than ASSERT, whose bare return does not compile in a function that returns a
  // value. The message is streamed only on failure, so error() is not called on a result that
  // holds lines.
  EXPECT_TRUE(lines) << lines.error().message();
  return lines ? *lines : std::vector<std::string>{};
}

// Request, lock and the com.a 1.0.0 that the tests install all agree, so any line comes from what
// a test varies.
constexpr std::string_view locks_a = R"({"kpm":{"spec":1},"dependencies":{"com.a":{"version":"^1.0.0"}},)"
                                     R"("locked":{"com.a":{"version":"1.0.0","dependencies":{}}}})";

TEST(ProjectCheck, ConsistentProjectsHaveNoLines) {
  test_support::UnityProject bare;
  EXPECT_THAT(check(bare), IsEmpty());

  test_support::UnityProject project;
  project.editor_version("2022.3.22f1").kpm_manifest(locks_a).package("com.a", "1.0.0", R"("unity":"2022.3")");
  EXPECT_THAT(check(project), IsEmpty());
}

TEST(ProjectCheck, RequestsAndLocks) {
  test_support::UnityProject project;
  // com.unlocked is only requested; com.gone is requested and locked but not installed; com.other
  // is locked at 2.0.0 with 2.1.0 installed; com.both is locked and listed for Unity, but not
  // installed.
  project.editor_version("2019.4.1f1")
      .kpm_manifest(R"({"dependencies":{"com.unlocked":{"version":"*"},"com.gone":{"version":"*"},)"
                    R"("com.other":{"version":"*"}},"locked":{"com.gone":{"version":"1.0.0"},)"
                    R"("com.other":{"version":"2.0.0"},"com.both":{"version":"1.0.0"}}})")
      .unity_manifest(R"({"dependencies":{"com.both":"1.0.0","com.other":{"object":true}}})")
      // Another version installed: no Unity line for it.
      .package("com.other", "2.1.0", R"("unity":"2022.3")");
  // ElementsAre pins the order too: requests without a lock, then the locks in their own order,
  // then the overlap with Unity's manifest. com.both gets two lines, while com.other, whose Unity
  // entry is an object, gets none for the overlap.
  EXPECT_THAT(check(project),
              ElementsAre("com.unlocked is requested but not locked; run `kpm resolve`",
                          "com.gone 1.0.0 is locked but Packages/com.gone is missing; run `kpm resolve`",
                          "Packages/com.other is 2.1.0 but the lock says 2.0.0; run `kpm resolve`",
                          "com.both 1.0.0 is locked but Packages/com.both is missing; run `kpm resolve`",
                          "com.both is both embedded by KPM and listed in Packages/manifest.json; the embedded "
                          "package wins, so remove the manifest entry (`kpm resolve` does)"));
}

TEST(ProjectCheck, UnityRequirementWithRelease) {
  struct Case {
    std::string editor;
    bool line;
  };
  // The bound is 2022.3.22f1. 22b1 falls below it because b sorts before f, and 2022.2.30f1
  // because the minor version decides before the 30. An editor version that can't be compared in
  // full gives no line.
  const Case cases[] = {
      {"2022.3.21f1", true},  {"2022.3.22b1", true}, {"2022.2.30f1", true}, {"2022.3.22f1", false},
      {"2022.3.22p1", false}, {"2022.4.0a1", false}, {"2022.3", false},     {"not a version", false},
  };
  for (const auto& c : cases) {
    test_support::UnityProject project;
    project.editor_version(c.editor).kpm_manifest(locks_a).package("com.a", "1.0.0",
                                                                   R"("unity":"2022.3","unityRelease":"22f1")");
    if (c.line) {
      EXPECT_THAT(check(project), ElementsAre("com.a 1.0.0 needs Unity 2022.3 or later; the project uses " + c.editor))
          << c.editor;
    } else {
      EXPECT_THAT(check(project), IsEmpty()) << c.editor;
    }
  }
  // Without ProjectVersion.txt there is no Unity line at all.
  test_support::UnityProject unknown;
  // 6000.0 is above each editor in the table, so the empty list comes from the unknown editor and
  // not from a requirement that was met.
  unknown.kpm_manifest(locks_a).package("com.a", "1.0.0", R"("unity":"6000.0")");
  EXPECT_THAT(check(unknown), IsEmpty());
}

TEST(ProjectCheck, ExternalDependencies) {
  test_support::UnityProject project;
  project
      .unity_manifest(R"({"dependencies":{"com.unity.obj":{"version":"1.0.0"},"com.unity.path":"file:../x",)"
                      R"("com.unity.old":"2.0.0"}})")
      .package("com.a", "1.0.0",
               R"("kpmExternalDependencies":{"com.unity.obj":"^1.0.0","com.unity.path":"^1.0.0",)"
               R"("com.unity.old":"^1.2.0","com.b":"^1.2.0","com.unity.bad":"not a range!"})")
      .package("com.b", "1.3.0-beta.1");
  // com.unity.path points to a folder and gets no line, and com.b 1.3.0-beta.1 satisfies ^1.2.0
  // although it is a pre-release. An object entry counts as absent, even with a fitting version in
  // it.
  EXPECT_THAT(check(project),
              ElementsAre("com.a needs com.unity.obj `^1.0.0` in the project; KPM does not install it (add it with "
                          "its own package manager)",
                          "com.a needs com.unity.old `^1.2.0`; the project has 2.0.0",
                          "com.a declares external dependency com.unity.bad `not a range!`, which is not a range"));
}

TEST(ProjectCheck, UnreadableInputsFail) {
  struct Case {
    std::string file;
    std::string message;
  };
  const Case cases[] = {
      {"Packages/kpm-manifest.json", "Packages/kpm-manifest.json: "},
      {"Packages/manifest.json", "Packages/manifest.json: "},
  };
  for (const auto& c : cases) {
    test_support::UnityProject project;
    project.file(c.file, "{");
    auto lines = kpm_core::install::check_project(project.path());
    ASSERT_FALSE(lines) << c.file;
    EXPECT_THAT(lines.error().message(), StartsWith(c.message));
  }
  test_support::UnityProject project;
  // These two bytes are not valid UTF-8.
  project.file("ProjectSettings/ProjectVersion.txt", "\xFF\xFE");
  auto lines = kpm_core::install::check_project(project.path());
  ASSERT_FALSE(lines);
  EXPECT_THAT(lines.error().message(), testing::HasSubstr("ProjectVersion.txt"));
}

}  // namespace

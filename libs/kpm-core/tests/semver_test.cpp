/*
 * Pins down which texts count as Unity versions and when an editor version meets a package's
 * requirement. Three readers differ in strictness: the one for editor versions trims white space
 * and accepts plus signs, the one for release suffixes takes a plus before the last number, and
 * the one for manifests wants bare major.minor. The last test combines them, with the required
 * release passed as separate text.
 */
#include "kpm-core/semver.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using kpm_core::semver::parse_release_suffix;
using kpm_core::semver::parse_unity_major_minor;
using kpm_core::semver::stage_rank;
using kpm_core::semver::UnityRelease;
using kpm_core::semver::UnityVersion;

TEST(UnityVersionParse, EdgeList) {
  const auto full = UnityVersion::parse("6000.5.9f1");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->major, 6000u);
  EXPECT_EQ(full->minor, 5u);
  ASSERT_TRUE(full->release);
  EXPECT_EQ(*full->release, (UnityRelease{9, 'f', 1}));
  EXPECT_EQ(full->to_string(), "6000.5.9f1");

  const auto short_form = UnityVersion::parse(" 2022.3\n");
  ASSERT_TRUE(short_form);
  EXPECT_EQ(short_form->release, std::nullopt);
  EXPECT_EQ(short_form->to_string(), "2022.3");

  const auto upper = UnityVersion::parse("2022.3.22F1");
  ASSERT_TRUE(upper);
  // The letter keeps its case, and that matters for ordering: 22F9 does not meet a required 22f1
  // in the last test.
  EXPECT_EQ(upper->release->stage, 'F');
  EXPECT_EQ(stage_rank('F'), 1);

  // Each number may have one leading plus; a second plus or a minus is refused.
  EXPECT_TRUE(UnityVersion::parse("+2022.+3.+9f+1"));
  // The largest 32-bit unsigned value. One more is refused, not wrapped round to 0.
  EXPECT_TRUE(UnityVersion::parse("4294967295.0"));
  for (const char* bad : {"2022", "2022.3.22", "2022.", "2022.3.", ".3", "2022.x", "4294967296.0", "2022.3.f1",
                          "2022.3.9f", "2022.3.9f1.5", "2022.3.9f+", "2022.3.9f-", "2022.-3", "++2022.3", ""}) {
    EXPECT_FALSE(UnityVersion::parse(bad)) << bad;
  }
}

TEST(UnityVersionParse, ReleaseSuffix) {
  EXPECT_EQ(parse_release_suffix("9f1"), (UnityRelease{9, 'f', 1}));
  EXPECT_EQ(parse_release_suffix("22b12"), (UnityRelease{22, 'b', 12}));
  EXPECT_EQ(parse_release_suffix("9f+1"), (UnityRelease{9, 'f', 1}));
  for (const char* bad : {"9f", "f1", "9f1.5", "9", "", "9f+", "9f-", "9f-1", "9ff1", "9.f1"}) {
    EXPECT_FALSE(parse_release_suffix(bad)) << bad;
  }
}

TEST(UnityVersionParse, ManifestMajorMinor) {
  EXPECT_TRUE(parse_unity_major_minor("2022.3"));
  for (const char* bad : {"2022.3.1f1", "+2022.3", "2022.", "2022.3 ", " 2022.3", "2022", "2022.+3"}) {
    EXPECT_FALSE(parse_unity_major_minor(bad)) << bad;
  }
}

TEST(UnityVersionSatisfies, EdgeList) {
  const auto required = *parse_unity_major_minor("2022.3");
  struct Case {
    const char* editor;
    bool expected;
  };
  // The first difference decides, going through major, minor, patch, stage and number. So 23a1
  // meets 22f1 by its patch despite the earlier stage, while 22b9 fails on the stage despite the
  // higher number. An editor without a release passes on major and minor alone.
  for (const Case& c : std::vector<Case>{{"2022.3.22f1", true},
                                         {"2022.3.22p1", true},
                                         {"2022.3.23a1", true},
                                         {"2023.1.0a1", true},
                                         {"2022.3", true},
                                         {"2022.3.22f2", true},
                                         {"2022.3.22b9", false},
                                         {"2022.3.22F9", false},
                                         {"2022.3.21f9", false},
                                         {"2022.3.22f0", false},
                                         {"2022.2.99f1", false},
                                         {"2021.9.99p9", false}}) {
    const auto editor = UnityVersion::parse(c.editor);
    ASSERT_TRUE(editor) << c.editor;
    EXPECT_EQ(editor->satisfies(required, "22f1"), c.expected) << c.editor;
  }
  const auto older = *UnityVersion::parse("2022.3.1a1");
  EXPECT_TRUE(older.satisfies(required, std::nullopt));
  // A required release that does not parse is ignored, which leaves only major and minor to
  // compare.
  EXPECT_TRUE(older.satisfies(required, "not-a-release"));
  EXPECT_FALSE(older.satisfies(*UnityVersion::parse("2023.1"), std::nullopt));
}

}  // namespace

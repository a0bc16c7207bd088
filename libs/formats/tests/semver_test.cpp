/*
 * Pins down the version parser, the ordering of versions and the range matcher through small
 * hand-written cases. Text first goes through parse_version or parse_range, which yield a false
 * value on refusal; the parsed objects are then compared or matched with satisfies. Cases sit
 * close to each rule's edge, so a change in the grammar, the limits or the pre-release handling
 * shows up as a failure naming the input.
 */
#include "formats/semver.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using formats::semver::check_semver;
using formats::semver::parse_range;
using formats::semver::parse_version;
using formats::semver::strip_build_metadata;
using formats::semver::Version;

TEST(ParseVersion, AcceptsStrictVersionsOnly) {
  for (const char* ok : {"1.2.3", "1.2.3-alpha.1", "1.2.3-0.3.7", "1.2.3+build.7", "1.0.0-x-y.z", "0.0.0", "1.0.0+001",
                         "1.0.0-alpha+exp.sha.5114f85"}) {
    EXPECT_TRUE(parse_version(ok)) << ok;
    EXPECT_TRUE(check_semver(ok)) << ok;
  }
  for (const char* bad : {"1.2", "v1.2.3", "=1.2.3", "01.2.3", "1.02.3", "1.2.3-01", "1.2.3-", "1.2.3+", "1.2.3 ",
                          " 1.2.3", "1.2.3-a..b", "1.2.3+a..b", "1.2.3.4", "1.2.3-a_b", "", "9007199254740992.0.0"}) {
    // The last input, 2^53, is well formed and refused for its size alone, which is why it passes
    // the grammar check below.
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
  // The grammar alone knows nothing of the number limit.
  EXPECT_TRUE(check_semver("9007199254740992.0.0"));
}

TEST(ParseVersion, LengthLimitIs256Bytes) {
  const std::string base = "1.0.0-";
  // The base takes 6 bytes, so 250 letters fill it up to 256. One more letter still fits the
  // grammar, which leaves length as the only ground for refusal.
  const std::string at_limit = base + std::string(256 - base.size(), 'a');
  ASSERT_EQ(at_limit.size(), 256u);
  EXPECT_TRUE(parse_version(at_limit));
  EXPECT_FALSE(parse_version(at_limit + "a"));
}

TEST(ParseVersion, KeepsItsParts) {
  const auto v = parse_version("1.2.3-beta.11+exp.7");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->text(), "1.2.3-beta.11+exp.7");
  EXPECT_EQ(v->major(), 1u);
  EXPECT_EQ(v->minor(), 2u);
  EXPECT_EQ(v->patch(), 3u);
  EXPECT_EQ(v->prerelease(), (std::vector<std::string>{"beta", "11"}));
  EXPECT_EQ(v->build(), (std::vector<std::string>{"exp", "7"}));
  EXPECT_TRUE(v->is_prerelease());
  // The result is where the build part starts: "1.2.3-beta.11" is 13 characters, so the "+" sits
  // at index 13. Without a "+" there is no position to give.
  EXPECT_EQ(strip_build_metadata(v->text()), 13u);
  EXPECT_EQ(strip_build_metadata("1.2.3"), std::nullopt);
}

TEST(VersionOrder, PrecedenceThenText) {
  // Each sorts strictly before the next.
  const std::vector<std::string> ordered = {
      "1.0.0-0",    "1.0.0-2",      "1.0.0-10",      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",  "1.0.0",         "1.0.0+a",
      "1.0.0+b",    "1.0.1",        "1.2.0",         "1.10.0",      "2.0.0",         "10.0.0",
  };
  // Only neighbours are compared, so a new entry must go exactly at its sorted place. The list
  // covers numbers sorting below words, 2 before 10, and a pre-release before its release.
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    const auto a = parse_version(ordered[i]);
    const auto b = parse_version(ordered[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_LT(*a, *b) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(*b, *a);
  }
  const auto plain = parse_version("1.0.0");
  const auto built = parse_version("1.0.0+a");
  // Precedence ignores build metadata, but the comparison operators fall back on the text, so
  // these two tie here and are still unequal.
  EXPECT_EQ(Version::compare_precedence(*plain, *built), std::strong_ordering::equal);
  EXPECT_NE(*plain, *built);
  EXPECT_EQ(*plain, *parse_version("1.0.0"));
  // A pre-release number as long as no integer type holds still orders as a number.
  EXPECT_LT(*parse_version("1.0.0-99999999999999999999"), *parse_version("1.0.0-100000000000000000000"));
}

TEST(ParseRange, StricterThanNpmWhereWeSaySo) {
  for (const char* ok : {"^1.2.0", "~1.2", ">=1.0.0 <2.0.0", "1.x", "1.0.0 - 2.0.0", "*", "1.2.3 || 2.x"}) {
    EXPECT_TRUE(parse_range(ok)) << ok;
  }
  for (const char* bad : {"^^1.0.0",
                          "~^1.0.0",
                          "^~1.0.0",
                          "~~1.0.0",
                          "1.0.0 ^~2",
                          "",
                          "   ",
                          "\t",
                          "1.2.3.4",
                          "01.2.3",
                          ">=",
                          "1.2.3 -",
                          "1.x.3",
                          "x.1",
                          "=1.2.3 - 2.0.0",
                          "1.2.3 - =2.0.0",
                          "==1.2.3",
                          "v=1.2.3",
                          "1.2.3 | 2",
                          "^9007199254740991.0.0"}) {
    // The last entry is itself within the number limit, but its caret needs an upper bound at the
    // next major, 9007199254740992, which is over it.
    EXPECT_FALSE(parse_range(bad)) << bad;
  }
}

TEST(ParseRange, KeepsTheTrimmedText) {
  const auto r = parse_range("  ^1.2.3 \t");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text(), "^1.2.3");
  // Unicode blanks around the text go too.
  const auto nbsp = parse_range("\xC2\xA0~1.2\xE3\x80\x80");
  ASSERT_TRUE(nbsp);
  EXPECT_EQ(nbsp->text(), "~1.2");
}

TEST(RangeSatisfies, PrereleaseRules) {
  // Both helpers dereference without a check, so they may be given only text that parses.
  const auto v = [](const char* t) { return *parse_version(t); };
  const auto r = [](const char* t) { return *parse_range(t); };
  // Only a set naming a pre-release of the same triple lets one in.
  EXPECT_TRUE(r("^1.2.3-beta.1").satisfies(v("1.2.3-beta.2"), false));
  // 1.2.4-alpha lies above the lower bound in plain ordering; it is kept out because the range
  // names a pre-release of 1.2.3, not of 1.2.4.
  EXPECT_FALSE(r("^1.2.3-beta.1").satisfies(v("1.2.4-alpha"), false));
  EXPECT_TRUE(r("^1.2.3-beta.1").satisfies(v("1.2.4-alpha"), true));
  // With the flag, x-range lower bounds reach down to their first pre-release.
  EXPECT_FALSE(r("1.x").satisfies(v("1.0.0-alpha"), false));
  EXPECT_TRUE(r("1.x").satisfies(v("1.0.0-alpha"), true));
  // An alternative that takes anything takes no pre-release, and stands for the whole range.
  EXPECT_FALSE(r("* || 1.2.3-beta").satisfies(v("1.2.3-beta"), false));
  // Here neither alternative takes everything, so the first one keeps its own pre-release and
  // admits it.
  EXPECT_TRUE(r("1.2.3-beta || 2.x").satisfies(v("1.2.3-beta"), false));
  EXPECT_TRUE(r("* || 1.2.3-beta").satisfies(v("1.2.3-beta"), true));
  // Build metadata plays no part.
  EXPECT_TRUE(r("=1.0.0+x").satisfies(v("1.0.0+y"), false));
}

}  // namespace

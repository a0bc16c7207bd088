// Our range engine against the tables generated from npm's semver (see
// semver_table/generate.mjs).

#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "formats/semver.hpp"
#include "test-support/build_paths.hpp"

namespace {

using formats::semver::parse_range;
using formats::semver::parse_version;

// A file that cannot be opened leaves the buffer empty, and parsing empty text throws, so a
// missing table fails the test instead of passing with no rows.
nlohmann::json load_table(const char* name) {
  std::ifstream in(test_support::source_dir() / "libs/formats/tests/semver_table" / name);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

TEST(SemverTable, AgreesWithNpmOnEveryRow) {
  const auto table = load_table("table.json");
  const auto& rows = table.at("rows");
  // A floor on the row count keeps a truncated table from passing just because little was
  // compared.
  ASSERT_GE(rows.size(), 300u);
  std::size_t failures = 0;
  for (const auto& row : rows) {
    // Columns are range, version, the include-prerelease flag and the expected answer; `at` and
    // `get` throw on a row of another shape.
    const auto range_text = row.at(0).get<std::string>();
    const auto version_text = row.at(1).get<std::string>();
    const bool include_pre = row.at(2).get<bool>();
    const bool expected = row.at(3).get<bool>();
    const auto range = parse_range(range_text);
    const auto version = parse_version(version_text);
    std::string problem;
    if (!range) {
      problem = "range refused";
    } else if (!version) {
      problem = "version refused";
    } else if (range->satisfies(*version, include_pre) != expected) {
      // This branch runs only when the answer differs from the expected one, so the answer given
      // is its negation.
      problem = fmt::format("satisfies gave {}", !expected);
    }
    // The count rises only for rows with a problem, because `&&` skips the increment otherwise.
    // Details stop after 25 rows, while the check after the loop still reports the full total.
    if (!problem.empty() && ++failures <= 25) {
      ADD_FAILURE() << fmt::format("range {:?} version {} include_prerelease {}: {}", range_text, version_text,
                                   include_pre, problem);
    }
  }
  EXPECT_EQ(failures, 0u) << "of " << rows.size() << " rows";
}

TEST(SemverTable, RefusesWhatNpmAcceptsAndWeDoNot) {
  const auto table = load_table("refused.json");
  // An empty list would let the loop below pass without testing anything.
  ASSERT_FALSE(table.at("rows").empty());
  for (const auto& row : table.at("rows")) {
    const auto kind = row.at("kind").get<std::string>();
    const auto text = row.at("text").get<std::string>();
    if (kind == "range") {
      EXPECT_FALSE(parse_range(text)) << fmt::format("{:?}: {}", text, row.at("why").get<std::string>());
    } else {
      EXPECT_FALSE(parse_version(text)) << fmt::format("{:?}: {}", text, row.at("why").get<std::string>());
    }
  }
}

}  // namespace

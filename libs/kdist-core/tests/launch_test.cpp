/*
 * Checks how ${name} placeholders in launch settings are filled from a VarTable. expand_vars gives
 * no value when a closed placeholder cannot be filled, and copies unclosed ones as they stand.
 * LaunchProfile::resolve drops arguments, environment entries and a working folder that fail this
 * way, and passes the executable through untouched.
 */
#include "kdist-core/launch.hpp"

#include <gtest/gtest.h>

namespace {

using kdist_core::launch::expand_vars;
using kdist_core::launch::LaunchProfile;
using kdist_core::launch::VarTable;

const VarTable kCache{{"cache_dir", "D:\\UGC"}};

TEST(ExpandVars, Cases) {
  const VarTable empty_name{{"", "E"}};
  const VarTable empty_value{{"cache_dir", ""}};
  const VarTable none;
  struct Case {
    std::string in;
    const VarTable* vars;
    std::optional<std::string> out;
  };
  // An empty value counts as missing. A double dollar is an escape just before a brace, so $$x
  // keeps both signs; in $$${cache_dir} the first dollar is plain text and the next two escape the
  // brace, giving $${cache_dir} without a lookup.
  const Case cases[] = {
      {"--cache=${cache_dir}\\shaders", &kCache, "--cache=D:\\UGC\\shaders"},
      {"--cache=${cache_dir}\\shaders", &empty_value, std::nullopt},
      {"--cache=${cache_dir}\\shaders", &empty_name, std::nullopt},
      {"$cache_dir", &kCache, "$cache_dir"},
      {"$", &kCache, "$"},
      {"a$", &kCache, "a$"},
      {"a $ b", &kCache, "a $ b"},
      {"$$x", &kCache, "$$x"},
      {"$$", &kCache, "$$"},
      {"${cache_dir", &kCache, "${cache_dir"},
      {"x ${cache_dir", &none, "x ${cache_dir"},
      {"${}", &kCache, std::nullopt},
      {"${}", &empty_name, "E"},
      {"$${cache_dir}", &none, "${cache_dir}"},
      {"$$${cache_dir}", &kCache, "$${cache_dir}"},
      {"${cache_dir}${cache_dir}", &kCache,
       "D:\\UGC"
       "D:\\UGC"},
      {"", &kCache, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_vars(c.in, *c.vars), c.out) << c.in;
}

TEST(ExpandVars, ValuesAreNotRescanned) {
  const VarTable vars{{"a", "${b}"}, {"b", "no"}};
  // Although b is defined, the text that came from a is not expanded again.
  EXPECT_EQ(expand_vars("${a}", vars), "${b}");
}

TEST(LaunchProfileResolve, SubstitutesAndDropsFailures) {
  LaunchProfile p;
  p.id = "default";
  p.executable = "D:\\${cache_dir}\\x.exe";
  p.args = {"--cache=${cache_dir}\\shaders", "-vr", "${missing}"};
  p.env = {{"B_UGC", "${cache_dir}"}, {"A_PLAIN", "1"}};
  p.working_dir = "${cache_dir}";

  const auto with = p.resolve(kCache);
  EXPECT_EQ(with.executable, "D:\\${cache_dir}\\x.exe");
  // The failed argument vanishes whole and leaves no empty string in its place.
  EXPECT_EQ(with.args, (std::vector<std::string>{"--cache=D:\\UGC\\shaders", "-vr"}));
  EXPECT_EQ(with.env, (std::map<std::string, std::string>{{"A_PLAIN", "1"}, {"B_UGC", "D:\\UGC"}}));
  EXPECT_EQ(with.working_dir, "D:\\UGC");

  const auto without = p.resolve({});
  EXPECT_EQ(without.args, (std::vector<std::string>{"-vr"}));
  EXPECT_EQ(without.env, (std::map<std::string, std::string>{{"A_PLAIN", "1"}}));
  EXPECT_EQ(without.working_dir, std::nullopt);
  EXPECT_EQ(without.executable, p.executable);

  LaunchProfile bare;
  const auto r = bare.resolve(kCache);
  EXPECT_FALSE(r.executable);
  EXPECT_FALSE(r.working_dir);
  EXPECT_TRUE(r.args.empty());
}

}  // namespace

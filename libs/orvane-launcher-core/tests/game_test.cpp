#include "orvane-launcher-core/game.hpp"

#include <gtest/gtest.h>

namespace {

namespace game = orvane_launcher_core::game;

TEST(Game, LaunchVariables) {
  EXPECT_EQ(game::launch_vars("  /cache/ugc \t"), (game::LaunchVars{{"cache_dir", "/cache/ugc"}}));
  EXPECT_TRUE(game::launch_vars(" \t\n").empty());
  EXPECT_TRUE(game::launch_vars("").empty());
}

TEST(Game, OverrideEnvironmentExpansion) {
  const auto vars = game::launch_vars(" /c ");
  const std::map<std::string, std::string> env = {
      {"CACHE", "${cache_dir}"},   {"BARE", "$cache_dir"},  {"OTHER", "${home}"}, {"EMPTY", ""},
      {"MIXED", "x=${cache_dir}/y"}, {"LITERAL", "$${cache_dir}"}, {"OPEN", "${cache_dir"},
  };
  EXPECT_EQ(game::expand_env(env, vars), (std::map<std::string, std::string>{{"BARE", "$cache_dir"},
                                                                              {"CACHE", "/c"},
                                                                              {"EMPTY", ""},
                                                                              {"LITERAL", "${cache_dir}"},
                                                                              {"MIXED", "x=/c/y"},
                                                                              {"OPEN", "${cache_dir"}}));
  // A blank cache folder defines no variable: every use of it drops out.
  EXPECT_EQ(game::expand_env(env, game::launch_vars("  ")),
            (std::map<std::string, std::string>{
                {"BARE", "$cache_dir"}, {"EMPTY", ""}, {"LITERAL", "${cache_dir}"}, {"OPEN", "${cache_dir"}}));
}

TEST(Game, ResolveOverrides) {
  orvane_launcher_core::settings::LaunchOverrides o;
  o.args = {"-a", "--cache=${cache_dir}", "${nope}", "-z"};
  o.env = {{"X", "${cache_dir}"}};
  o.working_dir = "${cache_dir}/w";
  o.executable = "/bin/game";
  auto r = game::resolve_overrides(o, game::launch_vars("/c"));
  EXPECT_EQ(r.args, (std::vector<std::string>{"-a", "--cache=/c", "-z"}));
  EXPECT_EQ(r.env, (std::map<std::string, std::string>{{"X", "/c"}}));
  EXPECT_EQ(r.working_dir, "/c/w");
  EXPECT_EQ(game::resolve_overrides(o, {}).working_dir, std::nullopt);
  o.working_dir.reset();
  EXPECT_EQ(game::resolve_overrides(o, {}).working_dir, std::nullopt);
}

}  // namespace

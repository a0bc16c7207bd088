/*
 * Pins how the configuration is put together: built-in defaults, TOLMEK__ variables laid over
 * them, then the developer endpoint from the settings, and last its JSON and debug text. Most
 * tests hand load an Environment of their own, so the variables of the process running them play
 * no part; the last test reads the real ones. A LogCapture is set up before the load it watches,
 * so the log lines are checked together with the values.
 */
#include "core/config.hpp"

#include <gtest/gtest.h>

#include "logging/capture.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace cfg = orvane::config;
using cfg::Environment;

// A std::string, so the tests can append paths to it with +. Expectations built from it follow the
// built-in address when that changes.
const std::string base(cfg::builtin::api_base_url);

// `pattern`: 9 a decimal digit, h a lower-case hex digit, anything else itself.
bool shaped(std::string_view text, std::string_view pattern) {
  // Equal lengths let the loop index both texts with one counter.
  if (text.size() != pattern.size()) return false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    char c = text[k];
    bool digit = c >= '0' && c <= '9';
    // A mismatch under the rule for this pattern character returns false. Against "9999-99-99",
    // "2026-01-02" passes and "2026-O1-02" fails at the letter; under h, "a" passes and "A" fails.
    if (pattern[k] == '9' ? !digit : pattern[k] == 'h' ? !(digit || (c >= 'a' && c <= 'f')) : c != pattern[k])
      return false;
  }
  return true;
}

TEST(Config, DefaultsWithoutOverrides) {
  logging::LogCapture logs;
  // None of these is an override: one is unrelated, one is the bare prefix with no name after it,
  // and one has the prefix further in than its start.
  cfg::AppConfig c = cfg::load(Environment{{"PATH", "/bin"}, {"TOLMEK__", "x"}, {"XTOLMEK__A", "1"}});
  EXPECT_EQ(c, cfg::builtin_config());
  EXPECT_EQ(c.api.base_url, base);
  EXPECT_EQ(c.api.auth_url, base + "/v1/auth/login");
  EXPECT_EQ(c.content.branch, "main");
  EXPECT_EQ(c.content.game_id.size(), 21u);
  EXPECT_TRUE(c.require_login);
  // Two dots mean three parts, as in 1.2.3. The version, hash and date vary by build, so their
  // shape is checked and not their value.
  EXPECT_EQ(std::count(c.app_version.begin(), c.app_version.end(), '.'), 2) << c.app_version;
  EXPECT_TRUE(shaped(c.git_hash, "hhhhhhh")) << c.git_hash;
  EXPECT_TRUE(shaped(c.build_date, "9999-99-99")) << c.build_date;
  auto lines = logs.find("launcher config loaded from built-in defaults (no TOLMEK__* environment overrides)");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, logging::Level::info);
  EXPECT_EQ(lines[0].target, "orvane_launcher::config");
  EXPECT_EQ(lines[0].field("api_base_url"), base);
}

TEST(Config, EnvironmentOverrides) {
  struct Case {
    Environment env;
    cfg::ApiConfig api;
    std::string branch;
    std::string registry;
    bool require_login;
  };
  const std::string reg(cfg::builtin::registry_url);
  const Case cases[] = {
      {{{"TOLMEK__API__BASE_URL", "https://dev.example//"}},
       {"https://dev.example", "https://dev.example/v1/auth/login"},
       "main",
       reg,
       true},
      {{{"TOLMEK__API__BASE_URL", "https://a.example/"}, {"TOLMEK__API__AUTH_URL", "https://login.example/x/"}},
       {"https://a.example", "https://login.example/x/"},
       "main",
       reg,
       true},
      {{{"TOLMEK__API__BASE_URL", "///"}}, {"", "/v1/auth/login"}, "main", reg, true},
      {{{"tolmek__content__branch", "beta"}}, {base, base + "/v1/auth/login"}, "beta", reg, true},
      {{{"TOLMEK__KPM__REGISTRY_URL", "https://r.example/"}},
       {base, base + "/v1/auth/login"},
       "main",
       "https://r.example",
       true},
      {{{"TOLMEK__REQUIRE_LOGIN", "No"}}, {base, base + "/v1/auth/login"}, "main", reg, false},
      {{{"TOLMEK__REQUIRE_LOGIN", "ON"}}, {base, base + "/v1/auth/login"}, "main", reg, true},
      {{{"TOLMEK__REQUIRE_LOGIN", "0"}}, {base, base + "/v1/auth/login"}, "main", reg, false},
      {{{"TOLMEK__CHAT__API_URL", "wss://c.example"}}, {base, base + "/v1/auth/login"}, "main", reg, true},
      {{{"TOLMEK__CONTENT__BRANCH", ""}}, {base, base + "/v1/auth/login"}, "", reg, true},
  };
  // A fresh capture for each case keeps one case's warning from counting against another. The
  // first variable's name labels a failure.
  for (const auto& c : cases) {
    logging::LogCapture logs;
    cfg::AppConfig got = cfg::load(c.env);
    EXPECT_EQ(got.api, c.api) << c.env[0].first;
    EXPECT_EQ(got.content.branch, c.branch) << c.env[0].first;
    EXPECT_EQ(got.kpm.registry_url, c.registry) << c.env[0].first;
    EXPECT_EQ(got.require_login, c.require_login) << c.env[0].first;
    EXPECT_TRUE(logs.find("failed to load config - using built-in defaults").empty());
  }
}

TEST(Config, OverrideLogLineListsExactNames) {
  {
    logging::LogCapture logs;
    cfg::load(Environment{{"TOLMEK__CHAT__API_URL", "x"}, {"HOME", "/h"}, {"TOLMEK__API__BASE_URL", "https://b/"}});
    auto lines = logs.find("launcher config loaded from built-in defaults + environment overrides");
    ASSERT_EQ(lines.size(), 1u);
    // The names appear in the order of the environment, not sorted, and include one that sets no
    // known field. HOME is left out.
    EXPECT_EQ(lines[0].field("overrides"), R"(["TOLMEK__CHAT__API_URL", "TOLMEK__API__BASE_URL"])");
    EXPECT_EQ(lines[0].field("api_base_url"), "https://b");
  }
  {
    // Lower case reaches the configuration but is no override by name.
    logging::LogCapture logs;
    EXPECT_EQ(cfg::load(Environment{{"tolmek__content__branch", "beta"}}).content.branch, "beta");
    EXPECT_EQ(logs.find("launcher config loaded from built-in defaults (no TOLMEK__* environment overrides)").size(),
              1u);
  }
  // Names count by an exact upper-case prefix with something after it. The bare prefix, the
  // mixed-case name and the one with a byte that is not UTF-8 are left out, while TOLMEK__C stays
  // although its value is empty.
  EXPECT_EQ(cfg::env_override_names(Environment{
                {"TOLMEK__A", "1"}, {"TOLMEK__", "2"}, {"Tolmek__B", "3"}, {"TOLMEK__\xff", "4"}, {"TOLMEK__C", ""}}),
            (std::vector<std::string>{"TOLMEK__A", "TOLMEK__C"}));
}

// One bad value discards the whole environment, so the result is never a mix of overrides and
// defaults. An empty boolean is an error like "maybe", not false.
TEST(Config, UnparsableOverrideFallsBackToBuiltins) {
  const std::pair<std::string, std::string> bad[] = {
      {"maybe", R"(invalid type: string "maybe", expected a boolean)"},
      {"", R"(invalid type: string "", expected a boolean)"},
  };
  for (const auto& [value, reason] : bad) {
    logging::LogCapture logs;
    cfg::AppConfig c =
        cfg::load(Environment{{"TOLMEK__API__BASE_URL", "https://valid.example"}, {"TOLMEK__REQUIRE_LOGIN", value}});
    // Nothing of the environment is used, not even the valid variable.
    EXPECT_EQ(c, cfg::builtin_config());
    auto warned = logs.find("failed to load config - using built-in defaults");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].level, logging::Level::warn);
    EXPECT_EQ(warned[0].field("e"), reason);
    EXPECT_EQ(warned[0].field("env_overrides"), R"(["TOLMEK__API__BASE_URL", "TOLMEK__REQUIRE_LOGIN"])");
    EXPECT_TRUE(logs.find("launcher config loaded from built-in defaults + environment overrides").empty());
  }
  // A section replaced by text cannot be read as the section.
  logging::LogCapture logs;
  // Without a second part the name stands for the api section itself, where text cannot take the
  // place of its fields.
  EXPECT_EQ(cfg::load(Environment{{"TOLMEK__API", "x"}}), cfg::builtin_config());
  EXPECT_EQ(logs.find("failed to load config - using built-in defaults").size(), 1u);
}

TEST(Config, SetBaseUrlAndDeveloperOverride) {
  test_support::TempEnv env;
  cfg::AppConfig c = cfg::load(Environment{{"TOLMEK__API__AUTH_URL", "https://login.example/"}});
  EXPECT_EQ(c.api.auth_url, "https://login.example/");
  // A copy, so the override can change the endpoints in force while c.api keeps what was loaded.
  // The view below needs both.
  cfg::ApiConfig in_force = c.api;

  auto s = orvane_launcher_core::settings::Settings::defaults();
  s.dev_api_base_url = "https://dev.example/";
  {
    logging::LogCapture logs;
    // An address alone does nothing while developer mode is off: the call returns false, changes
    // nothing and logs nothing.
    EXPECT_FALSE(cfg::apply_dev_endpoint_override(in_force, s));
    EXPECT_EQ(in_force, c.api);
    EXPECT_TRUE(logs.events().empty());
  }
  s.dev_mode = true;
  logging::LogCapture logs;
  EXPECT_TRUE(cfg::apply_dev_endpoint_override(in_force, s));
  // Both addresses are replaced, so the login address given by the environment does not survive:
  // it is derived again from the developer base, whose trailing slash is dropped.
  EXPECT_EQ(in_force, (cfg::ApiConfig{"https://dev.example", "https://dev.example/v1/auth/login"}));
  auto warned = logs.find("developer endpoint override active - this launcher is NOT pointed at production");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, logging::Level::warn);
  EXPECT_EQ(warned[0].field("base_url"), "https://dev.example");

  // The view takes its api section from the endpoints in force and default_api_base_url from the
  // loaded ones, here still the built-in base because only the login address was overridden.
  cfg::ConfigView view = cfg::config_view(c, in_force, c.api.base_url);
  auto json = records::to_text(view);
  ASSERT_TRUE(json);
  // Compared as text, so the order of the keys counts as well as their values.
  const std::string expected =
      R"({"api":{"base_url":"https://dev.example","auth_url":"https://dev.example/v1/auth/login"},)"
      R"("content":{"game_id":")" +
      c.content.game_id +
      R"(","branch":"main"},)"
      R"("kpm":{"registry_url":")" +
      c.kpm.registry_url +
      R"("},)"
      R"("ui":{"patch_notes_url":")" +
      c.ui.patch_notes_url +
      R"("},)"
      R"("app_version":")" +
      c.app_version + R"(","git_hash":")" + c.git_hash +
      R"(",)"
      R"("git_dirty":)" +
      (c.git_dirty ? "true" : "false") + R"(,"build_date":")" + c.build_date +
      R"(",)"
      R"("require_login":true,"default_api_base_url":")" +
      base + R"("})";
  EXPECT_EQ(*json, expected);
}

TEST(Config, DebugForm) {
  // Filled by hand, so the expected text does not depend on the build.
  cfg::AppConfig c;
  c.api = {"https://a", "https://a/v1/auth/login"};
  c.content = {"G", "main"};
  c.kpm = {"https://r"};
  c.ui = {"https://p/tolmek/patch-notes"};
  c.app_version = "1.2.3";
  c.git_hash = "abcdef0";
  c.git_dirty = true;
  c.build_date = "2026-01-02";
  c.require_login = false;
  EXPECT_EQ(cfg::debug_text(c),
            R"(AppConfig { api: ApiConfig { base_url: "https://a", auth_url: "https://a/v1/auth/login" }, )"
            R"(content: ContentConfig { game_id: "G", branch: "main" }, kpm: KpmConfig { registry_url: "https://r" }, )"
            R"(ui: UiConfig { patch_notes_url: "https://p/tolmek/patch-notes" }, app_version: "1.2.3", )"
            R"(git_hash: "abcdef0", git_dirty: true, build_date: "2026-01-02", require_login: false })");
}

TEST(Config, ReadsTheProcessEnvironment) {
  test_support::TempEnv env;
  env.set("TOLMEK__CONTENT__BRANCH", "from-env");
  EXPECT_EQ(cfg::load().content.branch, "from-env");
  auto names = cfg::env_override_names();
  // Searched for rather than compared as a whole list, since the process may carry other
  // overrides.
  EXPECT_NE(std::find(names.begin(), names.end(), "TOLMEK__CONTENT__BRANCH"), names.end());
}

}  // namespace

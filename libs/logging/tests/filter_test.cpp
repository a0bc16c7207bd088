/*
 * Tests the path from filter text to recorded event: parsing, lazy evaluation of log arguments,
 * reload handles and the level command. Tests that log do so through a LogCapture, which installs
 * itself process-wide and restores the previous stack at scope end, so they need no output or
 * files.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "logging/capture.hpp"
#include "logging/logging.hpp"
#include "logging/stack.hpp"

namespace {

using logging::Filter;
using logging::Level;

constexpr Level all_levels[] = {Level::error, Level::warn, Level::info, Level::debug, Level::trace};

TEST(ParseLogLevel, AcceptsExactlyTheFiveWords) {
  for (Level l : all_levels) {
    auto f = logging::parse_log_level(logging::level_word(l));
    ASSERT_TRUE(f) << logging::level_word(l);
    // A filter at info must pass error, warn and info and refuse debug and trace, which is the
    // order of the enum values.
    for (Level e : all_levels) EXPECT_EQ(f->enabled(e, "any::target"), e <= l);
  }
  // Case and surrounding blanks matter here, unlike in Filter::parse, and directive lists are
  // refused.
  for (const char* bad : {"warning", "WARN", "", "Info", " info", "info ", "off", "warn,debug"})
    EXPECT_FALSE(logging::parse_log_level(bad)) << '"' << bad << '"';
}

TEST(FilterParse, DirectivesOfTheVariable) {
  struct Case {
    const char* text;
    const char* target;
    Level level;
    bool enabled;
  };
  // Each row asks one question of one text. In the "network" row no directive matches, so the warn
  // default refuses info; in the "net::http2" row the longer directive's error limit beats trace.
  const Case cases[] = {
      {"debug", "anything", Level::debug, true},
      {"debug", "anything", Level::trace, false},
      {"DEBUG", "anything", Level::debug, true},
      {"warn,net=trace", "net", Level::trace, true},
      {"warn,net=trace", "net::http2::frame_read", Level::trace, true},
      {"warn,net=trace", "network", Level::info, false},
      {"warn,net=trace", "kdist_core", Level::warn, true},
      {"net=trace,net::http2=error", "net::http2::frame_read", Level::debug, false},
      {"net=trace,net::http2=error", "net::ws", Level::debug, true},
      {" net = debug , error ", "net::x", Level::debug, true},
      {" net = debug , error ", "other", Level::warn, false},
      {"net=debug", "other", Level::info, true},  // the default stays info
      {"net=debug", "other", Level::debug, false},
      {"info,", "x", Level::info, true},
  };
  for (const Case& c : cases) {
    auto f = Filter::parse(c.text);
    ASSERT_TRUE(f) << c.text;
    EXPECT_EQ(f->enabled(c.level, c.target), c.enabled) << c.text << " / " << c.target;
  }
  // The refusals have different causes: no real item, an unknown or empty level, an empty target,
  // or a blank inside the target. The last text splits at its first "=", leaving "debug=info" as
  // the level.
  for (const char* bad : {"", " ", ",", "verbose", "net=", "=debug", "net=loud", "a b=info", "net=debug=info"})
    EXPECT_FALSE(Filter::parse(bad)) << '"' << bad << '"';
}

TEST(FilterParse, UnparsableVariableFallsBackToInfo) {
  EXPECT_EQ(logging::filter_from_env_text(std::nullopt), Filter::level(Level::info));
  EXPECT_EQ(logging::filter_from_env_text("loud"), Filter::level(Level::info));
  // An empty variable counts as set, but it holds no item to parse and so ends at the same
  // default.
  EXPECT_EQ(logging::filter_from_env_text(""), Filter::level(Level::info));
  EXPECT_EQ(logging::filter_from_env_text("trace"), Filter::level(Level::trace));
}

// Carries a pointer so that the formatter, which sees a const value, can still count in the test's
// own variable.
struct Counted {
  int* formats;
};

}  // namespace

// A specialisation has to stand in a namespace enclosing fmt, so the unnamed namespace is closed
// before it and reopened after.
template <>
struct fmt::formatter<Counted> : fmt::formatter<std::string_view> {
  auto format(const Counted& c, fmt::format_context& ctx) const {
    ++*c.formats;
    return fmt::formatter<std::string_view>::format("counted", ctx);
  }
};

namespace {

// Two counters separate two costs: running the argument expression and turning its value into
// text. A filtered event must cause neither.
TEST(Facade, FilteredEventsCostNothing) {
  logging::LogCapture capture(Filter::level(Level::info));
  int formats = 0;
  int evaluated = 0;
  auto expensive = [&] {
    ++evaluated;
    return Counted{&formats};
  };
  LOG_DEBUG("t", "hidden", {{"v", expensive()}});
  EXPECT_EQ(evaluated, 0);
  LOG_INFO("t", "shown", {{"v", expensive()}, {"n", 42}});
  EXPECT_EQ(evaluated, 1);
  // The single formatting is the one done by the capture's sink.
  EXPECT_EQ(formats, 1);
  auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "shown");
  EXPECT_EQ(events[0].field("v"), "counted");
  EXPECT_EQ(events[0].field("n"), "42");
}

TEST(Facade, ReloadChangesWhatPassesAndFailsOnceTheStackIsGone) {
  // Declared outside the block so that the handle outlives the capture it came from.
  logging::LogReload reload;
  {
    logging::LogCapture capture(Filter::level(Level::info));
    reload = capture.log_reload();
    LOG_DEBUG("a::b", "before");
    // "a" covers "a::b", so its debug event now passes, while "c" falls back to the info default
    // and stays hidden.
    ASSERT_TRUE(reload.reload(*Filter::parse("info,a=debug")));
    LOG_DEBUG("a::b", "after");
    LOG_DEBUG("c", "other target");
    ASSERT_TRUE(reload.reload(Filter::level(Level::error)));
    LOG_WARN("a", "quiet now");
    auto events = capture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "after");
  }
  // With the capture destroyed nothing owns its filter any more, so the handle has nothing to
  // update.
  auto r = reload.reload(Filter::level(Level::debug));
  ASSERT_FALSE(r);
  EXPECT_EQ(logging::message(r.error()), "the logging stack no longer exists");
  // A default-made handle never had a stack and fails in the same way.
  EXPECT_FALSE(logging::LogReload().reload(Filter::level(Level::debug)));
}

TEST(SetLogLevel, TextsOfTheCommand) {
  logging::LogCapture capture(Filter::level(Level::info));
  std::vector<std::string> saved;
  auto save = [&](const std::string& w) -> std::expected<void, std::string> {
    saved.push_back(w);
    return {};
  };

  // The error text quotes the lower-cased word, not the caller's spelling.
  auto bad = logging::set_log_level(capture.log_reload(), "Loud", save, "cmd");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Unknown log level 'loud' (expected error/warn/info/debug/trace)");
  EXPECT_FALSE(logging::set_log_level(capture.log_reload(), "warning", save, "cmd"));
  // Neither refused word may reach the save callback.
  EXPECT_TRUE(saved.empty());

  auto ok = logging::set_log_level(capture.log_reload(), "DEBUG", save, "cmd");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "debug");
  EXPECT_EQ(saved, std::vector<std::string>{"debug"});
  LOG_DEBUG("x", "now visible");
  auto changed = capture.find("log level changed");
  // The filter is at debug by now, so the info event announcing the change is recorded.
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].level, Level::info);
  EXPECT_EQ(changed[0].target, "cmd");
  EXPECT_EQ(changed[0].field("level"), "debug");
  EXPECT_EQ(capture.find("now visible").size(), 1u);

  // The save callback's own error text must come back unchanged.
  auto refused = logging::set_log_level(
      capture.log_reload(), "info",
      [](const std::string&) -> std::expected<void, std::string> { return std::unexpected("disk full"); }, "cmd");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "disk full");

  // Here the word is valid and the reload itself fails, which returns before save is called.
  auto gone = logging::set_log_level(logging::LogReload(), "info", save, "cmd");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "Could not apply log level: the logging stack no longer exists");
}

}  // namespace

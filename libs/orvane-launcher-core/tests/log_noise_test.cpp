/*
 * Checks the filter that keeps routine HTTP/2 frame messages out of the debug log. One test feeds
 * captured frame text straight to the predicate. The others build the whole logging stack in a
 * temporary folder, log a fixed set of messages and search both outputs. Whether the environment
 * variable is set decides everything: unset, the filter is active and a saved level applies; set
 * to anything, even an empty string, the filter is off and the variable alone rules the level.
 */
#include "orvane-launcher-core/log_noise.hpp"

#include <fstream>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "logging/stack.hpp"
#include "test-support/temp_env.hpp"

namespace {

using orvane_launcher_core::frame_read_target;
using orvane_launcher_core::frame_write_target;
using orvane_launcher_core::is_noise;
using orvane_launcher_core::NoiseFilter;

TEST(IsNoise, DataPingAndWindowUpdateFramesOnly) {
  // The leading run of ASCII letters and digits must equal one of the three names exactly,
  // including case. "WindowUpdate2" fails because the digit belongs to the run, and " Data"
  // because its run is empty. The longer texts are 16 bytes, as much as the filter captures, and
  // the whole captured text must be valid UTF-8.
  const std::pair<std::string_view, bool> cases[] = {
      {"Data { stream_id", true},
      {"Data", true},
      {"Ping { ack: fals", true},
      {"WindowUpdate { s", true},
      {"Data\xc3\xa9", true},  // the run ends at the first character that is not an ASCII letter or digit
      {"DataFrame { stre", false},
      {"Headers { stream", false},
      {"Settings { flags", false},
      {"Reset { stream_i", false},
      {"GoAway { last_st", false},
      {"WindowUpdate2", false},
      {"data { stream_id", false},
      {" Data", false},
      {"\"Data\"", false},
      {"", false},
      {"Data\xff", false},             // not UTF-8
      {"Data { xxxxxxxx\xc3", false},  // a character cut by the 16-byte capture
      {"Ping\xed\xa0\x80", false},     // an encoded surrogate is not UTF-8
  };
  for (auto [text, noise] : cases) EXPECT_EQ(is_noise(text), noise) << text;
}

struct Output {
  std::mutex mu;
  std::string text;
};

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Assembles the stack as the run sequence does, with the variable as given, applies a
// saved level (only when the variable is unset, as start-up does), and logs the frames.
struct Outputs {
  std::string stdout_text;
  std::string file_text;
};

Outputs run_with(std::optional<std::string> variable, const char* saved_level) {
  test_support::TempEnv env;
  // Must come before `filter_env()` reads the variable; an empty optional means unset.
  env.set("ORVANE_LOG", variable);
  test_support::TempDir dir;
  Output out;
  // Read once and given to both the level filter and the noise filter, so the two cannot disagree.
  auto filter_env = logging::filter_env();
  logging::InitOptions o;
  o.log_dir = dir / "logs";
  o.filter_env = filter_env;
  o.event_filter = NoiseFilter::from_filter_env(filter_env).event_filter();
  o.color = false;
  // Captures `out` by reference, which works because `out` is declared before the logging stack
  // and so outlives it.
  o.stdout_writer = [&](std::string_view l) {
    std::lock_guard lock(out.mu);
    out.text += l;
  };
  auto lg = logging::init(std::move(o));
  if (!lg.filter_env_set) {
    auto f = logging::parse_log_level(saved_level);
    if (f) (void)lg.log_reload.reload(*f);
  }

  // The first three messages pass the field as a string view, a literal and a `std::string`, so
  // the filter has to recognise each kind of value.
  LOG_DEBUG(frame_read_target, "received", {{"frame", std::string_view("Data { stream_id: StreamId(1) }")}});
  LOG_DEBUG(frame_read_target, "received", {{"frame", "Ping { ack: false, payload: [0] }"}});
  LOG_DEBUG(frame_read_target, "received", {{"frame", std::string("WindowUpdate { stream_id: 0 }")}});
  LOG_DEBUG(frame_read_target, "received", {{"frame", "DataFrame { len: 3 }"}});
  LOG_DEBUG(frame_write_target, "send", {{"frame", "Headers { stream_id: 3, flags: (0x4) }"}});
  LOG_DEBUG(frame_write_target, "send", {{"frame", "Data { stream_id: 3 }"}});
  // The rest differ from a dropped message in one respect each: no `frame` field, another level, a
  // child target or an unrelated target. All of them must survive the filter.
  LOG_DEBUG(frame_read_target, "no frame field", {{"kind", "Data"}});
  LOG_TRACE(frame_read_target, "trace frame", {{"frame", "Data { stream_id: 5 }"}});
  LOG_INFO(frame_read_target, "info frame", {{"frame", "Ping { ack: true }"}});
  LOG_DEBUG("net::http2::frame_read::inner", "child target", {{"frame", "Data {}"}});
  LOG_DEBUG("kdist_core::cdn", "other debug", {{"frame", "Data {}"}});
  // File output has to be flushed before the files are read back, or lines could be missing.
  lg.guard->flush();
  Outputs r;
  r.stdout_text = out.text;
  for (const auto& e : std::filesystem::directory_iterator(dir / "logs")) r.file_text += read_file(e.path());
  // The log macros name no logger, so the installed stack is shared by the whole process and has
  // to go before the next run installs its own.
  logging::uninstall();
  return r;
}

bool has(const std::string& text, std::string_view needle) { return text.find(needle) != std::string::npos; }

TEST(NoiseFilter, VariableUnsetDropsDataPingAndWindowUpdateFrames) {
  // The saved level "trace" lets every message through, so whatever is missing was dropped by the
  // noise filter.
  Outputs r = run_with(std::nullopt, "trace");
  for (const std::string* t : {&r.stdout_text, &r.file_text}) {
    EXPECT_FALSE(has(*t, "frame=Data { stream_id: StreamId(1) }")) << *t;
    EXPECT_FALSE(has(*t, "frame=Ping { ack: false")) << *t;
    EXPECT_FALSE(has(*t, "frame=WindowUpdate")) << *t;
    EXPECT_FALSE(has(*t, "frame=Data { stream_id: 3 }")) << *t;
    EXPECT_TRUE(has(*t, "frame=DataFrame { len: 3 }")) << *t;
    EXPECT_TRUE(has(*t, "DEBUG net::http2::frame_write: send frame=Headers { stream_id: 3, flags: (0x4) }")) << *t;
    EXPECT_TRUE(has(*t, "no frame field kind=Data")) << *t;
    EXPECT_TRUE(has(*t, "TRACE net::http2::frame_read: trace frame frame=Data { stream_id: 5 }")) << *t;
    EXPECT_TRUE(has(*t, "INFO net::http2::frame_read: info frame frame=Ping { ack: true }")) << *t;
    EXPECT_TRUE(has(*t, "child target frame=Data {}")) << *t;
    EXPECT_TRUE(has(*t, "other debug frame=Data {}")) << *t;
  }
}

TEST(NoiseFilter, VariableSetEvenEmptyDropsNothing) {
  // "" is set but not a filter: info, and the saved level is not applied.
  Outputs empty = run_with("", "debug");
  EXPECT_FALSE(has(empty.stdout_text, "DEBUG"));
  EXPECT_TRUE(has(empty.stdout_text, "INFO net::http2::frame_read: info frame frame=Ping { ack: true }"));

  // A saved level of "error" would hide these debug lines, so their presence also shows that it
  // was ignored.
  Outputs debug = run_with("debug", "error");
  for (const std::string* t : {&debug.stdout_text, &debug.file_text}) {
    EXPECT_TRUE(has(*t, "frame=Data { stream_id: StreamId(1) }")) << *t;
    EXPECT_TRUE(has(*t, "frame=Ping { ack: false, payload: [0] }")) << *t;
    EXPECT_TRUE(has(*t, "frame=WindowUpdate { stream_id: 0 }")) << *t;
    EXPECT_TRUE(has(*t, "send frame=Data { stream_id: 3 }")) << *t;
    EXPECT_FALSE(has(*t, "TRACE")) << *t;
  }

  // The frame targets fall under `net::http2` and log at debug, while `kdist_core::cdn` stays at
  // info and loses its debug line.
  Outputs targeted = run_with("info,net::http2=debug", "error");
  EXPECT_TRUE(has(targeted.file_text, "frame=Ping { ack: false, payload: [0] }"));
  EXPECT_FALSE(has(targeted.file_text, "other debug"));
}

}  // namespace

/*
 * Checks how SteamVR's folders are found and how its OpenVR library is called, against a fake
 * SteamVR in a temporary environment. The path tests rewrite the path file and compare the folders
 * read from it. The OpenVR tests load a fake library that logs its calls as text, and compare the
 * log with the expected order: init, interface, one table call, shutdown, unload. A failed init or
 * a missing interface function ends that order early, yet the loaded library is still unloaded.
 * Scripted answers make table calls fail, and a manual clock drives the retries.
 */
#include <algorithm>
#include <filesystem>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/clock.hpp"
#include "steamvr/openvr.hpp"
#include "steamvr/paths.hpp"
#include "test-support/fake_steamvr.hpp"
#include "test-support/helper_program.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace vr = orvane::steamvr;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SteamVrPaths, PathFileTable) {
  test_support::TempEnv env;
  test_support::FakeSteamVr steamvr(env);
  // Has the right subfolder but no library in it, so a runtime entry cannot be accepted just
  // because its folders exist.
  const auto empty_runtime = env.root() / "no-library";
  stdfs::create_directories(empty_runtime / "bin/linux64");
  // The search has to pass over a folder without the library and a number before it reaches the
  // usable third entry. The config list likewise starts with a null.
  const std::string runtimes =
      R"("runtime":[")" + empty_runtime.string() + R"(",7,")" + steamvr.runtime().string() + R"("])";
  const std::string config = R"("config":[null,")" + steamvr.config().string() + R"("])";
  const vr::SteamVrPaths found{steamvr.runtime(), steamvr.config()};

  struct Case {
    std::string name, bytes;
    std::optional<vr::SteamVrPaths> paths;
  };
  const Case cases[] = {
      {"second runtime holds the library", "{" + runtimes + "," + config + "}", found},
      {"byte-order mark", "\xEF\xBB\xBF{" + runtimes + "," + config + "}", found},
      {"runtime as a string", R"({"runtime":")" + steamvr.runtime().string() + R"(",)" + config + "}", std::nullopt},
      {"empty config", "{" + runtimes + R"(,"config":[]})", std::nullopt},
      {"not JSON", "{" + runtimes, std::nullopt},
  };
  for (const auto& c : cases) {
    steamvr.write_path_file(c.bytes);
    EXPECT_EQ(vr::steamvr_paths(), c.paths) << c.name;
  }
  // The last case left broken JSON behind, so a good file is needed before single keys are read.
  steamvr.write_path_file("{" + runtimes + "," + config + "}");
  // The null in the list is dropped rather than making the whole key fail.
  EXPECT_THAT(vr::openvr_paths("config").value(), ElementsAre(steamvr.config()));
  EXPECT_FALSE(vr::openvr_paths("missing"));
  stdfs::remove(steamvr.path_file());
  EXPECT_FALSE(vr::steamvr_paths());
  EXPECT_FALSE(vr::openvr_paths("runtime"));
  // The path file is gone by now, so the library path comes from the given folders alone.
  EXPECT_EQ(vr::library_path(found), steamvr.library());
}

TEST(SteamVrPaths, ServerRunningFromTheRuntime) {
  test_support::TempEnv env;
  test_support::FakeSteamVr steamvr(env);
  const auto paths = vr::steamvr_paths().value();
  EXPECT_FALSE(vr::steamvr_running(paths));
  {
    // The same program name outside the runtime folder does not count as this SteamVR running.
    test_support::RunningCopy elsewhere(env.root() / "other/bin/linux64/vrserver");
    EXPECT_FALSE(vr::steamvr_running(paths));
  }
  for (const char* name : {"vrserver", "VRServer"}) {
    test_support::RunningCopy server(steamvr.runtime() / "bin/linux64" / name);
    EXPECT_TRUE(vr::steamvr_running(paths)) << name;
  }
}

TEST(OpenVr, RequestSequences) {
  test_support::TempEnv env;
  test_support::FakeSteamVr steamvr(env);
  const auto manifest = env.root() / "steamvr" / "tolmek.vrmanifest";
  struct Case {
    std::string name;
    std::function<vr::Outcome()> request;
    std::string table_call;
  };
  // In the expected log line, the number after "call" is the entry of the function table, followed
  // by the arguments passed to it.
  const Case cases[] = {
      {"add", [&] { return vr::openvr_add_manifest(steamvr.library(), manifest); },
       "call 0 " + manifest.string() + " 0"},
      {"remove", [&] { return vr::openvr_remove_manifest(steamvr.library(), manifest); },
       "call 1 " + manifest.string()},
      {"identify", [&] { return vr::openvr_identify(steamvr.library(), 4242, vr::app_key); },
       "call 11 4242 com.orvane.tolmek"},
      {"clear", [&] { return vr::openvr_clear_scene(steamvr.library(), vr::app_key); }, "call 25 com.orvane.tolmek"},
  };
  for (const auto& c : cases) {
    steamvr.clear_calls();
    EXPECT_TRUE(c.request()) << c.name;
    EXPECT_THAT(steamvr.calls(),
                ElementsAre("init 3", "interface FnTable:IVRApplications_007", c.table_call, "shutdown", "unload"))
        << c.name;
  }

  steamvr.clear_calls();
  steamvr.set_answers(1, {306});
  EXPECT_EQ(vr::openvr_remove_manifest(steamvr.library(), manifest).error(), "EVRApplicationError 306");
  // A refused table call still goes through shutdown and unload, so all five lines are logged.
  EXPECT_EQ(steamvr.calls().size(), 5u);

  steamvr.clear_calls();
  steamvr.set_init_error(108);
  EXPECT_EQ(vr::openvr_add_manifest(steamvr.library(), manifest).error(), "VR_Init failed (EVRInitError 108)");
  // No shutdown follows an init that failed, but the library is still unloaded.
  EXPECT_THAT(steamvr.calls(), ElementsAre("init 3", "unload"));
}

TEST(OpenVr, FailuresBeforeAnyCall) {
  test_support::TempEnv env;
  test_support::FakeSteamVr steamvr(env);
  // The explicit length keeps the zero byte: 4 characters, the zero, then 12 more make 17. As a C
  // string the path would stop at /x/a, so it is refused before the library logs anything.
  const std::string with_nul("/x/a\0b.vrmanifest", 17);
  EXPECT_FALSE(vr::openvr_add_manifest(steamvr.library(), stdfs::path(with_nul)));
  EXPECT_THAT(steamvr.calls(), IsEmpty());

  const auto missing = env.root() / "nowhere/libopenvr_api.so";
  const auto load = vr::openvr_identify(missing, 1, vr::app_key);
  EXPECT_TRUE(load.error().starts_with("load " + missing.string() + ": ")) << load.error();

  steamvr.use_library_without_interface();
  EXPECT_EQ(vr::openvr_identify(steamvr.library(), 1, vr::app_key).error(),
            "openvr_api.dll has no VR_GetGenericInterface");
  EXPECT_THAT(steamvr.calls(), ElementsAre("unload"));
}

TEST(OpenVr, ClearSceneWaitsOnTheClock) {
  test_support::TempEnv env;
  test_support::FakeSteamVr steamvr(env);
  runtime::ManualClock clock;
  // Each pause moves the manual clock by the time asked for, so the full wait passes without real
  // sleeping.
  const vr::Pause pause(clock, [&](vr::Pause::duration d) { clock.advance(d); });
  const auto start = clock.now();

  // A single scripted answer is repeated for every call, so this error never clears.
  steamvr.set_answers(25, {112});
  EXPECT_EQ(vr::openvr_clear_scene(steamvr.library(), vr::app_key, pause).error(), "EVRApplicationError 112");
  const auto log = steamvr.calls();
  const auto calls = std::count(log.begin(), log.end(), "call 25 com.orvane.tolmek");
  // 60 calls over 15 seconds is about one every 250 ms; the range leaves room for the calls at
  // either end.
  EXPECT_GE(calls, 60);
  EXPECT_LE(calls, 62);
  EXPECT_GE(clock.now() - start, std::chrono::seconds(15));

  steamvr.clear_calls();
  // The first call gets 116 and the next gets 0, so success here means that 116 was retried.
  steamvr.set_answers(25, {116, 0});
  EXPECT_TRUE(vr::openvr_clear_scene(steamvr.library(), vr::app_key, pause));
  steamvr.set_answers(25, {7});
  EXPECT_EQ(vr::openvr_clear_scene(steamvr.library(), vr::app_key, pause).error(), "EVRApplicationError 7");
}

}  // namespace

/*
 * Checks how an installed Accelerator is found and measured: its configuration, the service
 * manager's texts, the search for its folders, the output of a child process, and disk usage with
 * its eviction floor. Parsers are fed literal texts, while the other tests lay out small files in
 * a temporary folder. Detection runs against a scripted service control and a redirected
 * ProgramData, so no installed service is needed. Its data folder comes from a hint, the service
 * command or the default data root, tried in that order.
 */
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kpm-core/accelerator/config.hpp"
#include "kpm-core/accelerator/detect.hpp"
#include "kpm-core/accelerator/storage.hpp"
#include "test-support/temp_env.hpp"
#include <platform/service_control.hpp>

namespace {

namespace stdfs = std::filesystem;
namespace acc = kpm_core::accelerator;
using testing::ElementsAre;

// Creates the parent folders first, because opening a stream doesn't. Binary mode keeps the bytes
// as given, and the temporary stream is closed when the statement ends, so the file is complete on
// return.
void write(const stdfs::path& p, std::string_view text) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

acc::Config config(std::string_view json) { return acc::Config::parse(json).value(); }

TEST(AcceleratorConfig, LoadForms) {
  test_support::TempDir dir;
  // A missing file is a successful load with nothing in it, not an error.
  EXPECT_FALSE(acc::Config::load(dir.path()).value());

  write(dir / "unity-accelerator.cfg", "[1]");
  EXPECT_EQ(acc::Config::load(dir.path()).error().message(), "unity-accelerator.cfg: not a JSON object");
  write(dir / "unity-accelerator.cfg", "{\"a\":");
  auto broken = acc::Config::load(dir.path());
  ASSERT_FALSE(broken);
  // Just the file name in front is checked, since the rest is the JSON parser's own wording.
  EXPECT_TRUE(broken.error().message().starts_with("unity-accelerator.cfg: ")) << broken.error().message();

  write(dir / "unity-accelerator.cfg", "\xEF\xBB\xBF{\"ProtobufPort\":10090}");
  EXPECT_EQ(acc::Config::load(dir.path()).value()->protobuf_port(), 10090);

  // A folder in the file's place makes the read fail. That is an I/O error starting with the full
  // path, where the content errors above start with the bare file name.
  stdfs::remove(dir / "unity-accelerator.cfg");
  stdfs::create_directory(dir / "unity-accelerator.cfg");
  auto unreadable = acc::Config::load(dir.path());
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind(), kpm_core::errors::Error::Kind::Io);
  EXPECT_TRUE(unreadable.error().message().starts_with((dir / "unity-accelerator.cfg").string() + ": "));
}

// Key names match in any case. A port that is 0, out of range or no number is passed over for the
// last used port, and then for the default: 0 with a last used 10081 gives 10081, while 70000
// alone gives 10080.
TEST(AcceleratorConfig, SettingsLookup) {
  struct Case {
    std::string_view json;
    std::uint16_t protobuf, http;
    std::uint64_t min_bytes, min_percent;
  };
  // Numbers and numeric strings follow different rules. A JSON number is cut and clamped: 8081.9
  // gives 8081, -5 gives 0 and 1e30 the largest 64-bit value. A string must fit as written, so
  // "-1" and "18446744073709551616" (two to the 64th) leave the default of 5.
  const Case cases[] = {
      {"{}", 10080, 80, 1073741824, 5},
      {R"({"protobufport":" +9000 "})", 9000, 80, 1073741824, 5},
      {R"({"ProtobufPort":0,"LastUsedProtobufPort":10081})", 10081, 80, 1073741824, 5},
      {R"({"ProtobufPort":70000})", 10080, 80, 1073741824, 5},
      {R"({"HttpPort":"abc","LastUsedHttpPort":8080})", 10080, 8080, 1073741824, 5},
      {R"({"HTTPPort":8081.9,"CacheMinFreeBytes":-5,"CacheMinFreePercent":"12"})", 10080, 8081, 0, 12},
      {R"({"CacheMinFreeBytes":1e30,"CacheMinFreePercent":"18446744073709551616"})", 10080, 80, UINT64_MAX, 5},
      {R"({"CacheMinFreeBytes":true,"CacheMinFreePercent":"-1"})", 10080, 80, 1073741824, 5},
  };
  for (const auto& c : cases) {
    const auto cfg = config(c.json);
    EXPECT_EQ(cfg.protobuf_port(), c.protobuf) << c.json;
    EXPECT_EQ(cfg.http_port(), c.http) << c.json;
    EXPECT_EQ(cfg.cache_min_free_bytes(), c.min_bytes) << c.json;
    EXPECT_EQ(cfg.cache_min_free_percent(), c.min_percent) << c.json;
  }
  // Of two spellings of one key only the first in byte order counts.
  EXPECT_FALSE(config(R"({"Port":"x","port":1})").get({"PORT"}));
}

TEST(AcceleratorService, QueryTexts) {
  // Quotes hold a path with blanks together, and backslashes are ordinary characters, not escapes.
  const auto cmd = acc::parse_service_command(
      R"("C:\Program Files\Unity\accelerator\unity-accelerator.exe" run --log "" --persist "D:\Accel Data")");
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->executable, R"(C:\Program Files\Unity\accelerator\unity-accelerator.exe)");
  EXPECT_EQ(cmd->persist_dir, R"(D:\Accel Data)");
  EXPECT_EQ(acc::parse_service_command("/opt/x --persist=/srv/data")->persist_dir, "/srv/data");
  // A flag without a value still gives a command, just without a data folder.
  EXPECT_FALSE(acc::parse_service_command("/opt/x --persist")->persist_dir);
  EXPECT_FALSE(acc::parse_service_command(" \t "));

  // The command starts after the first colon of the BINARY_PATH_NAME line; the colons of the drive
  // letters belong to the value.
  const auto qc = acc::service_binary_path(
      "[SC] QueryServiceConfig SUCCESS\r\n\r\nSERVICE_NAME: unity-accelerator\r\n"
      "        BINARY_PATH_NAME   : \"C:\\A B\\unity-accelerator.exe\" --persist C:\\Data\r\n");
  ASSERT_TRUE(qc);
  EXPECT_EQ(qc->executable, "C:\\A B\\unity-accelerator.exe");
  EXPECT_EQ(qc->persist_dir, "C:\\Data");
  EXPECT_FALSE(acc::service_binary_path("SERVICE_NAME: x\n"));
  EXPECT_FALSE(acc::service_binary_path("  BINARY_PATH_NAME  no colon\n"));

  // Paused counts as pending, and a state that isn't known or a text without a STATE line gives
  // Unknown.
  const std::pair<std::string_view, acc::ServiceState> states[] = {
      {"        STATE              : 4  RUNNING\r\n", acc::ServiceState::Running},
      {"  STATE : 1  STOPPED\n", acc::ServiceState::Stopped},
      {"  STATE : 2  START_PENDING\n", acc::ServiceState::Pending},
      {"  STATE : 7  PAUSED\n", acc::ServiceState::Pending},
      {"  STATE : 9  SOMETHING\n", acc::ServiceState::Unknown},
      {"TYPE : 10 WIN32\n", acc::ServiceState::Unknown},
  };
  for (const auto& [text, state] : states) EXPECT_EQ(acc::parse_service_state(text), state) << text;

  // The first line has the marker but no version behind it, so the search goes on to the next
  // line. The version ends at the first blank.
  EXPECT_EQ(acc::parse_version_banner("Unity Accelerator v\nUnity Accelerator v1.5.137+g4eddaf6a built today\n"),
            "1.5.137+g4eddaf6a");
  EXPECT_FALSE(acc::parse_version_banner("  Unity Accelerator v  \nunity accelerator v1.0\n"));
}

TEST(AcceleratorDetect, ServiceCommandNamesExecutableAndData) {
  test_support::TempEnv env;
  // Points the default data root into the temporary folder, so a real installation on this machine
  // can't influence the result.
  env.set("ProgramData", (env.root() / "ProgramData").string());
  const auto exe = env.root() / "Program Files/Unity/accelerator/unity-accelerator";
  const auto data = env.root() / "accel data";
  write(exe, "#!/bin/sh\n");
  stdfs::create_directories(data);

  platform::ScriptedServiceControl control;
  control.set_state("UnityAccelerator", platform::ServiceState::StartPending);
  control.set_exec_start("UnityAccelerator", "\"" + exe.string() + "\" run --persist \"" + data.string() + "\"");
  // This service is running but has no command to learn a path from, so the pending one with a
  // command must be chosen.
  control.set_state("unity-accelerator", platform::ServiceState::Running);  // a name without a command

  const auto found = acc::detect({}, control);
  EXPECT_EQ(found.executable, exe);
  EXPECT_EQ(found.install_dir, exe.parent_path());
  EXPECT_EQ(found.data_dir, data);
  ASSERT_TRUE(found.service);
  EXPECT_EQ(found.service->name, "UnityAccelerator");
  EXPECT_EQ(found.service->state, acc::ServiceState::Pending);

  // Hints win when they exist; a missing hinted folder leaves the next rule to decide.
  const auto hinted = env.root() / "hinted";
  write(hinted / "unity-accelerator", "");
  const auto with_hints = acc::detect({hinted, env.root() / "missing"}, control);
  EXPECT_EQ(with_hints.executable, hinted / "unity-accelerator");
  EXPECT_EQ(with_hints.data_dir, data);

  // Nothing installed: the data root still counts once its configuration exists.
  platform::ScriptedServiceControl none;
  EXPECT_FALSE(acc::detect({}, none).executable);
  EXPECT_FALSE(acc::detect({}, none).data_dir);
  // The folder counts because of this file: the same call found no data folder just before it was
  // written.
  write(acc::data_root() / "unity-accelerator.cfg", "{}");
  EXPECT_EQ(acc::detect({}, none).data_dir, env.root() / "ProgramData/Unity/accelerator");
  EXPECT_FALSE(acc::detect({}, none).service);
}

TEST(AcceleratorCapture, BothStreamsInOrderAndTimeOut) {
  test_support::TempDir dir;
  const auto script = dir / "both.sh";
  write(script, "#!/bin/sh\necho err-first >&2\nsleep 0.1\necho out-later\n");
  stdfs::permissions(script, stdfs::perms::owner_all);
  // The order is by stream, not by time: standard output comes first although the script wrote to
  // standard error earlier.
  EXPECT_EQ(acc::run_capture(script, {}, std::chrono::seconds(20)), "out-later\nerr-first\n");
  // A child that outlives its time limit gives no text at all, the same as a program that can't be
  // started.
  EXPECT_FALSE(acc::run_capture("/bin/sleep", {"30"}, std::chrono::milliseconds(200)));
  EXPECT_FALSE(acc::run_capture(dir / "missing", {}, std::chrono::seconds(1)));
  EXPECT_EQ(acc::installed_version(script), std::nullopt);
}

TEST(AcceleratorStorage, UsageOfAFixtureFolder) {
  test_support::TempDir dir;
  const auto data = dir / "data";
  write(data / "cachedb10/a", "12345");
  write(data / "cachedb10/sub/b", "1");
  write(data / "cachedb2/c", "12");
  write(data / "CacheDB.v2/e", "1234");
  write(data / "cache/d", "123");
  write(data / "cache/inner.log", "1234");
  write(data / "accelerator.log", "12");
  write(data / "accelerator.log.1", "123");
  write(data / "catalog.txt", "1");
  // Links are neither followed nor counted. Following this one would add the 6 bytes of cachedb10
  // a second time.
  stdfs::create_directory_symlink(data / "cachedb10", data / "cachedb");
  stdfs::create_symlink(data / "catalog.txt", data / "link.log");

  const auto u = acc::storage_usage(data);
  ASSERT_EQ(u.cache_dirs.size(), 3u);
  // The list is in byte order, so capitals come first and "cachedb10" comes before "cachedb2".
  EXPECT_EQ(u.cache_dirs[0], (acc::CacheDir{"CacheDB.v2", data / "CacheDB.v2", 4, 1}));
  EXPECT_EQ(u.cache_dirs[1], (acc::CacheDir{"cachedb10", data / "cachedb10", 6, 2}));
  EXPECT_EQ(u.cache_dirs[2], (acc::CacheDir{"cachedb2", data / "cachedb2", 2, 1}));
  EXPECT_EQ(u.cache_bytes, 12u);
  // Logs are counted at the top level: 2 + 3 bytes. The inner.log below cache falls under other
  // files, which makes 3 + 4 + 1 = 8.
  EXPECT_EQ(u.log_bytes, 5u);
  EXPECT_EQ(u.other_bytes, 8u);
  EXPECT_EQ(u.total_bytes, 25u);
  EXPECT_EQ(u.files, 9u);
  EXPECT_EQ(u.unreadable, 0u);
  EXPECT_THAT(acc::cache_dirs(data), ElementsAre(data / "CacheDB.v2", data / "cachedb10", data / "cachedb2"));

  // A folder that can't be read isn't an error; it shows as one unreadable item with all sums at
  // zero.
  EXPECT_EQ(acc::storage_usage(dir / "missing"), (acc::StorageUsage{0, 0, 0, 0, 0, {}, 1}));
  EXPECT_TRUE(acc::cache_dirs(dir / "missing").empty());
}

TEST(AcceleratorStorage, VolumeAndEvictionFloor) {
  test_support::TempDir dir;
  const auto mount = dir / "a b";
  stdfs::create_directories(mount / "data");
  // The mount must be a whole-folder prefix and the deepest one wins. "a" is a prefix of "a
  // b/data" as text but not as a folder, and "/" also fits but is shorter.
  const auto v = acc::volume_of(mount / "data", {"/", mount, dir / "a"});
  ASSERT_TRUE(v);
  EXPECT_EQ(v->mount, mount.string());
  EXPECT_GT(v->total_bytes, 0u);
  EXPECT_EQ(acc::volume_of(mount / "data", {mount, dir.path() / "a b/", "/"})->mount, (dir.path() / "a b/").string());
  EXPECT_FALSE(acc::volume_of("/x", {"/y"}));
  EXPECT_TRUE(acc::volume_of(mount));  // the system's own mount table

  const std::uint64_t gb = 1000000000;
  // The larger of the two floors applies: 5 percent of 100 GB is 5 GB, more than the fixed
  // 1073741824 bytes.
  EXPECT_EQ(acc::min_free_bytes(1073741824, 5, 100 * gb), 5 * gb);
  // A percentage above 100 is held at 100, so the floor can't exceed the volume.
  EXPECT_EQ(acc::min_free_bytes(0, 250, 100 * gb), 100 * gb);
  // The product of size and percentage stops at the 64-bit maximum before the division by 100,
  // instead of wrapping around to an arbitrary floor.
  EXPECT_EQ(acc::min_free_bytes(0, 100, UINT64_MAX - 1), UINT64_MAX / 100);
}

}  // namespace

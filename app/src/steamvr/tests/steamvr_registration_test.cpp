/*
 * Runs SteamVR registration from start to finish against a fake SteamVR. Adding writes a manifest
 * and an image and lists the manifest in appconfig.json; removing takes the entry out and deletes
 * both files. With no server running, the JSON file is edited without touching the OpenVR library;
 * with one running, the request goes through that library, as the fake's call log shows. Within a
 * test the steps share files and captured logs, so later steps rely on the state that earlier ones
 * left.
 */
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/capture.hpp"
#include "platform/read_file.hpp"
#include "records/records.hpp"
#include "steamvr/parts.hpp"
#include "steamvr/registration.hpp"
#include "steamvr/shortcut/artwork.hpp"
#include "steamvr/shortcut/library.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/fake_steamvr.hpp"
#include "test-support/helper_program.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace vr = orvane::steamvr;
using ::testing::ElementsAre;

void put_file(const stdfs::path& p, std::string_view bytes) {
  stdfs::create_directories(p.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // next read sees all the bytes.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read(const stdfs::path& p) { return platform::read_file(p).value(); }

// The manifest as SteamVR reads it, with the image path of this run.
std::string golden_manifest() {
  std::string text = read(test_support::source_dir() / "app/src/steamvr/tests/golden/tolmek.vrmanifest");
  const std::string mark = "@IMAGE_PATH@";
  // If the mark were not in the golden file, find would return npos and replace would throw, so a
  // stale golden file cannot pass unnoticed.
  text.replace(text.find(mark), mark.size(), vr::image_path().string());
  return text;
}

// Members are built in the order they are declared: the fake needs env, and appconfig needs the
// fake's config folder, so keep that order.
struct RegistrationFixture : ::testing::Test {
  test_support::TempEnv env;
  test_support::FakeSteamVr steamvr{env};
  logging::LogCapture logs;
  stdfs::path appconfig = steamvr.config() / "appconfig.json";
  vr::SteamVrParts parts;

  std::vector<std::string> manifest_paths() {
    auto doc = records::parse(read(appconfig)).value();
    std::vector<std::string> out;
    // Entries that are not strings show up as "#", which lets a test check that they kept their
    // place.
    for (const auto& e : doc.find("manifest_paths")->as_array()) out.push_back(e.is_string() ? e.as_string() : "#");
    return out;
  }
};

TEST_F(RegistrationFixture, FirstAddThenNothingToDo) {
  // The number, the other game's path and the unrelated key must all survive both adding and
  // removing.
  put_file(appconfig, R"({"other":{"kept":true},"manifest_paths":[5,"/games/other/app.vrmanifest"]})");
  EXPECT_TRUE(vr::register_with_steamvr(parts, true));

  EXPECT_EQ(read(vr::manifest_path()), golden_manifest());
  EXPECT_EQ(read(vr::image_path()), vr::shortcut::wide_image());
  EXPECT_THAT(manifest_paths(), ElementsAre("#", "/games/other/app.vrmanifest", vr::manifest_path().string()));
  auto doc = records::parse(read(appconfig)).value();
  EXPECT_EQ(doc.find("other")->find("kept")->as_bool(), true);
  EXPECT_EQ(read(appconfig).back(), '}');  // no final line break
  const auto added = logs.find("steamvr: added Tolmek to the library");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].field("running"), "false");
  EXPECT_TRUE(steamvr.calls().empty());

  // Equal write times before and after the second call show that neither file was written again.
  const auto times = std::pair(stdfs::last_write_time(vr::manifest_path()), stdfs::last_write_time(appconfig));
  EXPECT_TRUE(vr::register_with_steamvr(parts, true));
  EXPECT_EQ(std::pair(stdfs::last_write_time(vr::manifest_path()), stdfs::last_write_time(appconfig)), times);
  EXPECT_EQ(logs.find("steamvr: already in the library").size(), 1u);
  // Captured logs add up over the test, so a count still at one means the second call logged no
  // new addition.
  EXPECT_EQ(logs.find("steamvr: added Tolmek to the library").size(), 1u);

  // Removing takes the path out, keeps the rest, and deletes both files.
  EXPECT_TRUE(vr::register_with_steamvr(parts, false));
  EXPECT_THAT(manifest_paths(), ElementsAre("#", "/games/other/app.vrmanifest"));
  EXPECT_FALSE(stdfs::exists(vr::manifest_path()));
  EXPECT_FALSE(stdfs::exists(vr::image_path()));
  EXPECT_EQ(logs.find("steamvr: removed Tolmek from the library").size(), 1u);
  EXPECT_TRUE(logs.find("steamvr: could not delete").empty());
}

TEST_F(RegistrationFixture, AForeignAppConfigIsLeftAlone) {
  // The second text is valid JSON, but its top level is an array, so there is no object to hold
  // the path list.
  for (std::string_view foreign : {"not json at all", R"(["an","array"])"}) {
    put_file(appconfig, foreign);
    // The call reports success even though nothing was added; the failure shows only in the log.
    EXPECT_TRUE(vr::register_with_steamvr(parts, true));
    EXPECT_EQ(read(appconfig), foreign);
  }
  EXPECT_EQ(logs.find("steamvr: could not add Tolmek to the library").size(), 2u);

  stdfs::remove(appconfig);
  // A missing file, unlike an unreadable one, is created with just the path list.
  ASSERT_TRUE(vr::edit_manifest_paths(steamvr.config(), vr::manifest_path(), true));
  EXPECT_EQ(read(appconfig), "{\n  \"manifest_paths\": [\n    \"" + vr::manifest_path().string() + "\"\n  ]\n}");
  // A doubled slash and a "." step make no difference when paths are compared, but letter case
  // does.
  EXPECT_TRUE(vr::same_manifest_path(vr::manifest_path().parent_path().string() + "//./tolmek.vrmanifest",
                                     vr::manifest_path()));
  EXPECT_FALSE(
      vr::same_manifest_path(vr::manifest_path().parent_path().string() + "/TOLMEK.vrmanifest", vr::manifest_path()));
}

TEST_F(RegistrationFixture, ARunningSteamVrHearsThroughOpenVr) {
  put_file(appconfig, "{}");
  EXPECT_TRUE(vr::register_with_steamvr(parts, true));
  test_support::RunningCopy server(steamvr.runtime() / "bin/linux64/vrserver");
  steamvr.clear_calls();

  // Without the image the registration is no longer complete, so the next call does the work again
  // instead of stopping at "already in the library".
  stdfs::remove(vr::image_path());
  EXPECT_TRUE(vr::register_with_steamvr(parts, true));
  EXPECT_EQ(read(vr::image_path()), vr::shortcut::wide_image());
  EXPECT_THAT(steamvr.calls(), ElementsAre("init 3", "interface FnTable:IVRApplications_007",
                                           "call 0 " + vr::manifest_path().string() + " 0", "shutdown", "unload"));
  // The first addition, made before the server started, logged "false", so only the latest entry
  // is checked.
  EXPECT_EQ(logs.find("steamvr: added Tolmek to the library").back().field("running"), "true");

  steamvr.clear_calls();
  EXPECT_TRUE(vr::register_with_steamvr(parts, false));
  EXPECT_THAT(steamvr.calls(), ElementsAre("init 3", "interface FnTable:IVRApplications_007",
                                           "call 1 " + vr::manifest_path().string(), "shutdown", "unload"));
  EXPECT_FALSE(stdfs::exists(vr::manifest_path()));
  EXPECT_FALSE(stdfs::exists(vr::image_path()));
}

}  // namespace

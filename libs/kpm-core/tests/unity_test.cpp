/*
 * Builds fake Unity installs and Hub settings in temporary folders and checks what the discovery
 * code makes of them. The editor tests write Hub JSON files and editor programs, then read the
 * merged list through hub_editors with explicit roots or installed_editors with roots taken from
 * the environment. The module tests pair engine folders with a modules.json record, and the
 * template tests turn manifests into build targets. Files must be in place before each lookup, and
 * the environment must be set before any call that takes no path.
 */
#include "kpm-core/unity.hpp"

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kpm-core/manifest.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace unity = kpm_core::unity;
using testing::ElementsAre;
using testing::IsEmpty;

// Parent folders are created first because an ofstream does not make them. Opening truncates, so a
// second write to the same path replaces the old text, and binary mode keeps the bytes as given.
void write(const stdfs::path& p, std::string_view text) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// An editor folder <root>/<version> holding Editor/Unity.
stdfs::path make_editor(const stdfs::path& root, std::string_view version) {
  const auto program = root / version / "Editor" / "Unity";
  // No execute bit is set, so the editors found below are recognised without being runnable.
  write(program, "#!/bin/sh\n");
  return program;
}

std::vector<std::string> versions(const std::vector<unity::InstalledEditor>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& e : list) out.push_back(e.version);
  return out;
}

TEST(UnityEditors, HubSourcesWinInOrderAndFallBackToTheScan) {
  test_support::TempEnv env;
  const auto hub = env.root() / "AppData" / "UnityHub";
  const auto root = env.home() / "Unity/Hub/Editor";
  const auto elsewhere = env.root() / "elsewhere";
  // hub_editors gets its folder as an argument; this variable serves installed_editors and
  // hub_logs_dir further down, which must arrive at the same folder.
  env.set("APPDATA", (env.root() / "AppData").string());

  const auto hub_path = make_editor(elsewhere, "6000.0.1f1");  // also under the root, at another path
  make_editor(root, "6000.0.1f1");
  const auto scanned_2022 = make_editor(root, "2022.3.22f1");  // the Hub's location for it is gone
  const auto unnamed = make_editor(elsewhere, "2021.3.5f1");
  // This editor's folder is called Unity and its Hub entry gives no version, so no version can be
  // taken from either place and it must not appear in the list.
  make_editor(elsewhere, "Unity");
  const auto v1 = make_editor(elsewhere, "6000.0");
  const auto odd = make_editor(elsewhere, "custom-build");
  const auto secondary = env.root() / "secondary";
  const auto from_secondary = make_editor(secondary, "2020.1.1f1");

  // The entries cover a plain location, a stale one, two without a version, and one whose location
  // is a bare string instead of an array. The first entry without a version gets 2021.3.5f1 from
  // its folder name.
  write(hub / "editors-v2.json", R"({"data":[
    {"version":"6000.0.1f1","location":[")" +
                                     hub_path.string() + R"("]},
    {"version":"2022.3.22f1","location":[")" +
                                     (env.root() / "gone/2022.3.22f1/Editor/Unity").string() + R"("]},
    {"location":[")" + unnamed.string() +
                                     R"("]},
    {"location":[")" + (elsewhere / "Unity/Editor/Unity").string() +
                                     R"("]},
    {"version":"6000.0","location":")" +
                                     v1.string() + R"("}]})");
  // 6000.0 repeats an entry of editors-v2.json and must be listed once. The number 7 in the second
  // location array is skipped without losing the path beside it, and the key "my build" is used as
  // the version although the folder is custom-build.
  write(hub / "editors.json", R"({"6000.0":{"location":[")" + v1.string() + R"("]},
    "my build":{"location":[")" + odd.string() +
                                  R"(",7]}})");
  // The whole document is one JSON string naming a further folder to scan for editors.
  write(hub / "secondaryInstallPath.json", "\"" + secondary.string() + "\"");

  const auto list = unity::hub_editors(hub, {root});
  // The expected order is newest first, whichever source an editor came from, with the name that
  // is no Unity version at the end.
  EXPECT_THAT(versions(list),
              ElementsAre("6000.0.1f1", "6000.0", "2022.3.22f1", "2021.3.5f1", "2020.1.1f1", "my build"));
  // Two folders hold this version; the location recorded by the Hub beats the copy under the
  // scanned root.
  EXPECT_EQ(unity::find_editor(list, "6000.0.1f1")->path, hub_path);
  EXPECT_EQ(unity::find_editor(list, "2022.3.22f1")->path, scanned_2022);
  EXPECT_EQ(unity::find_editor(list, "2020.1.1f1")->path, from_secondary);
  // Lookup needs the full version: 6000.0.1 does not match 6000.0.1f1.
  EXPECT_FALSE(unity::find_editor(list, "6000.0.1"));
  EXPECT_EQ(unity::editor_dir(list.front()), elsewhere / "6000.0.1f1");

  // installed_editors reads the same Hub folder and the default roots.
  make_editor(root, "2019.4.40f1");
  // The added editor sorts after 2020.1.1f1 but still before "my build".
  EXPECT_THAT(versions(unity::installed_editors()), ElementsAre("6000.0.1f1", "6000.0", "2022.3.22f1", "2021.3.5f1",
                                                                "2020.1.1f1", "2019.4.40f1", "my build"));
  EXPECT_EQ(unity::hub_logs_dir(), hub);
}

TEST(UnityEditors, WithoutAppDataTheConfigFolderHoldsTheHub) {
  test_support::TempEnv env;
  // An empty APPDATA counts as unset, so the Hub folder falls back to the one under the home
  // folder.
  env.set("APPDATA", "");
  env.set("ProgramFiles", std::nullopt);
  EXPECT_EQ(unity::hub_dir(), env.home() / ".config/UnityHub");
  EXPECT_THAT(unity::default_roots(), ElementsAre(env.home() / "Unity/Hub/Editor"));
  // An empty secondary path must add no editors.
  write(env.home() / ".config/UnityHub/secondaryInstallPath.json", "\"\"");
  write(env.home() / ".config/UnityHub/editors-v2.json", "\xEF\xBB\xBF{\"data\":[]}");  // unparsable here
  EXPECT_THAT(unity::installed_editors(), IsEmpty());
}

TEST(UnityEditors, AppBundlesAndInstalledBinaryMetadata) {
  test_support::TempDir dir;
  const auto app = dir / "2023.1.0b3" / "Unity.app";
  stdfs::create_directories(app);
  // Here the path is the object's key and its value is empty, so the version has to come from the
  // folder that holds Unity.app.
  write(dir / "hub/installedEditorBinaryMetadata.json", R"({")" + app.string() + R"(":{}})");
  const auto list = unity::hub_editors(dir / "hub", {});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].version, "2023.1.0b3");
  EXPECT_EQ(unity::editor_dir(list[0]), dir / "2023.1.0b3");
  // A bare program name has no folder above it, so there is no editor folder to return.
  EXPECT_FALSE(unity::editor_dir({"x", "Unity"}));
}

TEST(UnityModules, SupportFoldersAndModulesJson) {
  test_support::TempDir dir;
  const auto editor = dir / "2022.3.22f1";
  const auto engines = editor / "Editor/Data/PlaybackEngines";
  // Odd casing checks that folder names match regardless of case. A development variation is
  // enough for windows-il2cpp, as a nondevelopment one is for linux-mono.
  stdfs::create_directories(engines / "windowsSTANDALONEsupport/VARIATIONS/win64_player_development_il2cpp");
  stdfs::create_directories(engines / "LinuxStandaloneSupport/Variations/linux64_player_nondevelopment_mono");
  write(engines / "MacStandaloneSupport/Variations/macos_x64_player_il2cpp", "a file, not a folder");
  // The leading byte order mark is accepted in this file. Only a literal true selects a module, so
  // "yes" does not, and mac-il2cpp stays out despite its true because the PlaybackEngines folder
  // exists and has no such variation folder.
  write(editor / "modules.json",
        "\xEF\xBB\xBF"
        R"([{"id":"android","selected":true},{"id":"ios","selected":"yes"},
      {"id":"mac-il2cpp","selected":true},{"selected":true},{"id":"webgl","selected":false}])");

  EXPECT_THAT(unity::installed_modules(editor, {"windows-il2cpp", "windows-mono", "linux-mono", "linux-il2cpp",
                                                "mac-il2cpp", "android", "ios", "webgl"}),
              ElementsAre("windows-il2cpp", "linux-mono", "android"));

  // Without a PlaybackEngines folder the record alone decides; an object records nothing.
  const auto bare = dir / "bare";
  write(bare / "modules.json", R"([{"id":"windows-mono","selected":true}])");
  EXPECT_THAT(unity::installed_modules(bare, {"windows-mono", "windows-il2cpp"}), ElementsAre("windows-mono"));
  write(bare / "modules.json", R"({"id":"windows-mono","selected":true})");
  EXPECT_THAT(unity::installed_modules(bare, {"windows-mono"}), IsEmpty());
}

TEST(UnityTemplates, TargetsAndHostAdjustment) {
  auto manifest_with = [](std::string_view json) { return kpm_core::manifest::parse_package_json(json).value(); };
  const auto listed =
      manifest_with(R"({"name":"t","version":"1.0.0","unityModules":["mac-il2cpp","windows-il2cpp","mac-mono"]})");
  const auto empty = manifest_with(R"({"name":"t","version":"1.0.0","unityModules":[]})");
  const auto mixed = manifest_with(R"({"name":"t","version":"1.0.0","unityModules":["mac-mono",1]})");
  const auto none = manifest_with(R"({"name":"t","version":"1.0.0"})");

  // mac-il2cpp becomes mac-mono, which then coincides with the third entry; the result is kept
  // once, at the first position.
  EXPECT_THAT(unity::host_platform(unity::template_targets("x", &listed)), ElementsAre("mac-mono", "windows-il2cpp"));
  // An explicit empty list is respected and does not bring in the defaults for this template name.
  EXPECT_THAT(unity::template_targets("com.tolmek.template.world", &empty), IsEmpty());
  // One non-string element invalidates the whole list, so the defaults chosen by the template name
  // apply.
  EXPECT_THAT(unity::template_targets("com.tolmek.template.world", &mixed),
              ElementsAre("windows-il2cpp", "mac-mono", "linux-il2cpp"));
  EXPECT_THAT(unity::template_targets("com.tolmek.template.avatar", nullptr),
              ElementsAre("windows-il2cpp", "mac-mono", "linux-il2cpp"));
  EXPECT_THAT(unity::template_targets("com.other.template", &none), IsEmpty());
  // With macos as the host the roles swap: mac-il2cpp stays, and the two windows-il2cpp entries
  // become one windows-mono.
  EXPECT_THAT(unity::build_target_modules("macos", {"mac-il2cpp", "windows-il2cpp", "windows-il2cpp"}),
              ElementsAre("mac-il2cpp", "windows-mono"));
  EXPECT_EQ(unity::hub_install_link("2022.3.22f1", "R"), "unityhub://2022.3.22f1/R");
}

}  // namespace

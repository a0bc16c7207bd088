/*
 * These tests pack a stored template as a package archive ready for publishing. The job follows
 * the template's bases to a package, merges the chain into a project and zips the result into the
 * output folder with a newly written package.json. The fixture passes the same version, author and
 * license each time, so what differs between runs comes from the offered package and the stored
 * definitions. Archives are named by id and version, so packing one template again writes to the
 * same file.
 */
#include "kpm-core/template_publish.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kpm-core/archive.hpp"
#include "template_jobs.hpp"
#include "test-support/files.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace templates = kpm_core::templates;
using kpm_core::archive::PackedArchive;
using kpm_core::errors::Error;
using template_jobs::project_files;
using template_jobs::template_zip;
using testing::HasSubstr;

class PackForPublish : public template_jobs::TemplateJobs {
 protected:
  // Made up front because listing a folder that does not exist throws, and a refused job may write
  // nothing at all.
  PackForPublish() { stdfs::create_directories(out()); }
  std::expected<PackedArchive, Error> pack(const stdfs::path& folder) {
    // The values 1.0.0, Ada and MIT come back as `version`, `author` and `license` in
    // package.json.
    return rt.block_on(templates::pack_for_publish(context, folder, out(), {"1.0.0", "Ada", "MIT"}));
  }
  stdfs::path out() const { return dir / "out"; }
  std::vector<std::string> out_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(out())) names.push_back(entry.path().filename());
    return names;
  }
};

TEST_F(PackForPublish, PackageJsonOfATemplateWithoutNames) {
  // An unapproved base package does not stop the job; the local base is
  // looked up beside the template.
  offer("com.example.tpl", "1.0.0",
        template_zip("com.example.tpl", "1.0.0", R"({"kpmType":"template"})", project_files("6000.5.9f1")),
        R"({"publisher":{"id":"pub-2","handle":"bo","verified":false}})");
  store("com.example.mid", "com.example.tpl", R"("kpmDependencies":{"com.example.a":"^1.0.0"})");
  const stdfs::path folder = store("com.example.mine", "com.example.mid");

  auto packed = pack(folder);
  ASSERT_TRUE(packed) << packed.error().message();
  EXPECT_EQ(packed->path, out() / "com.example.mine_1.0.0.zip");
  // The members are written in name order. The template has no names, so its id stands in for
  // `displayName` and in `description`. No template in the chain names a Unity version, so 6000.5
  // is cut from the project's 6000.5.9f1.
  EXPECT_EQ(packed->package_json,
            "{\n"
            "  \"author\": {\n"
            "    \"name\": \"Ada\"\n"
            "  },\n"
            "  \"description\": \"Project template com.example.mine\",\n"
            "  \"displayName\": \"com.example.mine\",\n"
            "  \"kpmType\": \"template\",\n"
            "  \"license\": \"MIT\",\n"
            "  \"name\": \"com.example.mine\",\n"
            "  \"type\": \"template\",\n"
            "  \"unity\": \"6000.5\",\n"
            "  \"version\": \"1.0.0\"\n"
            "}\n");
  // Only the middle template asks for com.example.a, so finding it here shows that the chain was
  // merged before packing. The call can fail or find no entry, so both levels are checked before
  // the text is read.
  auto manifest = kpm_core::archive::read_entry_text(packed->path, "Packages/kpm-manifest.json");
  ASSERT_TRUE(manifest && *manifest);
  EXPECT_THAT(**manifest, HasSubstr("com.example.a"));
  auto scene = kpm_core::archive::read_entry_text(packed->path, "Assets/Scene.unity");
  ASSERT_TRUE(scene && *scene);
  EXPECT_EQ(**scene, "scene");
}

TEST_F(PackForPublish, UnityToRecord) {
  struct Case {
    std::string definition;      // more members of the definition
    std::string editor_version;  // in the laid-down project; empty for no file
    std::string expected;        // the recorded `unity`, or the error
  };
  // The definition's `unity` wins over the editor version of the project. Without it, 2021.3.5f1
  // is shortened to 2021.3, and with neither the job fails.
  const Case cases[] = {
      {R"("unity":"2022.3")", "6000.5.9f1", R"("unity": "2022.3")"},
      {R"("displayName":"Mine","description":"Mine, fully")", "2021.3.5f1", R"("unity": "2021.3")"},
      {"", "", "com.example.mine: no Unity version to record"},
  };
  for (const auto& c : cases) {
    offer("com.example.tpl", "1.0.0",
          template_zip("com.example.tpl", "1.0.0", R"({"kpmType":"template"})", project_files(c.editor_version)));
    const stdfs::path folder = store("com.example.mine", "com.example.tpl", c.definition);
    auto packed = pack(folder);
    // `expected` also selects the branch: a text that starts with the quoted member name means
    // success, anything else is the whole error message.
    if (c.expected.starts_with("\"unity\"")) {
      ASSERT_TRUE(packed) << packed.error().message();
      EXPECT_THAT(packed->package_json, HasSubstr(c.expected));
    } else {
      ASSERT_FALSE(packed);
      EXPECT_EQ(packed.error().message(), c.expected);
    }
  }
  // Each case packs to this path and the last one fails, so the archive read here is the second
  // case's, the only one with a display name and description.
  auto named = kpm_core::archive::read_entry_text(out() / "com.example.mine_1.0.0.zip", "package.json");
  ASSERT_TRUE(named && *named);
  EXPECT_THAT(**named, HasSubstr(R"("displayName": "Mine")"));
  EXPECT_THAT(**named, HasSubstr(R"("description": "Mine, fully")"));
}

TEST_F(PackForPublish, QueuedUnityPackagesAreRefused) {
  offer("com.example.tpl", "1.0.0", template_zip("com.example.tpl", "1.0.0"));
  const stdfs::path folder = store("com.example.mine", "com.example.tpl", R"("unityPackages":["Art.unitypackage"])");
  // The queued file exists, so the refusal is about queuing it and not about a missing file.
  test_support::write_file(folder / "Art.unitypackage", "art");
  auto packed = pack(folder);
  ASSERT_FALSE(packed);
  EXPECT_EQ(packed.error().message(),
            "com.example.mine queues .unitypackage files, which a package archive may not contain; publish it as a "
            "definition file instead");
  // The refusal comes before anything is written to the output folder.
  EXPECT_EQ(out_entries(), std::vector<std::string>{});

  auto unreadable = pack(dir / "nothing-here");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind(), Error::Kind::Io);
}

}  // namespace

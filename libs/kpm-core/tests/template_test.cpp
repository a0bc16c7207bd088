/*
 * These tests cover template definitions and the folders that hold them: reading and writing the
 * JSON, listing and claiming folders in a store, finding what a reference names, following bases
 * to a package, capturing a project, and exporting and importing templates. They work on temporary
 * folders without a server. The helpers write definitions as compact JSON, whereas the library
 * writes an indented form with a fixed member order, so a test can tell a file that was rewritten
 * from one that was copied. In the later tests an export feeds an import, and the store is then
 * checked for leftovers as well as for the result.
 */
#include "kpm-core/template.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kpm-core/template_store.hpp"
#include "runtime/clock.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/unity_project.hpp"
#include "test-support/zip_fixture.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace templates = kpm_core::templates;
using kpm_core::errors::Error;
using templates::TemplateSource;
using test_support::read_file;
using test_support::write_file;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

// `id` and `base` go in without escaping, so they must not hold quotes or backslashes. `more` is
// JSON members without braces. It comes after `base`, so it can name a member a second time on
// purpose.
std::string definition_json(std::string_view id, std::string_view base, std::string_view more = {}) {
  std::string json = R"({"kpmTemplate":1,"id":")" + std::string(id) + R"(","base":")" + std::string(base) + "\"";
  if (!more.empty()) json += "," + std::string(more);
  return json + "}";
}

// Stores a template folder "<templates>/<id>" with its definition.
stdfs::path store(const stdfs::path& templates, std::string_view id, std::string_view base,
                  std::string_view more = {}) {
  const stdfs::path folder = templates / std::string(id);
  write_file(folder / "template.kpmtemplate", definition_json(id, base, more));
  return folder;
}

// Directory iteration has no fixed order, so the names are sorted. The comparison is by byte,
// which puts capitals first: Packages stands before notes.txt.
std::vector<std::string> names_in(const stdfs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : stdfs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(TemplateDefinition, ReadingRules) {
  struct Case {
    std::string bytes;
    std::string message;  // empty: accepted
  };
  // The first row starts with a UTF-8 byte order mark, which is skipped. Null counts as absent for
  // `displayName` and `unity`, but not for `repositories`. An id needs more than one part and no
  // capitals. A repeated member is an error instead of the last one winning.
  const Case cases[] = {
      {"\xEF\xBB\xBF" + definition_json("com.example.setup", "com.example.base"), ""},
      {definition_json("com.example.setup", "b", R"("displayName":null,"unity":null)"), ""},
      {R"({"kpmTemplate":2,"id":"com.example.setup","base":"b"})",
       "com.example.setup: kpmTemplate 2 is not supported (this kpm reads 1)"},
      {definition_json("Com.Example.Setup", "b"), "`Com.Example.Setup` is not a valid template id (reverse-DNS)"},
      {definition_json("example", "b"), "`example` is not a valid template id (reverse-DNS)"},
      {R"({"kpmTemplate":1,"id":"com.example.setup"})", "template.kpmtemplate: missing field `base`"},
      {R"({"kpmTemplate":1,"base":"b"})", "template.kpmtemplate: missing field `id`"},
      {definition_json("com.example.setup", "b", R"("repositories":null)"), "template.kpmtemplate: "},
      {definition_json("com.example.setup", "b", R"("base":"c")"), "template.kpmtemplate: duplicate field `base`"},
      {"[]", "template.kpmtemplate: invalid type: sequence, expected struct TemplateDefinition"},
  };
  for (const auto& c : cases) {
    auto read = templates::read_definition(c.bytes);
    if (c.message.empty()) {
      // The streamed text is evaluated only when the check fails, so `error()` is not called on a
      // result that holds a value.
      EXPECT_TRUE(read) << c.bytes << ": " << read.error().message();
    } else {
      ASSERT_FALSE(read) << c.bytes;
      // Compared as a prefix, so a row can leave out the parser's detail, as the one for
      // `repositories` does.
      EXPECT_THAT(read.error().message(), StartsWith(c.message)) << c.bytes;
    }
  }
}

TEST(TemplateDefinition, WrittenBackInCanonicalForm) {
  test_support::TempDir dir;
  // The input is out of order on purpose and mixes in an empty list, a null and a member the
  // definition does not know.
  auto read = templates::read_definition(
      R"({"x-extra":{"b":1,"a":2},"updatedAt":"2026-01-31T09:15:00Z","repositories":[],"displayName":null,)"
      R"("base":"com.example.base","id":"com.example.setup","kpmTemplate":1,"kpmDependencies":{"com.x":"^1.0.0"}})");
  ASSERT_TRUE(read) << read.error().message();
  auto folder = templates::write_definition(dir.path(), *read);
  ASSERT_TRUE(folder) << folder.error().message();
  // The folder is named by the definition's id, below the folder passed in.
  EXPECT_EQ(*folder, dir / "com.example.setup");
  // Known members come in a fixed order whatever the input's was. The null and the empty list are
  // dropped, while the unknown member is kept at the end with its own keys sorted.
  EXPECT_EQ(read_file(*folder / "template.kpmtemplate"),
            "{\n"
            "  \"kpmTemplate\": 1,\n"
            "  \"id\": \"com.example.setup\",\n"
            "  \"base\": \"com.example.base\",\n"
            "  \"kpmDependencies\": {\n"
            "    \"com.x\": \"^1.0.0\"\n"
            "  },\n"
            "  \"updatedAt\": \"2026-01-31T09:15:00Z\",\n"
            "  \"x-extra\": {\n"
            "    \"a\": 2,\n"
            "    \"b\": 1\n"
            "  }\n"
            "}\n");
}

TEST(TemplateStore, ListsDefinitionFoldersInByteOrder) {
  test_support::TempDir dir;
  // A store that does not exist yet is an empty list, not an error.
  EXPECT_TRUE(templates::list_local(dir / "missing").empty());

  store(dir.path(), "a", "b");  // an id that is no reverse-DNS name: listed with its error
  store(dir.path(), "com.example.b", "base");
  stdfs::create_directories(dir / "B");
  // Broken JSON keeps its place in the list and carries the error, so one bad template neither
  // vanishes nor hides the others.
  write_file(dir / "B" / "template.kpmtemplate", "{");
  stdfs::create_directories(dir / "no-definition");
  write_file(dir / "no-definition" / "readme.txt", "x");
  // A folder with the definition's name does not count as a definition, so this entry must not be
  // listed.
  stdfs::create_directories(dir / "folder-named" / "template.kpmtemplate");

  const auto listed = templates::list_local(dir.path());
  std::vector<std::string> folders;
  folders.reserve(listed.size());
  for (const auto& entry : listed) folders.push_back(entry.folder.filename().string());
  // By byte `B` is 0x42 and `a` is 0x61, so the capital comes first. An order that ignored case
  // would put `a` before it.
  EXPECT_THAT(folders, ElementsAre("B", "a", "com.example.b"));
  ASSERT_FALSE(listed[0].definition);
  EXPECT_THAT(listed[0].definition.error().message(), StartsWith("template.kpmtemplate: "));
  ASSERT_FALSE(listed[1].definition);
  EXPECT_EQ(listed[1].definition.error().message(), "`a` is not a valid template id (reverse-DNS)");
  ASSERT_TRUE(listed[2].definition);
  EXPECT_EQ(listed[2].definition->id, "com.example.b");
}

// A name is taken once: by whichever program makes or moves a folder there
// first, never over what is there (an empty folder or a file included).
TEST(TemplateStore, ANameIsTakenOnceAndNeverReplaced) {
  test_support::TempDir dir;
  const stdfs::path templates = dir / "templates";
  // True means that this call made the folder, false that the name was taken already. The store
  // folder does not exist yet either and is made along the way.
  EXPECT_EQ(templates::claim_new_folder(templates, "com.me.new"), true);
  EXPECT_EQ(templates::claim_new_folder(templates, "com.me.new"), false);
  write_file(templates / "com.me.file", "x");
  EXPECT_EQ(templates::claim_new_folder(templates, "com.me.file"), false);
  // Given back only while nothing came into it.
  templates::release_new_folder(templates, "com.me.new");
  // The claimed folder is still empty at this point, so it is removed and the name is free again.
  EXPECT_FALSE(stdfs::exists(templates / "com.me.new"));

  const stdfs::path from = store(templates, "com.me.from", "com.b.base");
  write_file(from / "Assets" / "kit.unitypackage", "kit");
  // An empty folder is the case to watch: a plain POSIX rename would silently replace it.
  stdfs::create_directories(templates / "com.me.empty");
  for (const char* taken : {"com.me.empty", "com.me.file"}) {
    EXPECT_EQ(templates::move_folder_to_free_name(from, templates / taken), false) << taken;
    // A refused move must leave the source whole, so that the caller can try another name.
    EXPECT_EQ(read_file(from / "Assets" / "kit.unitypackage"), "kit") << taken;
  }
  EXPECT_EQ(read_file(templates / "com.me.file"), "x");
  EXPECT_EQ(templates::move_folder_to_free_name(from, templates / "com.me.to"), true);
  EXPECT_EQ(read_file(templates / "com.me.to" / "Assets" / "kit.unitypackage"), "kit");
  // The source went away with the successful move. That is an error and not false, which is kept
  // for a name that is taken.
  const auto gone = templates::move_folder_to_free_name(from, templates / "com.me.again");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), std::errc::no_such_file_or_directory);
}

TEST(TemplateStore, LocatesReferences) {
  test_support::TempDir dir;
  const stdfs::path store_dir = dir / "templates";
  const stdfs::path stored = store(store_dir, "com.example.setup", "base");
  const stdfs::path loose = store(dir.path(), "com.example.loose", "base");
  // A reference to a .kpmtemplate file stands for the folder around it, whatever the file is
  // called.
  write_file(loose / "other.kpmtemplate", "not read here");
  write_file(dir / "SETUP.ZIP", "not looked at");
  write_file(dir / "setup.json", "{}");

  struct Case {
    std::string reference;
    TemplateSource expected;
  };
  // The .zip ending is matched in any case. A bare id is looked up in the store first and becomes
  // a package only if it is not there, while one with a version is a package even when stored. The
  // split is at the first `@`, so `a@b@c` gives name `a` and version `b@c`. A path to a .json file
  // is not recognised and passes whole as a package name.
  const Case cases[] = {
      {(dir / "SETUP.ZIP").string(), {TemplateSource::Zip{dir / "SETUP.ZIP"}}},
      {(loose / "other.kpmtemplate").string(), {TemplateSource::Folder{loose}}},
      {loose.string(), {TemplateSource::Folder{loose}}},
      {"com.example.setup", {TemplateSource::Folder{stored}}},
      {"com.example.setup@1.2.0", {TemplateSource::Package{"com.example.setup", "1.2.0"}}},
      {"a@b@c", {TemplateSource::Package{"a", "b@c"}}},
      {"com.example.unknown", {TemplateSource::Package{"com.example.unknown", std::nullopt}}},
      {(dir / "setup.json").string(), {TemplateSource::Package{(dir / "setup.json").string(), std::nullopt}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(templates::locate_definition(c.reference, store_dir), c.expected) << c.reference;
  }
}

TEST(TemplateChain, WalksLocalBasesToAPackage) {
  test_support::TempDir dir;
  const stdfs::path first = store(dir.path(), "com.example.first", "com.example.second");
  // This base leads back to the first id. Without the version it would be a cycle, and with it the
  // walk ends there.
  store(dir.path(), "com.example.second", "com.example.first@2.0.0");
  auto chain = templates::resolve_chain({TemplateSource::Folder{first}}, dir.path());
  ASSERT_TRUE(chain) << chain.error().message();
  // Only stored templates are links, start first. The package goes into `end`.
  ASSERT_EQ(chain->links.size(), 2U);
  EXPECT_EQ(chain->links[0].folder, first);
  EXPECT_EQ(chain->links[1].definition.id, "com.example.second");
  // A base with a version is a package even though a template of that id is stored.
  EXPECT_EQ(chain->end, (TemplateSource{TemplateSource::Package{"com.example.first", "2.0.0"}}));

  const TemplateSource package{TemplateSource::Package{"com.example.pkg", std::nullopt}};
  auto direct = templates::resolve_chain(package, dir.path());
  ASSERT_TRUE(direct);
  // A walk that starts at a package has nothing to follow, so the source comes back unchanged as
  // the end.
  EXPECT_TRUE(direct->links.empty());
  EXPECT_EQ(direct->end, package);
}

TEST(TemplateChain, Refusals) {
  test_support::TempDir dir;
  const stdfs::path self = store(dir.path(), "com.example.self", "com.example.self");
  const stdfs::path a = store(dir.path(), "com.example.a", "com.example.b");
  store(dir.path(), "com.example.b", "com.example.a");
  const stdfs::path bad = store(dir.path(), "com.example.bad", ".hidden");
  // t1 -> t2 -> ... -> t9: nine templates, one too many.
  for (int i = 1; i <= 9; ++i) {
    // Each template names the next one as its base, and t9 names a package that is not stored,
    // which ends the chain.
    store(dir.path(), "com.example.t" + std::to_string(i),
          i < 9 ? "com.example.t" + std::to_string(i + 1) : std::string("com.example.pkg"));
  }
  struct Case {
    stdfs::path start;
    std::string message;
  };
  // The cycle text lists the ids in walking order and repeats the one that closes the loop, even
  // when a template names itself. A base is checked as a name before it is looked up, so `.hidden`
  // is refused. A start folder without a definition reports the system error.
  const Case cases[] = {
      {self, "template base cycle: com.example.self -> com.example.self"},
      {a, "template base cycle: com.example.a -> com.example.b -> com.example.a"},
      {bad, "com.example.bad: base `.hidden` is not a template id or package name"},
      {dir / "com.example.t1", "template com.example.t1 has more than 8 base links"},
      {dir / "missing", "/template.kpmtemplate: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto chain = templates::resolve_chain({TemplateSource::Folder{c.start}}, dir.path());
    ASSERT_FALSE(chain) << c.start;
    // The error for the missing folder begins with the temporary path, so the expected text is
    // looked for anywhere in the message.
    EXPECT_THAT(chain.error().message(), HasSubstr(c.message));
  }
  // Eight links are allowed.
  auto eight = templates::resolve_chain({TemplateSource::Folder{dir / "com.example.t2"}}, dir.path());
  ASSERT_TRUE(eight) << eight.error().message();
  // From t2 to t9 there are eight templates, exactly the limit. Starting at t1 makes nine.
  EXPECT_EQ(eight->links.size(), 8U);
}

TEST(TemplateEntries, StayInsideTheFolder) {
  // Nothing exists at this path. The entries are judged by their text alone, so no file has to be
  // there.
  const stdfs::path folder = "/store/com.example.setup";
  // Refused are `..` segments, a colon in any place, a slash or backslash at the start, and
  // entries with no name in them at all. The rules are the same on each platform, since a template
  // may be made on one and used on another.
  for (const std::string entry : {"../x.unitypackage", "a/../../x", "C:x.unitypackage", "a/b:c", "/abs.unitypackage",
                                  "\\abs.unitypackage", "//", "\\/", ""}) {
    templates::TemplateDefinition definition;
    definition.id = "com.example.setup";
    // The valid entry comes first, so one bad entry is enough to refuse the whole list.
    definition.unity_packages = {"ok.unitypackage", entry};
    auto entries = templates::collect_entries(definition, folder);
    ASSERT_FALSE(entries) << entry;
    EXPECT_EQ(entries.error().message(),
              "com.example.setup: unityPackages entry `" + entry + "` leaves the template folder");
  }
  templates::TemplateDefinition definition;
  definition.id = "com.example.setup";
  // Both kinds of separator split a path and empty segments are dropped, so `a//b\c.unitypackage`
  // becomes a/b/c.unitypackage. A single dot is harmless and stays in the path.
  definition.unity_packages = {"a//b\\c.unitypackage", "./d.unitypackage"};
  auto entries = templates::collect_entries(definition, folder);
  ASSERT_TRUE(entries);
  EXPECT_THAT(*entries, ElementsAre(folder / "a" / "b" / "c.unitypackage", folder / "." / "d.unitypackage"));
}

// --- Capture, export and import -------------------------------------------

TEST(TemplateCapture, FromAProject) {
  // A fixed clock makes `updatedAt` predictable. The last 750 milliseconds are dropped, because
  // the time is recorded in whole seconds.
  const runtime::ManualClock clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(1'769'850'900'750)));
  test_support::UnityProject project;
  project.editor_version("6000.5.9f1")
      .kpm_manifest(R"({"kpm":{"spec":1},"repositories":["https://r.example/kpm.json"],)"
                    R"("dependencies":{"com.b":{"version":"^2.0.0"},"com.a":{"version":"1.0.0"}}})");
  auto captured = templates::from_project("com.example.setup", "com.tolmek.template.avatar", project.path(), clock);
  ASSERT_TRUE(captured) << captured.error().message();
  // Only the first two parts of 6000.5.9f1 are kept, the form a definition uses for `unity`.
  EXPECT_EQ(captured->unity, "6000.5");
  EXPECT_EQ(captured->updated_at, "2026-01-31T09:15:00Z");
  EXPECT_EQ(captured->base, "com.tolmek.template.avatar");
  // The version requests are taken over as written, with the caret or without it.
  EXPECT_EQ(captured->kpm_dependencies, (records::OrderedMap<std::string>{{"com.b", "^2.0.0"}, {"com.a", "1.0.0"}}));
  EXPECT_THAT(captured->repositories, ElementsAre("https://r.example/kpm.json"));

  // A project without an editor version can still be captured; `unity` is then left unset.
  test_support::UnityProject bare;
  auto without = templates::from_project("com.example.setup", "b", bare.path(), clock);
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->unity);

  // The id is checked before the project is read.
  test_support::UnityProject broken;
  // This manifest cannot be parsed. A message about the id therefore proves the order of the
  // checks, and the last call, with a valid id, proves that the manifest does stop the capture.
  broken.kpm_manifest("{");
  auto refused = templates::from_project("MyTemplate", "b", broken.path(), clock);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "`MyTemplate` is not a valid template id (reverse-DNS)");
  EXPECT_FALSE(templates::from_project("com.example.setup", "b", broken.path(), clock));
}

// Members are initialised in the order they are declared, so `dir` has to come before the two
// paths built from it. Neither path exists on disk until a test or the library makes it.
class TemplateExchange : public testing::Test {
 protected:
  test_support::TempDir dir;
  stdfs::path store_dir = dir / "templates";
  stdfs::path out = dir / "out";

  // A stored template whose definition queues one Unity package.
  stdfs::path with_files(std::string_view id = "com.example.setup") {
    // The entry is written with a Windows separator while the file lies in a real subfolder, so
    // the tests also cover that translation. notes.txt is not named in the definition, which shows
    // whether a whole folder was carried over.
    const stdfs::path folder =
        store(store_dir, id, "com.example.base", R"("unityPackages":["Packages\\tools.unitypackage"])");
    write_file(folder / "Packages" / "tools.unitypackage", "package bytes");
    write_file(folder / "notes.txt", "notes");
    return folder;
  }
};

TEST_F(TemplateExchange, ExportWritesTheDefinitionOrTheWholeFolder) {
  // Nothing is queued here, so the definition alone is exported and notes.txt stays behind. It is
  // written anew: the null goes and the unknown member stays.
  const stdfs::path plain = store(store_dir, "com.example.plain", "b", R"("displayName":null,"x":1)");
  write_file(plain / "notes.txt", "not exported");
  auto written = templates::export_template(plain, out);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, out / "com.example.plain.kpmtemplate");
  EXPECT_THAT(names_in(out), ElementsAre("com.example.plain.kpmtemplate"));
  EXPECT_EQ(read_file(*written),
            "{\n  \"kpmTemplate\": 1,\n  \"id\": \"com.example.plain\",\n  \"base\": \"b\",\n"
            "  \"x\": 1\n}\n");

  const stdfs::path folder = with_files();
  // One queued Unity package is enough to turn the export into a zip of the whole folder, named by
  // the id.
  auto archive = templates::export_template(folder, out);
  ASSERT_TRUE(archive) << archive.error().message();
  EXPECT_EQ(*archive, out / "com.example.setup.zip");
  EXPECT_THAT(names_in(out), ElementsAre("com.example.plain.kpmtemplate", "com.example.setup.zip"));

  // Back in through import, into a fresh store: the same files, the definition byte for byte.
  auto imported = templates::import_template(*archive, dir / "other-store");
  ASSERT_TRUE(imported) << imported.error().message();
  const stdfs::path copy = dir / "other-store" / "com.example.setup";
  EXPECT_THAT(names_in(copy), ElementsAre("Packages", "notes.txt", "template.kpmtemplate"));
  // The stored file is compact JSON from the helper. Equal text shows that an archive carries the
  // definition as it is, unlike the export of a definition alone.
  EXPECT_EQ(read_file(copy / "template.kpmtemplate"), read_file(folder / "template.kpmtemplate"));
  EXPECT_EQ(read_file(copy / "Packages" / "tools.unitypackage"), "package bytes");
}

TEST_F(TemplateExchange, FailedExportsLeaveTheEarlierArchive) {
  const stdfs::path folder = with_files();
  ASSERT_TRUE(templates::export_template(folder, out));
  // The bytes of the good archive, to compare with after both failures.
  const std::string earlier = read_file(out / "com.example.setup.zip");

  // A link is refused as such, so it does not matter whether its target exists.
  stdfs::create_symlink("/etc/hostname", folder / "link");
  auto linked = templates::export_template(folder, out);
  ASSERT_FALSE(linked);
  EXPECT_THAT(linked.error().message(), HasSubstr("is a symlink"));
  // The link has to go before the next step, or the export would fail for it again instead of for
  // the missing file.
  stdfs::remove(folder / "link");

  stdfs::remove(folder / "Packages" / "tools.unitypackage");
  auto missing = templates::export_template(folder, out);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "com.example.setup: " + (folder / "Packages" / "tools.unitypackage").string() + " is missing");

  // A failed export neither damages the earlier archive nor leaves a partial file beside it.
  EXPECT_EQ(read_file(out / "com.example.setup.zip"), earlier);
  EXPECT_THAT(names_in(out), ElementsAre("com.example.setup.zip"));
}

TEST_F(TemplateExchange, ArchiveImportReplacesTheStoredFolderWhole) {
  const stdfs::path folder = with_files();
  auto archive = templates::export_template(folder, out);
  ASSERT_TRUE(archive);
  // An ending in capitals must still be taken for an archive on import.
  stdfs::rename(*archive, out / "SETUP.ZIP");
  // Added after the export, so it is only in the stored folder. It would survive a merge but not a
  // replacement.
  write_file(folder / "only-old.txt", "old");

  auto imported = templates::import_template(out / "SETUP.ZIP", store_dir);
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_EQ(imported->id, "com.example.setup");
  EXPECT_THAT(names_in(folder), ElementsAre("Packages", "notes.txt", "template.kpmtemplate"));
  // The old folder must not be left in the store under another name.
  EXPECT_THAT(names_in(store_dir), ElementsAre("com.example.setup"));
}

TEST_F(TemplateExchange, FailedFinalMoveKeepsTheStoredTemplate) {
  const stdfs::path folder = with_files();
  auto archive = templates::export_template(folder, out);
  ASSERT_TRUE(archive);
  // The stored template is changed after the export, so the checks can tell the restored folder
  // from the one in the archive.
  write_file(folder / "template.kpmtemplate", definition_json("com.example.setup", "old-base"));
  write_file(folder / "only-old.txt", "old");

  // The stored folder cannot be set aside; or it can, but the new one cannot
  // move in (the first move into place), so the stored one moves back.
  const templates::RenameFn set_aside_fails = [&](const stdfs::path& from, const stdfs::path& to) {
    // Fails the first step, moving the stored folder out of the way. Both returns need the same
    // type for the lambda, hence the spelled-out `std::expected`.
    if (from == folder) return std::expected<void, Error>(std::unexpected(Error::rejected("cannot move for the test")));
    return templates::default_rename(from, to);
  };
  int moves_in = 0;
  const templates::RenameFn move_in_fails = [&](const stdfs::path& from, const stdfs::path& to) {
    // The counter goes up only for moves onto the stored folder, as `&&` stops early for others.
    // The first such move, the new folder coming in, fails; the second, the old one coming back,
    // goes through.
    if (to == folder && moves_in++ == 0) {
      return std::expected<void, Error>(std::unexpected(Error::rejected("cannot move for the test")));
    }
    return templates::default_rename(from, to);
  };
  // The second round relies on the first having left the store as it was. The counter is still 0
  // then, since the first rename function does not touch it.
  for (const templates::RenameFn* rename : {&set_aside_fails, &move_in_fails}) {
    auto imported = templates::import_template(*archive, store_dir, *rename);
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error().message(), "cannot move for the test");
    // A single name here means that neither the unpacked import nor the folder set aside was left
    // in the store.
    EXPECT_THAT(names_in(store_dir), ElementsAre("com.example.setup"));
    EXPECT_THAT(names_in(folder), ElementsAre("Packages", "notes.txt", "only-old.txt", "template.kpmtemplate"));
    EXPECT_EQ(read_file(folder / "template.kpmtemplate"), definition_json("com.example.setup", "old-base"));
  }
}

TEST_F(TemplateExchange, ArchiveImportRefusals) {
  stdfs::create_directories(out);
  // Writes the archive and returns its path, so the files can be made inside the table of cases.
  const auto zip = [&](std::string_view name, const std::vector<zip_fixture::Entry>& entries) {
    write_file(out / std::string(name), zip_fixture::bytes(entries));
    return out / std::string(name);
  };
  const std::string definition = definition_json("com.example.setup", "b");
  struct Case {
    stdfs::path file;
    std::string message;
  };
  // The definition has to lie at the root of the archive, and one bad entry refuses the whole of
  // it, even beside a valid definition. The last row uses the comma operator to write the file
  // first and then give its path.
  const Case cases[] = {
      {zip("nested.zip", {zip_fixture::file("inner/template.kpmtemplate", definition)}),
       (out / "nested.zip").string() + " has no template.kpmtemplate at its root"},
      {zip("escape.zip", {zip_fixture::file("template.kpmtemplate", definition), zip_fixture::file("../x", "x")}),
       "`..` segment"},
      {zip("bad-id.zip", {zip_fixture::file("template.kpmtemplate", definition_json("Bad", "b"))}),
       "`Bad` is not a valid template id (reverse-DNS)"},
      {(write_file(out / "not.zip", "plain text"), out / "not.zip"),
       (out / "not.zip").string() + ": not a readable zip"},
  };
  for (const auto& c : cases) {
    auto imported = templates::import_template(c.file, store_dir);
    ASSERT_FALSE(imported) << c.file;
    EXPECT_THAT(imported.error().message(), HasSubstr(c.message));
  }
  // Nothing stored and no import folder left behind.
  EXPECT_TRUE(!stdfs::exists(store_dir) || stdfs::is_empty(store_dir));
}

TEST_F(TemplateExchange, DefinitionFileImport) {
  const stdfs::path folder = with_files();
  const std::string json = definition_json("com.example.setup", "com.example.other", R"("displayName":"New")");
  // Both endings are read as a definition on import, although a reference to a .json file is not.
  // The second round imports over the result of the first.
  for (const char* name : {"setup.kpmtemplate", "setup.json"}) {
    write_file(out / name, json);
    auto imported = templates::import_template(out / name, store_dir);
    ASSERT_TRUE(imported) << imported.error().message();
    EXPECT_EQ(imported->display_name, "New");
  }
  // Only the definition changes.
  EXPECT_THAT(names_in(folder), ElementsAre("Packages", "notes.txt", "template.kpmtemplate"));
  // The input has no space after the colon. Finding one shows that the definition was written in
  // the library's own form, while the other files stayed as they were.
  EXPECT_THAT(read_file(folder / "template.kpmtemplate"), HasSubstr("\"displayName\": \"New\""));

  // A definition file alone cannot bring the files it names, so one that queues Unity packages is
  // refused. The exported zip holds them.
  write_file(out / "files.kpmtemplate",
             definition_json("com.example.files", "b", R"("unityPackages":["a.unitypackage"])"));
  auto refused = templates::import_template(out / "files.kpmtemplate", store_dir);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "com.example.files references files; import the exported zip instead");
}

}  // namespace

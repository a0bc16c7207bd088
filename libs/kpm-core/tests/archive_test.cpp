/*
 * Checks the rules for package archives, from single entry paths up to unpacking a whole zip.
 * Inspection goes through the entries, collects its findings in order and still reads the
 * manifest, whereas extraction stops at the first entry it refuses and leaves the earlier ones on
 * disk. Most archives come from zip_fixture, which can declare sizes, modes and names that an
 * ordinary tool wouldn't write; one helper uses libzip for a normal deflated archive. Findings are
 * compared as whole values, so code, field, wording and order are all part of what is tested.
 */
#include "kpm-core/archive.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include "test-support/temp_env.hpp"
#include "test-support/zip_fixture.hpp"

namespace {

namespace stdfs = std::filesystem;
using kpm_core::errors::Error;
using kpm_core::errors::Issue;
using kpm_core::errors::IssueCode;
namespace archive = kpm_core::archive;
using zip_fixture::file;
using zip_fixture::sized;

// A valid manifest that the tests share. Its length also enters the size sums below, which take it
// from here and so follow a change to the text.
constexpr std::string_view manifest_json = R"({"name": "com.example.pkg", "version": "1.2.0"})";
constexpr std::uint64_t gib = 1ULL << 30;

// Takes the parts in the order in which a finding is printed, code, field and message, although
// the struct itself starts with the message.
Issue issue(IssueCode code, std::optional<std::string> field, std::string message) {
  return Issue{std::move(message), std::move(field), code};
}

std::string read_file(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file below the folder, relative, sorted.
std::vector<std::string> tree(const stdfs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(folder)) {
    // Folders are listed as well, marked by a trailing slash, so that an empty or unexpected
    // folder shows up too.
    out.push_back(stdfs::relative(e.path(), folder).string() + (e.is_directory() ? "/" : ""));
  }
  // Directory iteration has no fixed order. Sorting by bytes puts "Runtime/" before
  // "package.json", and the expected lists follow that.
  std::sort(out.begin(), out.end());
  return out;
}

// For archives whose inspection itself must succeed, whatever it finds. An error is recorded as a
// failure and an empty inspection is returned, so the calling test can go on without touching a
// missing value.
archive::Inspection inspect(const stdfs::path& path, bool strict = true,
                            std::optional<archive::Expected> expected = std::nullopt) {
  auto r = archive::inspect(path, expected, strict);
  EXPECT_TRUE(r) << r.error().message();
  return r ? std::move(*r) : archive::Inspection{};
}

// A name either splits into components or is refused with one finding that quotes it unchanged.
// Both slashes separate, and empty and "." parts are dropped, so "./a/./b" and "a//b" both give a
// and b, and "./" gives an empty list and no error.
TEST(CheckEntryPath, ComponentsAndRefusals) {
  using Components = std::vector<std::string>;
  // A drive letter at the start is reported as an absolute path, a colon further in with its own
  // text. The name with a NUL is built with an explicit length of 5, because the literal would
  // otherwise end at "a/b".
  const struct {
    std::string name;
    Components components;
    std::optional<Issue> refused;
  } cases[] = {
      {"C:/x", {}, issue(IssueCode::absolute_path, "C:/x", "absolute entry path")},
      {"c:\\x", {}, issue(IssueCode::absolute_path, "c:\\x", "absolute entry path")},
      {"/x", {}, issue(IssueCode::absolute_path, "/x", "absolute entry path")},
      {"\\x", {}, issue(IssueCode::absolute_path, "\\x", "absolute entry path")},
      {"\\\\server\\share\\x", {}, issue(IssueCode::absolute_path, "\\\\server\\share\\x", "absolute entry path")},
      {"a/b:c", {}, issue(IssueCode::absolute_path, "a/b:c", "entry path has a `:` or NUL")},
      {std::string("a/b\0c", 5),
       {},
       issue(IssueCode::absolute_path, std::string("a/b\0c", 5), "entry path has a `:` or NUL")},
      {"a/../b", {}, issue(IssueCode::parent_segment, "a/../b", "entry path has a `..` segment")},
      // The ".." test runs first over every component.
      {"x/a:b/..", {}, issue(IssueCode::parent_segment, "x/a:b/..", "entry path has a `..` segment")},
      {"..\\x", {}, issue(IssueCode::parent_segment, "..\\x", "entry path has a `..` segment")},
      {"./a/./b", {"a", "b"}, std::nullopt},
      {"a//b", {"a", "b"}, std::nullopt},
      {"a\\b/", {"a", "b"}, std::nullopt},
      {"a..b/.c", {"a..b", ".c"}, std::nullopt},
      {"./", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = archive::check_entry_path(c.name);
    if (c.refused) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.refused) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(*r, c.components) << c.name;
    }
  }
}

TEST(MissingMeta, WhatNeedsAMetaFile) {
  using Files = std::vector<std::vector<std::string>>;
  // Checks the code and the empty field of every finding here, so the expectations below need to
  // list just the messages.
  const auto messages = [](const Files& files, bool template_package) {
    std::vector<std::string> out;
    for (const auto& i : archive::missing_meta_issues(files, template_package)) {
      EXPECT_EQ(i.code, IssueCode::missing_meta);
      EXPECT_EQ(i.field, std::nullopt);
      out.push_back(i.message);
    }
    return out;
  };
  // Folders are derived from the paths of the files in them, so `Docs` is reported without an
  // entry of its own. A name that ends in "~" or starts with a dot is exempt along with its
  // contents: "Samples~" and ".github" add nothing. A tilde in front, as in "~new", exempts
  // nothing.
  EXPECT_THAT(messages({{"Samples~", "x.cs"}, {".github", "y"}, {"Docs", "old~", "x"}, {"Docs", "~new"}}, false),
              testing::ElementsAre("`Docs` has no `.meta`", "`Docs/~new` has no `.meta`"));
  // A bundle's contents need nothing; the bundle and its folder do. The
  // stop only applies to folders, not to a file named like one.
  EXPECT_THAT(messages({{"Plugins", "X.bundle", "Contents", "z"}, {"lib.Bundle"}, {"lib.Bundle.meta"}}, false),
              testing::ElementsAre("`Plugins` has no `.meta`", "`Plugins/X.bundle` has no `.meta`"));
  // Byte order, case-sensitive comparisons.
  EXPECT_THAT(messages({{"b.cs"}, {"B.cs"}, {"a.cs"}, {"a.cs.META"}, {"b.cs.meta"}}, false),
              testing::ElementsAre("`B.cs` has no `.meta`", "`a.cs` has no `.meta`", "`a.cs.META` has no `.meta`"));
  // A template only needs them below Assets, and not for Assets itself.
  EXPECT_THAT(messages({{"Assets", "Scene.unity"}, {"Assets"}, {"Packages", "manifest.json"}, {"README.md"}}, true),
              testing::ElementsAre("`Assets/Scene.unity` has no `.meta`"));
}

TEST(Inspect, StrictAndLenientMetaChecks) {
  test_support::TempDir dir;
  const auto path = zip_fixture::write(
      dir / "pkg.zip", {file("package.json", std::string(manifest_json)), file("package.json.meta", "guid: 1"),
                        file("Runtime/A.cs", "class A {}"), file("Runtime/A.cs.meta", "guid: 2")});
  const auto strict = inspect(path, true);
  // Both files have their .meta, but the folder Runtime, known just from their paths, has none.
  EXPECT_THAT(strict.issues,
              testing::ElementsAre(issue(IssueCode::missing_meta, std::nullopt, "`Runtime` has no `.meta`")));
  EXPECT_TRUE(strict.warnings.empty());
  ASSERT_TRUE(strict.manifest);
  EXPECT_EQ(strict.manifest->name, "com.example.pkg");
  // An inspection with issues becomes an error here that lists them under the given label.
  // Warnings alone don't do that, as the lenient case below shows.
  auto refused = archive::inspect(path, std::nullopt, true)->into_result("com.example.pkg 1.2.0");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid com.example.pkg 1.2.0:\n  - missing_meta: `Runtime` has no `.meta`");

  const auto lenient = inspect(path, false);
  EXPECT_TRUE(lenient.issues.empty());
  // The lenient mode runs the same check and moves its findings from the issues to the warnings.
  EXPECT_EQ(lenient.warnings, strict.issues);
  auto accepted = archive::inspect(path, std::nullopt, false)->into_result("x");
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->warnings.size(), 1u);
  EXPECT_TRUE(accepted->manifest);

  // A template only needs .meta files below Assets.
  const auto templ = zip_fixture::write(
      dir / "template.zip",
      {file("package.json", R"({"name":"t","version":"1.0.0","kpmType":"template"})"), file("Assets/Scene.unity", "x"),
       file("Assets/Scene.unity.meta", "x"), file("Packages/manifest.json", "{}")});
  // The kpmType in the manifest selects the template rule, so neither Assets nor
  // Packages/manifest.json is reported even in strict mode.
  EXPECT_TRUE(inspect(templ).issues.empty());
}

TEST(Inspect, EntryPathsLinksAndNestedArchives) {
  test_support::TempDir dir;
  // The octal mode 0120777 marks the entry as a symbolic link, and its data is the target.
  zip_fixture::Entry link{"Runtime/link", "/etc/passwd", std::nullopt, 0120777};
  const auto path = zip_fixture::write(
      dir / "bad.zip", {file("../evil.cs", "x"), file("/abs.cs", "x"), file("C:/win.cs", "x"), file("a/b:c", "x"), link,
                        file("Lib/Foo.ZIP", "x"), file("x.tar.gz", "x"), file("data.zip/", ""), file("./", ""),
                        file("package.json", std::string(manifest_json))});
  // Lenient, so that missing .meta files stay out of the issues. The manifest is the last entry
  // and is still read after all the refused ones.
  const auto result = inspect(path, false);
  // Archive suffixes match in any case, so Foo.ZIP is caught. "data.zip/" is a folder and "./" has
  // no components, so neither is reported.
  EXPECT_THAT(
      result.issues,
      testing::ElementsAre(
          issue(IssueCode::parent_segment, "../evil.cs", "entry path has a `..` segment"),
          issue(IssueCode::absolute_path, "/abs.cs", "absolute entry path"),
          issue(IssueCode::absolute_path, "C:/win.cs", "absolute entry path"),
          issue(IssueCode::absolute_path, "a/b:c", "entry path has a `:` or NUL"),
          issue(IssueCode::symlink, "Runtime/link", "entry is a symlink"),
          issue(IssueCode::nested_archive, "Lib/Foo.ZIP", "archives may not contain .zip, .tgz or .unitypackage files"),
          issue(IssueCode::nested_archive, "x.tar.gz", "archives may not contain .zip, .tgz or .unitypackage files")));
  EXPECT_TRUE(result.manifest);
}

// Two names collide when they are equal after Unicode normalisation and case folding, or when one
// is a file where the other needs a folder. The finding names the later entry in its field and the
// earlier one in its message.
TEST(Inspect, NameCollisionsOnACaseInsensitiveNormalisingFileSystem) {
  test_support::TempDir dir;
  const std::string precomposed = "Caf\xC3\xA9.cs";  // U+00E9
  const std::string combining = "cafe\xCC\x81.cs";   // e + U+0301
  // The pairs differ in case, in how an accent is encoded, or in file against folder, in both
  // orders. "Folder/" and "folder/x" share a folder and give no finding. The last README.md is an
  // exact duplicate and is reported against the first one, not against Readme.md.
  const auto path = zip_fixture::write(
      dir / "collide.zip",
      {file("package.json", std::string(manifest_json)), file("README.md", "a"), file("Readme.md", "b"),
       file("docs", "c"), file("Docs/a.txt", "d"), file("Notes/a.txt", "e"), file("notes", "f"), file(precomposed, "g"),
       file(combining, "h"), file("\xC3\x84rger.txt", "i"), file("\xC3\xA4RGER.TXT", "j"), file("Folder/", ""),
       file("folder/x", "k"), file("README.md", "l")});
  const auto result = inspect(path, false);
  const auto collision = [](std::string field, std::string message) {
    return issue(IssueCode::name_collision, std::move(field), std::move(message));
  };
  EXPECT_THAT(result.issues,
              testing::ElementsAre(
                  collision("Readme.md", "collides with `README.md` on a case-insensitive file system"),
                  collision("Docs/a.txt", "its folder collides with the file `docs` on a case-insensitive file system"),
                  collision("notes", "collides with the folder of `Notes/a.txt` on a case-insensitive file system"),
                  collision(combining, "collides with `" + precomposed + "` on a case-insensitive file system"),
                  collision("\xC3\xA4RGER.TXT", "collides with `\xC3\x84rger.txt` on a case-insensitive file system"),
                  collision("README.md", "collides with `README.md` on a case-insensitive file system")));
  // Findings only: the inspection itself succeeded and read the manifest.
  EXPECT_TRUE(result.manifest);
  // The key is lower case with the accent kept as one character: U+00C4 becomes U+00E4.
  EXPECT_EQ(archive::collision_key("\xC3\x84"), "\xC3\xA4");
}

TEST(Inspect, SizeLimitsWithSaturatingSums) {
  test_support::TempDir dir;
  const auto base = file("package.json", std::string(manifest_json));
  // Takes the entries by value, so the manifest put in front doesn't end up in the caller's list,
  // which is used again later. The counter gives each archive its own file name.
  const auto issues_of = [&](std::vector<zip_fixture::Entry> entries) {
    entries.insert(entries.begin(), base);
    static int n = 0;
    return inspect(zip_fixture::write(dir / fmt::format("size{}.zip", n++), entries), false).issues;
  };
  const Issue too_large = issue(IssueCode::entry_too_large, "big.bin", "entry is larger than 2 GiB");
  const Issue total = issue(IssueCode::entry_too_large, std::nullopt, "the archive expands to more than 20 GiB");

  // The limit itself is allowed: exactly 2 GiB passes, and one byte more is reported.
  EXPECT_THAT(issues_of({sized("big.bin", 2 * gib)}), testing::IsEmpty());
  EXPECT_THAT(issues_of({sized("big.bin", 2 * gib + 1)}), testing::ElementsAre(too_large));

  // Ten entries of 2 GiB make exactly the 20 GiB limit. The last one gives up as many bytes as the
  // manifest has, so the sum lands on the limit.
  std::vector<zip_fixture::Entry> ten;
  ten.reserve(10);
  for (int i = 0; i < 10; ++i) ten.push_back(sized(fmt::format("part{}.bin", i), 2 * gib));
  // The manifest's own bytes count too: make room for them.
  ten.back().declared = 2 * gib - manifest_json.size();
  EXPECT_THAT(issues_of(ten), testing::IsEmpty());
  // One byte more goes over the limit. The finding has no field, because no single entry is at
  // fault.
  ten.push_back(sized("one.bin", 1));
  EXPECT_THAT(issues_of(ten), testing::ElementsAre(total));

  // Declared sizes near the top of 64 bits must not wrap the sum around.
  const std::uint64_t huge = (1ULL << 63) - 1;
  // Two of these sizes add up to two to the 64th minus 2, so with the manifest's bytes the sum
  // leaves the 64-bit range before the third is added.
  const auto wrapped = issues_of({sized("big.bin", huge), sized("big2.bin", huge), sized("big3.bin", huge)});
  // One finding for each of the three entries, and then a single one for the total, which comes
  // last.
  ASSERT_EQ(wrapped.size(), 4u);
  EXPECT_EQ(wrapped.back(), total);
}

TEST(Inspect, RootManifestRules) {
  test_support::TempDir dir;
  // The UPM tarball layout: no root manifest, and no .meta check either.
  auto upm = inspect(zip_fixture::write(dir / "upm.zip", {file("package/package.json", std::string(manifest_json)),
                                                          file("Package.json", std::string(manifest_json))}));
  // "Package.json" at the root doesn't count either: the name must match in case as well.
  EXPECT_THAT(upm.issues, testing::ElementsAre(
                              issue(IssueCode::no_root_manifest, "package.json",
                                    "package.json must be at the archive root (the MPM layout, not a UPM tarball's "
                                    "package/ folder)")));
  EXPECT_FALSE(upm.manifest);

  // Seen as the root manifest, but no entry has exactly that name: the
  // reader's text, then the parser's finding about the empty text.
  auto unnamed =
      inspect(zip_fixture::write(dir / "dot.zip", {file("./package.json", std::string(manifest_json))}), false);
  ASSERT_EQ(unnamed.issues.size(), 2u);
  EXPECT_EQ(unnamed.issues[0].code, IssueCode::not_a_zip);
  EXPECT_EQ(unnamed.issues[0].field, "package.json");
  EXPECT_EQ(unnamed.issues[1].code, IssueCode::invalid_json);
  EXPECT_FALSE(unnamed.manifest);

  // The byte E9 is a Latin-1 letter and is not valid UTF-8 in front of a quote. The decoding
  // finding comes first and the parser's second, and neither gives a manifest.
  auto not_utf8 = inspect(zip_fixture::write(dir / "latin1.zip", {file("package.json", "{\"name\": \"caf\xE9\"}")}));
  ASSERT_EQ(not_utf8.issues.size(), 2u);
  EXPECT_EQ(not_utf8.issues[0], issue(IssueCode::invalid_json, "package.json", "stream did not contain valid UTF-8"));
  EXPECT_EQ(not_utf8.issues[1].code, IssueCode::invalid_json);

  auto broken = inspect(zip_fixture::write(dir / "broken.zip", {file("package.json", "{")}));
  // Strict mode and no package.json.meta, yet the parse error is the one finding: the .meta check
  // isn't added when the manifest can't be read.
  ASSERT_EQ(broken.issues.size(), 1u);
  EXPECT_EQ(broken.issues[0].code, IssueCode::invalid_json);
  EXPECT_FALSE(broken.manifest);

  // Data shorter than declared: the read fails with the reader's text.
  auto short_data = zip_fixture::file("package.json", std::string(manifest_json));
  // Ten bytes more are declared than the entry holds.
  short_data.declared = manifest_json.size() + 10;
  auto truncated = inspect(zip_fixture::write(dir / "short.zip", {short_data}), false);
  ASSERT_FALSE(truncated.issues.empty());
  // A failed read of the manifest is reported under the manifest's own code and field, not as an
  // unreadable zip.
  EXPECT_EQ(truncated.issues[0].code, IssueCode::invalid_json);
  EXPECT_EQ(truncated.issues[0].field, "package.json");
}

// The name and version the caller expects are compared with those in the manifest. The message
// gives both pairs in full even when, as here, just the version differs.
TEST(Inspect, ExpectedNameAndVersion) {
  test_support::TempDir dir;
  const auto path = zip_fixture::write(dir / "pkg.zip", {file("package.json", std::string(manifest_json))});
  EXPECT_TRUE(inspect(path, false, archive::Expected{"com.example.pkg", "1.2.0"}).issues.empty());
  EXPECT_THAT(inspect(path, false, archive::Expected{"com.example.pkg", "1.3.0"}).issues,
              testing::ElementsAre(issue(IssueCode::manifest_mismatch, "package.json",
                                         "the archive holds com.example.pkg 1.2.0, expected com.example.pkg 1.3.0")));
}

TEST(Inspect, UnreadableFiles) {
  test_support::TempDir dir;
  std::ofstream(dir / "junk.zip") << "this is no zip";
  auto junk = inspect(dir / "junk.zip");
  // A file that exists but is no zip is a finding inside a successful inspection. A file that
  // can't be opened, below, is an error of the call itself.
  ASSERT_EQ(junk.issues.size(), 1u);
  EXPECT_EQ(junk.issues[0].code, IssueCode::not_a_zip);
  EXPECT_THAT(junk.issues[0].message, testing::StartsWith("not a readable zip: "));
  EXPECT_FALSE(junk.manifest);

  auto missing = archive::inspect(dir / "missing.zip", std::nullopt, true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), Error::Kind::Io);
  EXPECT_EQ(missing.error().message(), (dir / "missing.zip").string() + ": No such file or directory (os error 2)");

  // An entry the reader cannot open is named by its index and skipped.
  auto bytes = zip_fixture::bytes({file("package.json", std::string(manifest_json)), file("odd.bin", "x")});
  // An unknown compression method, in the local header and the directory.
  bytes[bytes.rfind("PK\x03\x04") + 8] = 18;
  // The zip format stores the method twice, at byte 8 of the local header and at byte 10 of the
  // directory record. Searching from the end finds the headers of the last entry, odd.bin, so the
  // manifest stays readable.
  bytes[bytes.rfind("PK\x01\x02") + 10] = 18;
  std::ofstream(dir / "method.zip", std::ios::binary) << bytes;
  auto method = inspect(dir / "method.zip", false);
  ASSERT_EQ(method.issues.size(), 1u);
  // The index counts from zero, so the second entry is entry 1.
  EXPECT_THAT(method.issues[0].message, testing::StartsWith("entry 1: "));
  EXPECT_EQ(method.issues[0].code, IssueCode::not_a_zip);
}

// --- extract ---------------------------------------------------------------

// A deflated archive as an ordinary tool makes it.
stdfs::path libzip_archive(const stdfs::path& path, const std::vector<std::pair<std::string, std::string>>& files) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, data] : files) {
    // A name with a trailing slash becomes a folder entry, which has no data to add.
    if (name.ends_with('/')) {
      zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // The final 0 tells libzip not to free the buffer. It reads from the buffer when the archive
    // is closed, so the strings must live until then; they do, because the list is held by
    // reference and not copied in the loop.
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    const auto index = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
  }
  // Closing is what compresses the data and writes the file. Before this call there is nothing
  // complete to read.
  zip_close(z);
  return path;
}

// Missing parents of the destination are created, and a folder needs no entry of its own: the
// backslash in "Editor\B.cs" separates, so Editor/ appears with B.cs in it. The entry "Empty/"
// leaves an empty folder.
TEST(Extract, WritesEveryEntryUnderTheDestination) {
  test_support::TempDir dir;
  const std::string big(300000, 'z');
  const auto path = libzip_archive(dir / "pkg.zip", {{"package.json", std::string(manifest_json)},
                                                     {"Runtime/", ""},
                                                     {"Runtime/A.cs", "class A {}"},
                                                     {"Editor\\B.cs", big},
                                                     {"Empty/", ""}});
  auto r = archive::extract(path, dir / "out/pkg");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_THAT(tree(dir / "out/pkg"),
              testing::ElementsAre("Editor/", "Editor/B.cs", "Empty/", "Runtime/", "Runtime/A.cs", "package.json"));
  EXPECT_EQ(read_file(dir / "out/pkg/Editor/B.cs"), big);
  EXPECT_EQ(read_file(dir / "out/pkg/Runtime/A.cs"), "class A {}");

  // A legacy code-page name comes out as UTF-8.
  const auto cp437 = zip_fixture::write(dir / "cp437.zip", {file("caf\x82.txt", "x")});
  ASSERT_TRUE(archive::extract(cp437, dir / "cp437"));
  EXPECT_TRUE(stdfs::is_regular_file(dir / "cp437/caf\xC3\xA9.txt"));
  // Entries are looked up by the decoded name, so the caller asks in UTF-8 although the archive
  // holds the single byte 82.
  EXPECT_EQ(archive::read_entry_text(cp437, "caf\xC3\xA9.txt").value(), "x");
}

TEST(Extract, RefusesEscapesAndLinksAndWritesNothingOutside) {
  test_support::TempDir dir;
  stdfs::create_directories(dir / "outside");
  stdfs::create_directories(dir / "dest");
  // The target leads from Runtime up and out of the destination, so creating the link would open a
  // way for later entries to leave it.
  const zip_fixture::Entry link{"Runtime/link", "../../outside", std::nullopt, 0120777};
  const struct {
    zip_fixture::Entry entry;
    std::string text;
  } cases[] = {
      {file("../outside/x.txt", "x"), "parent_segment (../outside/x.txt): entry path has a `..` segment"},
      {file("..\\outside\\x.txt", "x"), "parent_segment (..\\outside\\x.txt): entry path has a `..` segment"},
      {file("/abs.txt", "x"), "absolute_path (/abs.txt): absolute entry path"},
      {file("C:\\abs.txt", "x"), "absolute_path (C:\\abs.txt): absolute entry path"},
      {link, "symlink (Runtime/link): entry is a symlink"},
  };
  for (const auto& c : cases) {
    // Each round writes bad.zip anew and extracts into the same folder, so from the second round
    // on first.txt replaces the file left by the round before.
    const auto path = zip_fixture::write(dir / "bad.zip", {file("first.txt", "kept"), c.entry});
    auto r = archive::extract(path, dir / "dest");
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind(), Error::Kind::Invalid);
    // Refused names give an error of kind Invalid, labelled with the archive's path and followed
    // by the finding as code, field and message.
    EXPECT_EQ(r.error().message(), "invalid " + path.string() + ":\n  - " + c.text);
  }
  // Entries before the refused one stay; nothing appeared anywhere else.
  EXPECT_THAT(tree(dir / "dest"), testing::ElementsAre("first.txt"));
  EXPECT_THAT(tree(dir / "outside"), testing::IsEmpty());
  // Lists the whole temporary folder, so a file written beside the destination, and not just in
  // "outside", would be noticed.
  EXPECT_THAT(tree(dir.path()), testing::ElementsAre("bad.zip", "dest/", "dest/first.txt", "outside/"));

  // A link already in the destination is not followed, for folders or files.
  stdfs::create_directory_symlink(dir / "outside", dir / "dest/linked");
  // The target doesn't exist yet. Opening this link for writing would create it outside the
  // destination, which the empty listing at the end rules out.
  stdfs::create_symlink(dir / "outside/file.txt", dir / "dest/file.txt");
  // A file below a linked folder, the linked folder as an entry, and a link in the place of the
  // file itself. The names are valid, so the failure is an I/O error and not a refused entry.
  for (const char* name : {"linked/x.txt", "linked/", "file.txt"}) {
    const auto path = zip_fixture::write(dir / "through.zip", {file(name, "x")});
    auto r = archive::extract(path, dir / "dest");
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind(), Error::Kind::Io) << name;
  }
  EXPECT_THAT(tree(dir / "outside"), testing::IsEmpty());
}

TEST(Extract, EntryExpandingPastItsDeclaredSizeIsRemoved) {
  test_support::TempDir dir;
  const std::string expected_text = "the entry expands past its declared size or the archive's limits";
  // The stored entry holds 10 bytes and declares 4; the deflated one expands to 1 MiB and declares
  // 100. Both must be stopped by counting what really comes out, since the declared size can't be
  // relied on.
  auto stored = file("Runtime/bomb.bin", "0123456789");
  stored.declared = 4;
  auto deflated = file("Runtime/bomb.bin", std::string(1 << 20, '\0'));
  deflated.deflate = true;
  deflated.declared = 100;
  for (const auto& bomb : {stored, deflated}) {
    const auto path = zip_fixture::write(dir / "bomb.zip", {file("Runtime/ok.txt", "fine"), bomb});
    auto r = archive::extract(path, dir / "dest");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "invalid " + path.string() + ":\n  - entry_too_large (Runtime/bomb.bin): " + expected_text);
    // The partly written file is removed, while the entry before it and their common folder stay.
    EXPECT_THAT(tree(dir / "dest"), testing::ElementsAre("Runtime/", "Runtime/ok.txt"));
  }

  // A declared size past 2 GiB is refused before anything is written.
  const auto big = zip_fixture::write(dir / "big.zip", {sized("huge.bin", 2 * gib + 1)});
  auto r = archive::extract(big, dir / "dest2");
  ASSERT_FALSE(r);
  // The text is the same as for an entry that runs past its size, although here the declared size
  // alone is enough to refuse it.
  EXPECT_EQ(r.error().message(), "invalid " + big.string() + ":\n  - entry_too_large (huge.bin): " + expected_text);
  EXPECT_FALSE(stdfs::exists(dir / "dest2/huge.bin"));

  // Stored data shorter than declared is a read failure, and the file goes too.
  auto short_data = file("short.bin", "abc");
  short_data.declared = 10;
  const auto path = zip_fixture::write(dir / "short.zip", {short_data});
  auto shorter = archive::extract(path, dir / "dest3");
  ASSERT_FALSE(shorter);
  // Stored data that ends early, 3 bytes of 10, is an I/O error that starts with the path of the
  // file being written and not with the archive's.
  EXPECT_EQ(shorter.error().kind(), Error::Kind::Io);
  EXPECT_THAT(shorter.error().message(), testing::StartsWith((dir / "dest3/short.bin").string() + ": "));
  EXPECT_FALSE(stdfs::exists(dir / "dest3/short.bin"));

  // A deflated stream that ends before its declared size is refused like
  // one running past it, extracted or read whole.
  auto short_deflated = file("short.bin", std::string(1'000'000, 'x'));
  short_deflated.deflate = true;
  // The stream gives 1,000,000 bytes and then ends cleanly, about half of what is declared. A
  // check for too many bytes alone would accept it.
  short_deflated.declared = 2'048'576;
  const auto deflated_path = zip_fixture::write(dir / "short-deflated.zip", {short_deflated});
  auto short_stream = archive::extract(deflated_path, dir / "dest4");
  ASSERT_FALSE(short_stream);
  EXPECT_EQ(short_stream.error().message(),
            "invalid " + deflated_path.string() + ":\n  - entry_too_large (short.bin): " + expected_text);
  EXPECT_FALSE(stdfs::exists(dir / "dest4/short.bin"));
  auto read = archive::read_entry_text(deflated_path, "short.bin");
  ASSERT_FALSE(read);
  // Reading an entry whole applies the same size rule, but puts just the archive's path in front
  // and doesn't name the entry.
  EXPECT_EQ(read.error().message(), deflated_path.string() + ": " + expected_text);
}

TEST(Extract, UnreadableArchives) {
  test_support::TempDir dir;
  std::ofstream(dir / "junk.zip") << "no zip here";
  auto junk = archive::extract(dir / "junk.zip", dir / "dest");
  ASSERT_FALSE(junk);
  // A file that isn't a zip is Rejected, which keeps it apart from Invalid for a refused entry and
  // Io for a file that can't be opened.
  EXPECT_EQ(junk.error().kind(), Error::Kind::Rejected);
  EXPECT_THAT(junk.error().message(), testing::StartsWith((dir / "junk.zip").string() + ": not a readable zip: "));
  auto missing = archive::extract(dir / "missing.zip", dir / "dest");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), Error::Kind::Io);
  // The archive is opened before the destination is made, so neither failure leaves a folder
  // behind.
  EXPECT_FALSE(stdfs::exists(dir / "dest"));
}

// The full name has to match, in case and with its folder: "Template.json" and a bare "x.txt" find
// nothing. That is a success without a value, so a caller can tell a missing entry from an archive
// that can't be read.
TEST(ReadEntryText, ExactNameOrNothing) {
  test_support::TempDir dir;
  const auto path = zip_fixture::write(dir / "t.zip", {file("template.json", "{\"id\": 1}"), file("Sub/x.txt", "x")});
  EXPECT_EQ(archive::read_entry_text(path, "template.json").value(), "{\"id\": 1}");
  EXPECT_EQ(archive::read_entry_text(path, "Template.json").value(), std::nullopt);
  EXPECT_EQ(archive::read_entry_text(path, "x.txt").value(), std::nullopt);
  std::ofstream(dir / "junk.zip") << "junk";
  auto junk = archive::read_entry_text(dir / "junk.zip", "template.json");
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().kind(), Error::Kind::Rejected);
}

}  // namespace

/*
 * Packs folders built in a temporary directory with `archive::pack` and `write_zip`, then checks
 * the archives with `zipinfo`, `unzip` and `sha256sum`, so that readers other than the library
 * judge the format. `make_package` lays out a folder with both kept and left-out names; a test
 * changes it, packs it, and looks at the archive, the returned result or error, and what remains
 * in the output folder. The three tools have to be installed for the tests to pass.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kpm-core/archive.hpp"
#include "kpm-core/json.hpp"
#include "test-support/command.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace archive = kpm_core::archive;
using kpm_core::errors::Error;
using test_support::write_file;
using test_support::read_file;
using kpm_core::errors::IssueCode;
using testing::ElementsAre;
using testing::HasSubstr;

// A macro and not a constant, so that the compiler can join it to the string literals beside it.
// It has no comma at either end; the surrounding text supplies them.
#define KPM_TEST_COMMON \
  R"("displayName":"Example","description":"d","unity":"2022.3","author":{"name":"A"},"license":"MIT")"

constexpr std::string_view plain_manifest = R"({"name": "com.example.pkg", "version": "1.0.0", )" KPM_TEST_COMMON "}";

// A package with its .meta files, a nested folder, an empty folder and the
// names packing always leaves out.
void make_package(const stdfs::path& dir, std::string_view manifest = plain_manifest) {
  write_file(dir / "package.json", manifest);
  // These nine files, with `package.json`, `a/big.bin` and `a/big.bin.meta`, are the 12 entries
  // that the first test expects. `a.meta` belongs to the folder `a`.
  for (const char* name : {"package.json.meta", "b.txt", "b.txt.meta", "A.txt", "A.txt.meta", "a.meta", "a/z.txt",
                           "a/z.txt.meta", ".gitkeep"}) {
    write_file(dir / name, std::string("content of ") + name);
  }
  write_file(dir / "a" / "big.bin", std::string(100000, 'x'));
  write_file(dir / "a" / "big.bin.meta", "meta");
  // An empty folder gets no entry in the archive, and its lack of a `.meta` causes neither a
  // warning nor an error.
  stdfs::create_directories(dir / "empty");
  for (const char* name : {".git/config", ".gitignore", "a/.gitignore", "Thumbs.db", "a/.DS_Store", ".github/ci.yml",
                           "desktop.ini", ".gitattributes"}) {
    write_file(dir / name, "skipped");
  }
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> entry_names(const stdfs::path& zip) {
  // `-1` prints bare names, one per line, in the order of the archive's own directory, so callers
  // can check the order too.
  auto listed = test_support::run_command({"zipinfo", "-1", zip.string()});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  return lines(listed.out);
}

// Whether a temporary archive other than `allowed` is in the folder.
bool has_pack_temp(const stdfs::path& folder, std::string_view allowed = {}) {
  for (const auto& entry : stdfs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".kpm-pack-") && name != allowed) return true;
  }
  return false;
}

TEST(Pack, ReproducibleArchiveWithFixedOrderTimeModeAndMethod) {
  test_support::TempDir tmp;
  const auto pkg = tmp.path() / "pkg";
  make_package(pkg);

  // The same folder goes to two output folders, so the comparison below is between two separately
  // written files.
  auto first = archive::pack(pkg, tmp.path() / "out1");
  ASSERT_TRUE(first) << first.error().message();
  auto second = archive::pack(pkg, tmp.path() / "out2");
  ASSERT_TRUE(second) << second.error().message();

  EXPECT_EQ(first->path, tmp.path() / "out1" / "com.example.pkg_1.0.0.zip");
  EXPECT_EQ(read_file(first->path), read_file(second->path));
  EXPECT_EQ(first->sha256, second->sha256);
  EXPECT_EQ(first->size, stdfs::file_size(first->path));
  auto sum = test_support::run_command({"sha256sum", first->path.string()});
  // `sha256sum` prints the 64 hex digits first and the file name after them.
  EXPECT_EQ(sum.out.substr(0, 64), first->sha256);
  EXPECT_EQ(first->package_json, plain_manifest);
  EXPECT_EQ(first->manifest.name, "com.example.pkg");
  EXPECT_TRUE(first->warnings.empty());
  EXPECT_FALSE(has_pack_temp(tmp.path() / "out1"));

  // Entries are sorted by the bytes of the whole path: `.gitkeep` comes before the capitals, the
  // capitals before the small letters, and `a.meta` before `a/big.bin` because `.` (0x2E) is lower
  // than `/` (0x2F).
  EXPECT_THAT(entry_names(first->path),
              ElementsAre(".gitkeep", "A.txt", "A.txt.meta", "a.meta", "a/big.bin", "a/big.bin.meta", "a/z.txt",
                          "a/z.txt.meta", "b.txt", "b.txt.meta", "package.json", "package.json.meta"));

  auto info = test_support::run_command({"zipinfo", "-v", first->path.string()});
  ASSERT_EQ(info.exit_code, 0) << info.err;
  int methods = 0;
  int times = 0;
  int modes = 0;
  for (const auto& line : lines(info.out)) {
    if (line.find("compression method:") != std::string::npos) {
      EXPECT_THAT(line, HasSubstr("deflated"));
      ++methods;
    }
    if (line.find("file last modified on (DOS date/time):") != std::string::npos) {
      // The first moment that a DOS date can hold. A real modification time here would make
      // archives of equal content differ.
      EXPECT_THAT(line, HasSubstr("1980 Jan 1 00:00:00"));
      ++times;
    }
    if (line.find("Unix file attributes") != std::string::npos) {
      // Octal 100644 is a regular file that its owner may write and everyone may read.
      EXPECT_THAT(line, HasSubstr("(100644 octal)"));
      ++modes;
    }
    // Extra fields can carry precise times and owner ids, which would vary between machines, so
    // they have to be empty.
    if (line.find("length of extra field:") != std::string::npos) {
      EXPECT_THAT(line, HasSubstr(" 0 bytes"));
    }
  }
  // The counts show that the searched texts did match once per entry. Without them, other wording
  // in the `zipinfo` output would skip the checks and still pass.
  EXPECT_EQ(methods, 12);
  EXPECT_EQ(times, 12);
  EXPECT_EQ(modes, 12);

  // The standard tool reads every entry back intact.
  auto tested = test_support::run_command({"unzip", "-tq", first->path.string()});
  EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
  auto big = test_support::run_command({"unzip", "-p", first->path.string(), "a/big.bin"});
  EXPECT_EQ(big.out, std::string(100000, 'x'));
}

TEST(Pack, ManifestRewrites) {
  // The first row has `mpmDependencies` renamed where it stands, the second has registry fields
  // removed, and the third has both dependency members, so the text stays as it is and only the
  // warning remains. Spellings such as `1.50` and the escape in `e` survive the rewrite.
  struct Case {
    std::string manifest;
    std::string packed;  // empty: the file unchanged
    std::vector<IssueCode> warnings;
  };
  // Expected texts are compact here and laid out by the one pretty writer.
  const Case cases[] = {
      {R"({"name":"com.example.pkg","mpmDependencies":{"com.b":"^1.0.0"},"version":"1.0.0",)" KPM_TEST_COMMON "}",
       R"({"name":"com.example.pkg","kpmDependencies":{"com.b":"^1.0.0"},"version":"1.0.0",)" KPM_TEST_COMMON "}",
       {IssueCode::mpm_dependencies}},
      {R"({"name":"com.example.pkg","zipSHA256":"ab","version":"1.0.0","publishedAt":"x","extra":1.50,)"
       R"("e":"caf\u00e9",)" KPM_TEST_COMMON "}",
       R"({"name":"com.example.pkg","version":"1.0.0","extra":1.50,"e":"caf\u00e9",)" KPM_TEST_COMMON "}",
       {IssueCode::registry_field}},
      {R"({"name":"com.example.pkg","version":"1.0.0","kpmDependencies":{},"mpmDependencies":{},)" KPM_TEST_COMMON "}",
       "",
       {IssueCode::mpm_dependencies}},
  };
  for (const auto& c : cases) {
    test_support::TempDir tmp;
    const auto pkg = tmp.path() / "pkg";
    make_package(pkg, c.manifest);
    // The same text in a subfolder shows that only the manifest at the root is rewritten.
    write_file(pkg / "a" / "package.json", c.manifest);
    write_file(pkg / "a" / "package.json.meta", "meta");
    auto packed = archive::pack(pkg, tmp.path() / "out");
    ASSERT_TRUE(packed) << c.manifest << ": " << packed.error().message();
    // A rewritten manifest is laid out afresh, while an untouched one keeps its compact form byte
    // for byte.
    const std::string expected = c.packed.empty() ? c.manifest : kpm_core::json::finish_text(c.packed);
    EXPECT_EQ(packed->package_json, expected);
    auto root = test_support::run_command({"unzip", "-p", packed->path.string(), "package.json"});
    EXPECT_EQ(root.out, expected);
    auto nested = test_support::run_command({"unzip", "-p", packed->path.string(), "a/package.json"});
    EXPECT_EQ(nested.out, c.manifest);
    // The rewrite goes into the archive only; the file in the source folder keeps its text.
    EXPECT_EQ(read_file(pkg / "package.json"), c.manifest);
    std::vector<IssueCode> codes;
    for (const auto& w : packed->warnings) codes.push_back(w.code);
    EXPECT_EQ(codes, c.warnings) << c.manifest;
  }
}

TEST(Pack, SymlinkFailsAndLeavesNothing) {
  test_support::TempDir tmp;
  const auto pkg = tmp.path() / "pkg";
  make_package(pkg);
  // The target, `b.txt`, lies inside the package, so the refusal is about links as such and not
  // about leaving the folder.
  stdfs::create_symlink("../b.txt", pkg / "a" / "link.txt");
  const auto out = tmp.path() / "out";
  auto packed = archive::pack(pkg, out);
  ASSERT_FALSE(packed);
  EXPECT_EQ(packed.error().kind(), Error::Kind::Message);
  EXPECT_EQ(packed.error().message(),
            (pkg / "a" / "link.txt").string() + " is a symlink; archives may not contain links");
  // `is_empty` throws for a path that does not exist, so this also needs `pack` to have created
  // the folder before it failed.
  EXPECT_TRUE(stdfs::is_empty(out));
}

TEST(Pack, OutputInsideThePackageFolder) {
  test_support::TempDir tmp;
  const auto pkg = tmp.path() / "pkg";
  make_package(pkg);
  const auto out = pkg / "Builds~";
  // Neither file may be packed: the first has the name of the archive about to be written, the
  // second the prefix of a temporary archive.
  write_file(out / "com.example.pkg_1.0.0.zip", "an older archive of this version");
  write_file(out / ".kpm-pack-abcdef.zip", "another pack in flight");
  auto packed = archive::pack(pkg, out);
  ASSERT_TRUE(packed) << packed.error().message();
  const auto names = entry_names(packed->path);
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const auto& n) { return n.starts_with("Builds~"); }), 0);

  // Packing over the archive replaces it.
  auto again = archive::pack(pkg, out);
  ASSERT_TRUE(again);
  // An equal digest means that the first archive, by now lying inside the package folder, did not
  // get into the second.
  EXPECT_EQ(again->sha256, packed->sha256);

  // An archive named for another version is not left out, so it is packed and the inspection then
  // rejects the result.
  write_file(out / "com.example.pkg_0.9.0.zip", "an archive of another version");
  auto nested = archive::pack(pkg, out);
  ASSERT_FALSE(nested);
  EXPECT_THAT(nested.error().message(), HasSubstr("invalid com.example.pkg_1.0.0.zip:"));
  EXPECT_THAT(nested.error().message(), HasSubstr("nested_archive"));
  // The one temporary file allowed is the one this test wrote itself, so only a leftover of `pack`
  // would count.
  EXPECT_FALSE(has_pack_temp(out, ".kpm-pack-abcdef.zip"));
}

TEST(Pack, StrictInspectionAndManifestErrors) {
  test_support::TempDir tmp;
  const auto pkg = tmp.path() / "pkg";
  make_package(pkg);
  // This folder and its file have no `.meta` and give one issue each. `Runtime~/Y.cs` lacks them
  // as well but gives none, so a folder ending in `~` is exempt.
  write_file(pkg / "Runtime" / "X.cs", "class X {}");
  write_file(pkg / "Runtime~" / "Y.cs", "class Y {}");
  const auto out = tmp.path() / "out";
  auto packed = archive::pack(pkg, out);
  ASSERT_FALSE(packed);
  ASSERT_EQ(packed.error().kind(), Error::Kind::Invalid);
  const auto* invalid = packed.error().get_if<Error::Invalid>();
  ASSERT_NE(invalid, nullptr);
  EXPECT_EQ(invalid->what, "com.example.pkg_1.0.0.zip");
  ASSERT_EQ(invalid->issues.size(), 2U);
  EXPECT_EQ(invalid->issues[0].code, IssueCode::missing_meta);
  EXPECT_EQ(invalid->issues[0].message, "`Runtime` has no `.meta`");
  EXPECT_EQ(invalid->issues[1].message, "`Runtime/X.cs` has no `.meta`");
  // A failed inspection must leave neither the finished name nor a temporary file behind.
  EXPECT_FALSE(stdfs::exists(out / "com.example.pkg_1.0.0.zip"));
  EXPECT_FALSE(has_pack_temp(out));

  const auto bad = tmp.path() / "bad";
  write_file(bad / "package.json", "[1]");
  auto refused = archive::pack(bad, out);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "invalid " + (bad / "package.json").string() + ":\n  - invalid_json: package.json is not a JSON object");

  auto missing = archive::pack(tmp.path() / "none", out);
  ASSERT_FALSE(missing);
  // A folder that does not exist is an I/O error, not an invalid manifest.
  EXPECT_EQ(missing.error().kind(), Error::Kind::Io);
}

TEST(WriteZip, FilterAndReplacementManifest) {
  test_support::TempDir tmp;
  const auto src = tmp.path() / "src";
  write_file(src / "package.json", "on disk");
  write_file(src / "keep" / "package.json", "nested");
  write_file(src / "drop" / "x.txt", "x");
  write_file(src / "Thumbs.db", "x");
  const auto zip = tmp.path() / "t.zip";
  // The filter is asked about the folder `drop` itself, and refusing it leaves out everything
  // below. `Thumbs.db` stays out although the filter accepts it. The replacement text is used for
  // the root `package.json` only.
  auto written = archive::write_zip(src, zip, [](std::string_view name) { return name != "drop"; }, "replaced");
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_THAT(entry_names(zip), ElementsAre("keep/package.json", "package.json"));
  EXPECT_EQ(test_support::run_command({"unzip", "-p", zip.string(), "package.json"}).out, "replaced");
  EXPECT_EQ(test_support::run_command({"unzip", "-p", zip.string(), "keep/package.json"}).out, "nested");

  // An empty folder makes an empty archive that the standard tool accepts.
  stdfs::create_directories(tmp.path() / "nothing");
  ASSERT_TRUE(archive::write_zip(tmp.path() / "nothing", tmp.path() / "e.zip", nullptr));
  // 22 bytes is the end record of a zip file with no comment, the least that a valid archive can
  // have.
  EXPECT_EQ(stdfs::file_size(tmp.path() / "e.zip"), 22U);

  EXPECT_EQ(archive::slash_entry_name("a\\b/c"), "a/b/c");
}

}  // namespace

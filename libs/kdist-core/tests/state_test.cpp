/*
 * Checks the install record `.kxsync`: its exact JSON text, what the parser accepts and refuses,
 * and what stays on disk when a write fails. The later tests cover the operations built on that
 * record: replacing the launch list, taking over a version whose files did not change, and
 * estimating a download. They share one pattern: write a record made from `fixture()` into a
 * temporary folder, call the operation through the `Updater`, then read the record back and
 * compare it. `fixture()` and `kGolden` describe the same state and have to change together.
 */
#include "kdist-core/update/state.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kdist-core/manifest/json.hpp"
#include "test-support/planted_fifo.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
namespace io = kdist_core::update;
namespace manifest = kdist_core::manifest;
using kdist_core::GameConfig;
using kdist_core::LaunchProfile;
using kdist_core::Multihash;
using kdist_core::Platform;
using kdist_core::update::Updater;

// Fills the whole digest with one byte, so that different seeds stand for different contents and
// equal seeds for the same content.
Multihash mh(std::uint8_t seed) {
  kdist_core::crypto::ContentHash d{};
  d.fill(seed);
  return Multihash(d);
}
// A multihash is 34 bytes, two of prefix and 32 of digest, which takes 46 base64 characters
// without padding. Those hold 276 bits for 272 bits of data, so the last character has four bits
// left over that must be zero.
const std::string kZero = "Hi" + std::string(44, 'A');  // the digest of 32 zero bytes

// Reads in binary mode so that the comparison with `kGolden` is byte for byte. A file that cannot
// be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Writes straight to the path, past the library's own writer, so that a test can plant text that
// writer would not produce.
void put(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// The values exercise the writer: a path with quotes and a backslash, environment names out of
// order, a depot without files, and a profile with nothing but its required members.
io::InstallState fixture() {
  io::InstallState s;
  s.version = "1.2.0";
  s.game_id = "tolmek";
  s.branch = "main";
  s.platform = Platform::Windows;
  s.installed_depots = {
      {"base", 10, {{"a.bin", mh(0)}, {"Data/\"q\"\\x.txt", mh(0xff)}}},
      {"extra", 0, {}},
  };
  s.last_updated = 1700000000;
  s.config.launch = {
      LaunchProfile{
          "vr", "VR", Platform::Windows, "Game.exe", {"--vr", "--cache=${cache_dir}"}, {{"B", "2"}, {"A", "1"}}, "bin"},
      LaunchProfile{"flat", "Flat", Platform::Linux, std::nullopt, {}, {}, std::nullopt},
  };
  return s;
}

// Keys of `files` and `env` are sorted by byte, so "Data/..." comes before "a.bin" ('D' is 0x44,
// 'a' is 0x61) and "A" before "B". Empty lists and unset values are left out, as the "extra" depot
// and the "flat" profile show, `${cache_dir}` is stored unexpanded, and no newline follows the
// last brace.
const std::string kGolden = R"({
  "state_version": 1,
  "version": "1.2.0",
  "game_id": "tolmek",
  "branch": "main",
  "platform": "windows",
  "installed_depots": [
    {
      "depot_id": "base",
      "install_size_bytes": 10,
      "files": {
        "Data/\"q\"\\x.txt": ")" +
                            mh(0xff).text() + R"(",
        "a.bin": ")" + kZero +
                            R"("
      }
    },
    {
      "depot_id": "extra",
      "install_size_bytes": 0
    }
  ],
  "last_updated": 1700000000,
  "config": {
    "launch": [
      {
        "id": "vr",
        "name": "VR",
        "platform": "windows",
        "executable": "Game.exe",
        "args": [
          "--vr",
          "--cache=${cache_dir}"
        ],
        "env": {
          "A": "1",
          "B": "2"
        },
        "working_dir": "bin"
      },
      {
        "id": "flat",
        "name": "Flat",
        "platform": "linux"
      }
    ]
  }
})";

class InstallStateTest : public ::testing::Test {
 protected:
  // Must stay declared before `updater`, whose initializer takes the path from it; members are
  // initialized in the order of their declaration.
  test_support::TempDir dir;
  Updater updater{dir.path(), Platform::Windows};
  fs::path file() const { return dir / ".kxsync"; }
};

TEST_F(InstallStateTest, GoldenFileIsWrittenExactlyAndReadsBack) {
  EXPECT_FALSE(io::has_install_state(updater));
  EXPECT_FALSE(io::read_install_state(updater));
  ASSERT_TRUE(io::write_install_state(updater, fixture()));
  EXPECT_EQ(slurp(file()), kGolden);
  // The text goes to this temporary name first and is then renamed, so nothing may be left under
  // it after a successful write.
  EXPECT_FALSE(fs::exists(dir / ".kxsync.tmp"));
  EXPECT_TRUE(io::has_install_state(dir.path()));
  EXPECT_EQ(io::read_install_state(updater), fixture());
  EXPECT_EQ(io::installed_version(updater), "1.2.0");

  // No launch list and no depots: no "config" member, "[]" for the depots.
  io::InstallState bare = fixture();
  // An empty launch list is what makes the whole "config" member disappear, while an empty depot
  // list is still written.
  bare.config = {};
  bare.installed_depots = {};
  EXPECT_EQ(*io::serialize_install_state(bare),
            "{\n  \"state_version\": 1,\n  \"version\": \"1.2.0\",\n  \"game_id\": \"tolmek\",\n"
            "  \"branch\": \"main\",\n  \"platform\": \"windows\",\n  \"installed_depots\": [],\n"
            "  \"last_updated\": 1700000000\n}");
}

TEST_F(InstallStateTest, ReadingRules) {
  // Members come in another order, the platform is given as an object with a null value, and
  // `config` and the depot's `files` are absent. All of that is accepted, as are unknown members
  // and a `state_version` other than the 1 that `kGolden` has.
  const std::string minimal =
      R"({"last_updated":5,"platform":{"mac":null},"installed_depots":[{"install_size_bytes":1,"depot_id":"d","new":[{}]}],)"
      R"("branch":"b","game_id":"g","version":"v","state_version":7,"written_by_newer":{"x":1}})";
  auto s = io::parse_install_state(minimal);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->state_version, 7u);
  EXPECT_EQ(s->platform, Platform::Mac);
  EXPECT_TRUE(s->config.launch.empty());
  EXPECT_TRUE(s->installed_depots.at(0).files.empty());

  // Unknown members are dropped by the next write.
  put(file(), minimal);
  ASSERT_TRUE(io::write_install_state(updater, *io::read_install_state(updater)));
  EXPECT_EQ(slurp(file()).find("written_by_newer"), std::string::npos);

  struct Case {
    std::string text;
    std::string error;
  };
  // Exactly 98 characters long. The columns expected in the cases count from its start, so a
  // change to this text shifts nearly all of them.
  const std::string head =
      R"({"state_version":1,"version":"v","game_id":"g","branch":"b","platform":"windows","last_updated":1,)";
  // The text before the hash ends at column 171 and a hash has 46 characters, so its closing quote
  // stands at 98 + 73 + 46 + 1 = 218, the column at which a bad hash is reported.
  auto depot_with = [&](const std::string& hash) {
    return head + R"("installed_depots":[{"depot_id":"d","install_size_bytes":1,"files":{"f":")" + hash + R"("}}]})";
  };
  // The messages are compared in full, position included. A space after the last brace still
  // reads, while an "x" there is refused at its own column, 121 = 98 + 21 + 1 + 1. The hash ending
  // in "=" shows that padding is refused, and the one ending in "B" sets one of the four spare
  // bits. An absent "config" is fine, but a null one is not.
  const std::vector<Case> cases = {
      {depot_with("AA" + std::string(44, 'A')), "invalid multihash at line 1 column 218"},  // not 0x1e 0x20
      {depot_with(kZero.substr(0, 45) + "="), "invalid multihash at line 1 column 218"},
      {depot_with(kZero.substr(0, 45) + "B"), "invalid multihash at line 1 column 218"},  // leftover bits
      {head + R"("installed_depots":[]} )", "read"},
      {head + R"("installed_depots":[]}x)", "trailing characters at line 1 column 121"},
      {head + R"("installed_depots":[],"version":"w"})", "duplicate field `version` at line 1 column 129"},
      {head + R"("installed_depots":[],"config":{"launch":[{"id":"a","name":"A"}]}})",
       "missing field `platform` at line 1 column 161"},
      {R"({"state_version":1})", "missing field `version` at line 1 column 19"},
      {head + R"("installed_depots":[],"platform2":1,"config":null})",
       "invalid type: null, expected struct GameConfig at line 1 column 147"},
  };
  for (const auto& c : cases) {
    auto r = io::parse_install_state(c.text);
    // Folds both outcomes into one string: "read" stands for success, anything else is the
    // parser's message.
    EXPECT_EQ(r ? std::string("read") : r.error().message(), c.error) << c.text;
    put(file(), c.text);
    // Reading from disk drops the message: a record that does not parse gives the same empty
    // result as no record.
    EXPECT_EQ(io::read_install_state(updater).has_value(), c.error == "read") << c.text;
  }
}

// A FIFO in place of the file reads as a damaged file, at once.
TEST_F(InstallStateTest, AFifoInPlaceOfTheFileIsNoState) {
  const test_support::PlantedFifo fifo(file());
  std::optional<io::InstallState> read;
  std::optional<std::string> version;
  // Opening a FIFO for reading normally blocks until a writer comes, hence the time limit. The
  // assertion also matters for the two checks below: `read` and `version` start out empty, and
  // would pass if the calls had never returned.
  ASSERT_TRUE(fifo.finishes_within([&] {
    read = io::read_install_state(updater);
    version = io::installed_version(updater);
  }));
  EXPECT_FALSE(read);
  EXPECT_FALSE(version);
}

TEST_F(InstallStateTest, FailedWritesLeaveThePreviousFile) {
  ASSERT_TRUE(io::write_install_state(updater, fixture()));
  io::InstallState changed = fixture();
  changed.version = "9";

  // The temporary cannot be created.
  fs::create_directory(dir / ".kxsync.tmp");
  // The writer does not clear away a folder that stands where its temporary belongs; it fails
  // before the record is touched.
  auto e = io::write_install_state(updater, changed);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "io: Is a directory");
  EXPECT_EQ(slurp(file()), kGolden);
  // Frees the temporary's name again, so that the next write gets past creating it and fails at
  // the rename instead.
  fs::remove(dir / ".kxsync.tmp");

  // The rename fails: the temporary stays behind, the old file is untouched.
  fs::remove(file());
  // A file cannot be renamed over a folder, so a folder at the record's own path lets the
  // temporary be written and stops only the last step.
  fs::create_directories(dir / ".kxsync" / "x");
  e = io::write_install_state(updater, changed);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().kind(), kdist_core::DistError::Kind::Io);
  EXPECT_TRUE(fs::exists(dir / ".kxsync.tmp"));

  // The writer does not create a missing install folder, and the readers treat one as having no
  // record.
  Updater missing(dir / "nope", Platform::Windows);
  EXPECT_EQ(io::write_install_state(missing, changed).error().message(), "io: No such file or directory");
  EXPECT_FALSE(io::has_install_state(missing));
  EXPECT_FALSE(io::installed_version(missing));
}

TEST_F(InstallStateTest, RefreshLaunchConfigRewritesOnlyADifferentList) {
  EXPECT_EQ(io::refresh_launch_config(updater, fixture().config), false);  // no record
  ASSERT_TRUE(io::write_install_state(updater, fixture()));
  struct stat before{};
  // A write replaces the file by renaming a new one over it, which changes the inode number. An
  // unchanged number therefore proves that nothing was written, which equal content alone would
  // not.
  ASSERT_EQ(::stat(file().c_str(), &before), 0);

  // The same profiles, the environment given in another order.
  auto same = records::from_text<GameConfig>(
      R"({"launch":[{"id":"vr","name":"VR","platform":"windows","executable":"Game.exe",)"
      R"("args":["--vr","--cache=${cache_dir}"],"env":{"B":"2","A":"1"},"working_dir":"bin"},)"
      R"({"id":"flat","name":"Flat","platform":"linux"}]})");
  ASSERT_TRUE(same);
  EXPECT_EQ(io::refresh_launch_config(updater, *same), false);
  struct stat after{};
  ASSERT_EQ(::stat(file().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // not replaced

  GameConfig reordered = *same;
  // The order of the profiles counts as a difference, unlike the order of the environment
  // variables inside one.
  std::swap(reordered.launch[0], reordered.launch[1]);
  EXPECT_EQ(io::refresh_launch_config(updater, reordered), true);
  io::InstallState expected = fixture();
  expected.config = reordered;
  EXPECT_EQ(io::read_install_state(updater), expected);  // last_updated unchanged

  // An empty list is a change like any other: it replaces the stored one and takes the "config"
  // member out of the file.
  EXPECT_EQ(io::refresh_launch_config(updater, GameConfig{}), true);
  EXPECT_EQ(slurp(file()).find("\"config\""), std::string::npos);
}

// A depot manifest file entry with `chunks` chunk hashes.
manifest::FileEntry entry(std::string path, Multihash root, std::uint64_t size, std::vector<Platform> platforms = {},
                          std::vector<Multihash> chunks = {}) {
  manifest::FileEntry f;
  f.path = std::move(path);
  f.root_hash = root;
  f.size = size;
  // An empty list means that the file belongs to every platform; otherwise it counts only where
  // the updater's platform is named.
  f.platforms = std::move(platforms);
  f.chunks = std::move(chunks);
  return f;
}

// The chunk size of 4 keeps the sums easy to follow: a file of 10 bytes has chunks of 4, 4 and 2.
// No patch manifest is set; a test that needs one adds it.
io::DepotWork decoded(std::string id, std::vector<manifest::FileEntry> files, std::uint32_t chunk_size = 4) {
  io::DepotWork d;
  d.depot_id = std::move(id);
  d.manifest.chunk_size = chunk_size;
  d.manifest.files = std::move(files);
  return d;
}

TEST_F(InstallStateTest, AdoptsAVersionWhoseFilesForThisPlatformAreUnchanged) {
  io::InstallState installed = fixture();
  // Holds only files for Windows, the updater's platform, so `mac-only` in the list below has no
  // counterpart here and must not count as an added file.
  installed.installed_depots = {{"base", 10, {{"a", mh(1)}, {"b", mh(2)}}}, {"extra", 0, {{"c", mh(3)}}}};
  const std::vector<io::DepotWork> unchanged = {
      decoded("base", {entry("a", mh(1), 1), entry("mac-only", mh(9), 1, {Platform::Mac}),
                       entry("b", mh(2), 1, {Platform::Linux, Platform::Windows})}),
      decoded("extra", {entry("c", mh(3), 1)}),
  };
  struct Case {
    const char* what;
    std::vector<io::DepotWork> depots;
  };
  std::vector<Case> refused;
  // Copies `unchanged` on each call and changes the copy, so every case differs from the installed
  // version in one respect only.
  auto with = [&](auto change) {
    auto d = unchanged;
    change(d);
    return d;
  };
  // The changes address files by position: in depot 0, index 0 is "a", 1 is "mac-only" and 2 is
  // "b"; depot 1 holds "c".
  refused.push_back({"file added", with([](auto& d) { d[1].manifest.files.push_back(entry("new", mh(4), 1)); })});
  refused.push_back({"file removed", with([](auto& d) { d[0].manifest.files.erase(d[0].manifest.files.begin()); })});
  refused.push_back({"hash differs", with([](auto& d) { d[0].manifest.files[2].root_hash = mh(7); })});
  refused.push_back({"depot renamed", with([](auto& d) { d[1].depot_id = "extra2"; })});
  refused.push_back({"depot missing", with([](auto& d) { d.pop_back(); })});
  // An empty depot list does not count as unchanged, since the record still lists two depots.
  refused.push_back({"none", {}});

  EXPECT_EQ(io::adopt_unchanged_version(updater, "2", "beta", unchanged), false);  // no record
  ASSERT_TRUE(io::write_install_state(updater, installed));
  for (const auto& c : refused) EXPECT_EQ(io::adopt_unchanged_version(updater, "2", "beta", c.depots), false) << c.what;
  // A refusal leaves the version, the branch and everything else in the record as they were.
  EXPECT_EQ(io::read_install_state(updater), installed);

  // Only another platform's file changed.
  auto other = with([](auto& d) { d[0].manifest.files[1].root_hash = mh(8); });
  // An update that did not finish may have changed files the record lists.
  ASSERT_TRUE(io::mark_update_under_way(updater.install_dir()));
  // The same `other` is adopted two lines further down once the mark is cleared, so the mark alone
  // causes this refusal.
  EXPECT_EQ(io::adopt_unchanged_version(updater, "2", "beta", other), false);
  ASSERT_TRUE(io::clear_update_mark(updater.install_dir()));
  EXPECT_EQ(io::adopt_unchanged_version(updater, "2", "beta", other), true);
  // Only the version and the branch move on; the file lists and `last_updated` stay as they were
  // installed.
  io::InstallState expected = installed;
  expected.version = "2";
  expected.branch = "beta";
  EXPECT_EQ(io::read_install_state(updater), expected);

  // A record without file lists cannot be compared.
  io::InstallState no_files = installed;
  for (auto& d : no_files.installed_depots) d.files.clear();
  ASSERT_TRUE(io::write_install_state(updater, no_files));
  // Both sides have the same depot names and no files, so a plain comparison would find them
  // equal. It must still refuse, because an empty list in the record means that the files are not
  // known.
  EXPECT_EQ(io::adopt_unchanged_version(updater, "3", "main", {decoded("base", {}), decoded("extra", {})}), false);
}

TEST_F(InstallStateTest, EstimatesPatchAndChunkBytes) {
  EXPECT_FALSE(io::estimate_download(updater, {}));  // no record
  io::InstallState installed = fixture();
  installed.installed_depots = {{"base", 0, {{"old.bin", mh(1)}, {"same.bin", mh(2)}, {"p.bin", mh(3)}}}};
  ASSERT_TRUE(io::write_install_state(updater, installed));

  // `from` is the content the patch applies to and `stored` the bytes it costs to download;
  // `to_hash` is left unset.
  auto patch = [](std::string path, Multihash from, std::uint64_t stored,
                  manifest::PatchAlgorithm alg = manifest::PatchAlgorithm::bsdiff()) {
    manifest::PatchEntry e;
    e.path = std::move(path);
    e.from_hash = from;
    e.stored_size = stored;
    e.algorithm = alg;
    return e;
  };
  // `moved.bin` costs nothing, because the record has its content as `same.bin`. In `u.bin` the
  // second chunk repeats the first and is free, and the third starts at byte 8 of 9, so it costs
  // 1. In `old.bin` the chunks cover bytes 0 to 4 and 4 to 6, and the third lies past the end and
  // adds 0.
  io::DepotWork base =
      decoded("base", {
                          entry("moved.bin", mh(2), 100, {}, {mh(50)}),  // content already installed elsewhere
                          entry("p.bin", mh(30), 10, {}, {mh(51), mh(52), mh(53)}),   // patched: 7 bytes
                          entry("z.bin", mh(31), 10, {}, {mh(54)}),                   // patch of stored size 0: chunks
                          entry("u.bin", mh(32), 9, {}, {mh(55), mh(55), mh(56)}),    // 4 + (repeat) + 1
                          entry("mac.bin", mh(33), 99, {Platform::Mac}, {mh(57)}),    // other platform
                          entry("old.bin", mh(34), 6, {}, {mh(58), mh(59), mh(60)}),  // unknown patch kind; 4 + 2 + 0
                      });
  base.patch_manifest.emplace();
  // Of the two patches for `p.bin` only the second starts from the installed content, mh(3), so 7
  // is counted once and none of the file's chunks are. The patch for `old.bin` does start from
  // what is installed, but its algorithm is unknown, so the file is counted by its chunks.
  base.patch_manifest->patches = {patch("p.bin", mh(9), 7), patch("p.bin", mh(3), 7), patch("z.bin", mh(31), 0),
                                  patch("old.bin", mh(1), 5, manifest::PatchAlgorithm::unknown(9))};
  // The same chunk counts again in another depot, and a depot's own size rules its chunk lengths.
  io::DepotWork second = decoded("second", {entry("s.bin", mh(40), 10, {}, {mh(55)})}, 8);

  // Repeats are dropped within one depot only: mh(55) costs 4 in "base" and again min(8, 10) = 8
  // in "second". Patch bytes and chunk bytes are reported apart, here 7 and 23.
  auto e = io::estimate_download(updater, {base, second});
  ASSERT_TRUE(e);
  // z.bin: min(4, 10) = 4; u.bin: 4 + 1; old.bin: 4 + 2 + 0; s.bin: 8.
  EXPECT_EQ(*e, (kdist_core::DownloadEstimate{7, 4 + 5 + 6 + 8}));

  io::InstallState no_files = installed;
  no_files.installed_depots[0].files.clear();
  ASSERT_TRUE(io::write_install_state(updater, no_files));
  // Without file lists there is no telling what is already installed, so there is no estimate at
  // all rather than one for a full download.
  EXPECT_FALSE(io::estimate_download(updater, {base}));
}

}  // namespace

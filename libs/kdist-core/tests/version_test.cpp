/*
 * Checks how a version manifest is read from JSON, which faults are reported and where, how a game
 * config is written back, and how a download size is estimated. Most tests build a body by
 * splicing a fragment into a fixed reply, then compare the message from `message_of`. Those
 * messages carry line and column numbers, so changing even one character of the fixed text before
 * a fragment shifts the expected columns.
 */
#include "kdist-core/manifest/version.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kdist-core/manifest/json.hpp"

namespace {

namespace manifest = kdist_core::manifest;
using kdist_core::DepotEntry;
using kdist_core::GameConfig;
using kdist_core::LaunchProfile;
using kdist_core::Multihash;
using kdist_core::Platform;
using kdist_core::Prerequisite;
using kdist_core::VersionManifest;

// The text of the hash whose digest is 32 zero bytes, and of one whose digest is all 0xff.
const std::string kZero = "Hi" + std::string(44, 'A');
// Built from a digest and not spelled out, so the text always matches what `Multihash` itself
// writes. The lambda fills the array first, which lets the constant be set in one expression.
const std::string kOnes = Multihash([] {
                            kdist_core::crypto::ContentHash d{};
                            d.fill(0xff);
                            return d;
                          }())
                              .text();

// Folds both outcomes into one string, so that a table can hold them side by side. "read" tells
// only that the body was accepted, not what values came out of it.
std::string message_of(std::string_view body) {
  auto m = manifest::read_version_manifest(body);
  return m ? std::string("read") : m.error().message();
}

// A complete reply; `depot` and `extra` are spliced in.
std::string reply(const std::string& depot, const std::string& extra = "") {
  // The text up to and including `"depots":[` is 79 characters, so `depot` starts at column 80 and
  // the columns expected below are counted from there. `extra` follows a complete member, so it
  // has to bring its own leading comma.
  return R"({"game_id":"tolmek","branch":"main","version":"1.2.0","timestamp":17,)"
         R"("depots":[)" +
         depot + R"(],"block_endpoint":"https://cdn.test","prerequisites":[])" + extra + "}";
}

// Has to stay below `kZero`: globals of one source file are initialised in the order they are
// defined.
const std::string kDepot = R"({"depot_id":"base","manifest_hash":")" + kZero + R"("})";

TEST(VersionManifest, ReadsTheFullReply) {
  const std::string body = R"({
  "game_id": "tolmek", "branch": "beta", "version": "2.0.1", "timestamp": 0,
  "config": {"launch": [{"id": "vr", "name": "VR", "platform": {"windows": null},
                         "executable": "Game.exe", "args": ["-vr"], "env": {"B": "2", "A": "1", "B": "3"},
                         "working_dir": null, "later": {"x": [1]}}]},
  "depots": [{"depot_id": "base", "depot_hash": ")" +
                           kZero + R"(", "kek": "k", "manifest_url": "https://m",
              "patch_hash": ")" +
                           kOnes + R"(", "patch_url": null, "platform": "linux",
              "install_size_bytes": 18446744073709551615, "download_size_bytes": 5}],
  "block_headers": [{"name": "X-Token", "value": "t"}, ["Cookie", "c=1"]],
  "block_endpoint": "https://cdn.test",
  "prerequisites": [{"id": "vc", "display_name": "VC++", "url": "https://vc", "hash": ")" +
                           kOnes + R"(",
                     "platforms": ["windows"], "install_args": ["/quiet"]},
                    ["dx", "DirectX", "https://dx", ")" +
                           kZero + R"(", [], []]],
  "service_added": [[[]]]
}
  )";
  // Besides known members the body holds `later` and `service_added`, nested values that no check
  // looks at. The reply must be read in spite of them.
  auto m = manifest::read_version_manifest(body);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->branch, "beta");
  EXPECT_EQ(m->timestamp, 0u);
  ASSERT_EQ(m->config.launch.size(), 1u);
  const LaunchProfile& p = m->config.launch[0];
  // Here the platform came as an object with a null value, `{"windows": null}`; the depot below
  // gives it as a plain string. Both forms are accepted.
  EXPECT_EQ(p.platform, Platform::Windows);
  EXPECT_EQ(p.executable, "Game.exe");
  EXPECT_EQ(p.env, (std::map<std::string, std::string>{{"A", "1"}, {"B", "3"}}));  // later value wins
  EXPECT_FALSE(p.working_dir);
  ASSERT_EQ(m->depots.size(), 1u);
  const DepotEntry& d = m->depots[0];
  // The body calls this member `depot_hash`, which is read into `manifest_hash`.
  EXPECT_EQ(d.manifest_hash.text(), kZero);
  EXPECT_EQ(d.kek, "k");
  EXPECT_EQ(d.patch_hash, *Multihash::parse(kOnes));
  EXPECT_FALSE(d.patch_url);
  EXPECT_EQ(d.platform, Platform::Linux);
  // The largest 64-bit value, 2^64 - 1. A reader that went through a double would lose its low
  // digits.
  EXPECT_EQ(d.install_size_bytes, 18446744073709551615u);
  // One header was given as an object and the other as a two-element array, mixed in the same
  // list.
  EXPECT_EQ(m->block_headers, (std::vector<kdist_core::BlockHeader>{{"X-Token", "t"}, {"Cookie", "c=1"}}));
  ASSERT_EQ(m->prerequisites.size(), 2u);
  EXPECT_EQ(m->prerequisites[1].display_name, "DirectX");  // array order: id, display_name, url, ...
  EXPECT_EQ(m->prerequisites[1].url, "https://dx");
}

TEST(VersionManifest, OptionalMembersTakeTheirDefaults) {
  auto m = manifest::read_version_manifest(reply(kDepot));
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_TRUE(m->config.launch.empty());
  EXPECT_TRUE(m->block_headers.empty());
  const DepotEntry& d = m->depots.at(0);
  EXPECT_EQ(d, (DepotEntry{"base", *Multihash::parse(kZero), {}, {}, {}, {}, {}, 0, 0}));
  // A depot that names no platform applies here, even though none was asked for in the reply.
  EXPECT_TRUE(d.applies_to(Platform::Mac));

  // The depot's array form needs its first five places, here held by nulls.
  auto a = manifest::read_version_manifest(reply(R"(["base",")" + kZero + R"(",null,null,null])"));
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->depots, m->depots);
}

TEST(VersionManifest, ReadingFaultsGiveTheReaderTextWithPosition) {
  const std::string no_endpoint =
      R"({"game_id":"g","branch":"b","version":"1","timestamp":1,"depots":[],"prerequisites":[]})";
  const std::string no_prereq =
      R"({"game_id":"g","branch":"b","version":"1","timestamp":1,"depots":[],"block_endpoint":"e"})";
  const std::string two_places = R"(["g","b"])";
  struct Case {
    std::string body;
    std::string text;
  };
  // The column is that of the last byte read when the fault is noticed. A missing field shows only
  // at the closing brace, so the first body, 87 characters long, gives column 87. A wrong value is
  // reported at its end, a repeated key at the closing quote of the second key. In the
  // `depot_hash` case the message says `manifest_hash`, because both spellings fill the same
  // field. An array with a tenth element fails at that element, here column 166.
  const std::vector<Case> cases = {
      {no_endpoint, "missing field `block_endpoint` at line 1 column 87"},
      {no_prereq, "missing field `prerequisites` at line 1 column 89"},
      {two_places, "invalid length 2, expected struct VersionManifest with 9 elements at line 1 column 9"},
      {"{\n\"game_id\": 5}", "invalid type: integer `5`, expected a string at line 2 column 12"},
      {"\"x\"", "invalid type: string \"x\", expected struct VersionManifest at line 1 column 3"},
      {reply(kDepot) + " x", "trailing characters at line 1 column " + std::to_string(reply(kDepot).size() + 2)},
      {reply(R"({"depot_id":"d","manifest_hash":")" + kZero + R"(","depot_hash":")" + kZero + R"("})"),
       "duplicate field `manifest_hash` at line 1 column 172"},
      {reply(R"({"manifest_hash":")" + kZero + R"("})"), "missing field `depot_id` at line 1 column 145"},
      {reply(R"(["base",")" + kZero + R"("])"),
       "invalid length 2, expected struct DepotEntry with 9 elements at line 1 column 136"},
      {reply(R"(["base",")" + kZero + R"(",null,null,null,null,null,0,0,0])"),
       "trailing characters at line 1 column 166"},
  };
  // The body is printed on a mismatch, since the expected text alone does not tell which case
  // failed.
  for (const auto& c : cases) EXPECT_EQ(message_of(c.body), c.text) << c.body;
}

TEST(VersionManifest, NumbersHashesAndPlatformWords) {
  // The text before `t` is 54 characters, so the value starts at column 55: `1.5` ends at 57, `-1`
  // at 56 and `null` at 58.
  auto with_timestamp = [](const std::string& t) {
    return R"({"game_id":"g","branch":"b","version":"1","timestamp":)" + t +
           R"(,"depots":[],"block_endpoint":"e","prerequisites":[]})";
  };
  EXPECT_EQ(message_of(with_timestamp("0")), "read");
  EXPECT_EQ(message_of(with_timestamp("1.5")), "invalid type: floating point `1.5`, expected u64 at line 1 column 57");
  // An exponent makes the number a floating point one even when its value is whole, and the
  // message prints it as 1000.0, not as it was written.
  EXPECT_EQ(message_of(with_timestamp("1e3")),
            "invalid type: floating point `1000.0`, expected u64 at line 1 column 57");
  // A negative integer has the right type but is out of range, hence "invalid value" where the
  // fractions give "invalid type".
  EXPECT_EQ(message_of(with_timestamp("-1")), "invalid value: integer `-1`, expected u64 at line 1 column 56");
  EXPECT_EQ(message_of(with_timestamp("null")), "invalid type: null, expected u64 at line 1 column 58");

  auto with_hash = [](const std::string& h) { return reply(R"({"depot_id":"d","manifest_hash":")" + h + R"("})"); };
  // A hash text is the unpadded base64 of 34 bytes, a two-byte prefix and the 32-byte digest: 272
  // bits need 46 characters. This one has the right length but ends in a padding sign. The next
  // one is a character short, which is why its closing quote is at column 158 and not 159.
  const std::string padded = kZero.substr(0, 45) + "=";
  EXPECT_EQ(message_of(with_hash(padded)), "invalid multihash at line 1 column 159");
  EXPECT_EQ(message_of(with_hash(kZero.substr(0, 45))), "invalid multihash at line 1 column 158");
  // 34 bytes that are not BLAKE3's multihash prefix.
  EXPECT_EQ(message_of(with_hash("AA" + std::string(44, 'A'))), "invalid multihash at line 1 column 159");

  auto with_platform = [](const std::string& p) {
    return reply(R"({"depot_id":"d","manifest_hash":")" + kZero + R"(","platform":)" + p + "}");
  };
  EXPECT_EQ(message_of(with_platform("\"mac\"")), "read");
  EXPECT_EQ(message_of(with_platform("null")), "read");
  EXPECT_EQ(message_of(with_platform("{\"linux\":null}")), "read");
  // Platform words are matched with their case, so a capital letter makes the word unknown.
  EXPECT_EQ(message_of(with_platform("\"Windows\"")),
            "unknown variant `Windows`, expected one of `windows`, `linux`, `mac` at line 1 column 180");
  // The object form needs exactly one key, so an empty object is refused at its closing brace.
  EXPECT_EQ(message_of(with_platform("{}")), "invalid value: map, expected map with a single key at line 1 column 173");

  // Lists do not take null for their empty default.
  EXPECT_EQ(message_of(reply(kDepot, R"(,"block_headers":null)")),
            "invalid type: null, expected a sequence at line 1 column 240");
}

TEST(VersionManifest, PrerequisitesNeedEveryKey) {
  const std::string base =
      R"({"id":"vc","display_name":"VC","url":"u","hash":")" + kZero + R"(","platforms":["windows"])";
  // Unlike `reply`, this leaves the depots empty and splices into `prerequisites`.
  auto body = [](const std::string& prereq) {
    return R"({"game_id":"g","branch":"b","version":"1","timestamp":1,"depots":[],"block_endpoint":"e","prerequisites":[)" +
           prereq + "]}";
  };
  // `base` is left open on purpose: closing it here drops the last key, while the next line adds
  // that key before the brace. An empty list is accepted, but the key itself must be there.
  EXPECT_EQ(message_of(body(base + "}")), "missing field `install_args` at line 1 column 227");
  EXPECT_EQ(message_of(body(base + R"(,"install_args":[]})")), "read");
  // The array form is just as strict: five of six places are not enough, even though the missing
  // one would be a list.
  EXPECT_EQ(message_of(body(R"(["vc","VC","u",")" + kZero + R"(",[]])")),
            "invalid length 5, expected struct Prerequisite with 6 elements at line 1 column 173");
}

TEST(VersionManifest, NestingIsLimitedTo127LevelsAnywhere) {
  // The document is level 1; `deep` adds n more levels inside an unknown member.
  auto with_depth = [](std::size_t n) {
    const std::string deep = std::string(n, '[') + std::string(n, ']');
    return std::string(R"({"x":)") + deep +
           R"(,"game_id":"g","branch":"b","version":"1","timestamp":1,)"
           R"("depots":[],"block_endpoint":"e","prerequisites":[]})";
  };
  // 126 brackets and the document itself make 127 levels, the deepest that is read.
  EXPECT_EQ(message_of(with_depth(126)), "read");
  // The 128th opening bracket is the 127th '[' , at byte 5 + 127 = column 132.
  EXPECT_EQ(message_of(with_depth(127)), "recursion limit exceeded at line 1 column 132");
  // Brackets inside strings do not count.
  EXPECT_EQ(message_of(with_depth(1).insert(1, "\"[[[" + std::string(200, '{') + "\":1,")), "read");
  // A fault met before the deep part is the one reported.
  EXPECT_EQ(message_of(R"({"game_id":5,"x":)" + std::string(200, '[')),
            "invalid type: integer `5`, expected a string at line 1 column 12");
}

// The first profile has only its three required members set, the second has all seven, so the text
// shows what is left out and in which order the rest is written.
TEST(VersionManifest, LaunchProfilesAreWrittenWithoutAbsentMembers) {
  GameConfig config{
      {LaunchProfile{"flat", "Flat", Platform::Linux, std::nullopt, {}, {}, std::nullopt},
       LaunchProfile{"vr", "VR", Platform::Windows, "G.exe", {"-a", "b"}, {{"b", "2"}, {"A", "1"}}, "w"}}};
  // The env entries come out sorted by byte value, "A" before "b", although they were given the
  // other way round.
  auto text = records::to_text(config);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"launch":[{"id":"flat","name":"Flat","platform":"linux"},)"
                   R"({"id":"vr","name":"VR","platform":"windows","executable":"G.exe","args":["-a","b"],)"
                   R"("env":{"A":"1","b":"2"},"working_dir":"w"}]})");
  // Members left out of the text must come back as the same empty values, or this comparison
  // fails.
  auto back = records::from_text<GameConfig>(*text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, config);
  // `launch` is written even when empty, unlike the empty `args` and `env` of a profile.
  EXPECT_EQ(records::to_text(GameConfig{})->c_str(), std::string(R"({"launch":[]})"));
  EXPECT_EQ(records::from_text<LaunchProfile>(R"(["a","A"])").error().message(),
            "invalid length 2, expected struct LaunchProfile with 7 elements at line 1 column 9");
}

TEST(VersionManifest, DownloadSizeFollowsTheStoredToInstalledRatio) {
  std::vector<DepotEntry> depots(3);
  depots[0].install_size_bytes = 400;
  depots[0].download_size_bytes = 100;
  depots[1].platform = Platform::Windows;
  depots[1].install_size_bytes = 400;
  depots[1].download_size_bytes = 300;
  depots[2].platform = Platform::Mac;  // does not apply
  depots[2].install_size_bytes = 1000;
  // The first two depots count, one having no platform and the other the right one. Together they
  // store 400 bytes for 800 installed, so 80 bytes become 80 * 400 / 800 = 40. Counting the Mac
  // depot too would give 17.
  EXPECT_EQ(manifest::expected_download_bytes(depots, Platform::Windows, 80), 40u);
  // 128-bit intermediate: no overflow for large figures.
  depots[0].download_size_bytes = 0;
  depots[1].download_size_bytes = 800;
  // Stored and installed are now both 800, so the result equals the input, but the product 2^62 *
  // 800 on the way there does not fit in 64 bits.
  EXPECT_EQ(manifest::expected_download_bytes(depots, Platform::Windows, std::uint64_t{1} << 62),
            std::uint64_t{1} << 62);
  // Without depots there is no ratio to apply, and the figure is returned as it came.
  EXPECT_EQ(manifest::expected_download_bytes({}, Platform::Windows, 77), 77u);

  EXPECT_EQ((kdist_core::DownloadEstimate{1, 2}).debug(), "DownloadEstimate { patch_bytes: 1, chunk_bytes: 2 }");
}

}  // namespace

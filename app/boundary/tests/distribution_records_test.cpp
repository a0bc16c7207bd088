// The distribution records as the launcher reads them from the service's
// replies; their codecs belong to the distribution core and are used as they are.
#include <gtest/gtest.h>

#include <kdist-core/manifest/json.hpp>
#include <kdist-core/manifest/version.hpp>

namespace {

using kdist_core::BlockHeader;
using kdist_core::DepotEntry;
using kdist_core::LaunchProfile;
using kdist_core::Multihash;
using kdist_core::Platform;
using kdist_core::Prerequisite;

// 0x1E, 0x20, then the digest bytes 0..31.
constexpr std::string_view hash_a = "HiAAAQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHw";

// Byte k of the digest holds the value k, which makes this the value form of hash_a. With the code
// and length in front there are 34 bytes, and those take 46 characters without padding, so
// comparing the two forms checks the codec in both directions.
Multihash digest_0_to_31() {
  kdist_core::crypto::ContentHash d{};
  for (std::size_t k = 0; k < d.size(); ++k) d[k] = static_cast<std::uint8_t>(k);
  return Multihash(d);
}

template <class T>
std::string error_of(std::string_view json) {
  // A text that reads well comes back as the word "read", so a case that should have been refused
  // shows up as a plain mismatch instead of asking a good result for its error.
  auto r = records::from_text<T>(json);
  return r ? std::string("read") : r.error().message();
}

TEST(DistributionRecords, PlatformWords) {
  // A platform can be a bare word or an object with that word as its one key and null as the
  // value. Writing uses the bare word, and a capital letter makes the word unknown.
  EXPECT_EQ(records::from_text<Platform>(R"("mac")").value(), Platform::Mac);
  EXPECT_EQ(records::from_text<Platform>(R"({"linux":null})").value(), Platform::Linux);
  EXPECT_EQ(records::to_text(std::vector{Platform::Windows, Platform::Linux, Platform::Mac}).value(),
            R"(["windows","linux","mac"])");
  EXPECT_EQ(error_of<Platform>(R"("Windows")"),
            "unknown variant `Windows`, expected one of `windows`, `linux`, `mac` at line 1 column 9");
  // The column is where the faulty value ends, not where the record ends: the closing quote of
  // "Windows" is character 44 and the brace is character 45.
  EXPECT_EQ(error_of<LaunchProfile>(R"({"id":"p","name":"Play","platform":"Windows"})"),
            "unknown variant `Windows`, expected one of `windows`, `linux`, `mac` at line 1 column 44");
}

// The last bad text in the list keeps all 46 characters and differs from hash_a only in ending
// with + instead of w, so a length check alone would let it through.
TEST(DistributionRecords, HashTextForm) {
  EXPECT_EQ(digest_0_to_31().text(), hash_a);
  EXPECT_EQ(Multihash::parse(hash_a).value(), digest_0_to_31());
  // Right length, wrong multihash code (0x12) / padded / one character short.
  for (std::string_view bad : {std::string_view("EiAAAQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHw"),
                               std::string_view("HiAAAQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHw=="), hash_a.substr(1),
                               std::string_view("HiAAAQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eH+")})
    EXPECT_FALSE(Multihash::parse(bad)) << bad;
  EXPECT_EQ(error_of<DepotEntry>(R"({"depot_id":"d","manifest_hash":"abc"})"), "invalid multihash at line 1 column 37");
}

TEST(DistributionRecords, Prerequisite) {
  const std::string json = std::string(R"({"id":"vc","display_name":"VC++","url":"https://cdn/vc.exe","hash":")") +
                           std::string(hash_a) + R"(","platforms":["windows"],"install_args":["/quiet"]})";
  Prerequisite vc{"vc", "VC++", "https://cdn/vc.exe", digest_0_to_31(), {Platform::Windows}, {"/quiet"}};
  // The text is compared byte for byte, which fixes the order of the keys and the absence of
  // spaces.
  EXPECT_EQ(records::to_text(vc).value(), json);
  EXPECT_EQ(records::from_text<Prerequisite>(json).value(), vc);
  // The array form drops the keys and goes by place, so moving a field in the record changes what
  // such an array means. The platform inside it uses the object spelling.
  const std::string array = std::string(R"(["vc","VC++","https://cdn/vc.exe",")") + std::string(hash_a) +
                            R"(",[{"windows":null}],["/quiet"]])";
  EXPECT_EQ(records::from_text<Prerequisite>(array).value(), vc);

  const std::string no_args = std::string(R"({"id":"vc","display_name":"VC++","url":"u","hash":")") +
                              std::string(hash_a) + R"(","platforms":[]})";
  // A missing field can be reported only once the object closes, so column 114 is the final brace.
  // The list has no default here, while an explicit empty one is accepted below.
  EXPECT_EQ(error_of<Prerequisite>(no_args), "missing field `install_args` at line 1 column 114");
  // Cuts off the closing brace and appends the absent key, so the two texts differ in nothing
  // else.
  auto empty_args = records::from_text<Prerequisite>(no_args.substr(0, no_args.size() - 1) + R"(,"install_args":[]})");
  ASSERT_TRUE(empty_args) << empty_args.error().message();
  EXPECT_TRUE(empty_args->install_args.empty());
  EXPECT_EQ(error_of<Prerequisite>(R"(["vc","VC++","u"])"),
            "invalid length 3, expected struct Prerequisite with 6 elements at line 1 column 17");
}

TEST(DistributionRecords, DepotEntry) {
  const std::string by_manifest = std::string(R"({"depot_id":"d1","manifest_hash":")") + std::string(hash_a) + R"("})";
  const std::string by_alias = std::string(R"({"depot_id":"d1","depot_hash":")") + std::string(hash_a) + R"("})";
  auto a = records::from_text<DepotEntry>(by_manifest);
  auto b = records::from_text<DepotEntry>(by_alias);
  ASSERT_TRUE(a && b);
  // Either key fills the same member, so the two entries compare equal.
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->manifest_hash, digest_0_to_31());
  EXPECT_FALSE(a->platform);

  const std::string both = std::string(R"({"depot_id":"d1","manifest_hash":")") + std::string(hash_a) +
                           R"(","depot_hash":")" + std::string(hash_a) + R"("})";
  // The two keys share one slot, and the error gives the main name even though the second key was
  // the alias. Column 94 is the end of that second key, so the refusal comes before its value is
  // read.
  EXPECT_EQ(error_of<DepotEntry>(both), "duplicate field `manifest_hash` at line 1 column 94");
  // The first 16 characters are the opening brace and the whole depot_id pair; the added brace is
  // character 17.
  EXPECT_EQ(error_of<DepotEntry>(by_manifest.substr(0, 16) + "}"), "missing field `manifest_hash` at line 1 column 17");

  // Array form: the first five places are required, the rest may be left off.
  const std::string five = std::string(R"(["d1",")") + std::string(hash_a) + R"(","a2V5",null,null])";
  auto short_form = records::from_text<DepotEntry>(five);
  ASSERT_TRUE(short_form) << short_form.error().message();
  EXPECT_EQ(short_form->kek, "a2V5");
  // Places left off the end take their defaults, which for a size is 0.
  EXPECT_EQ(short_form->install_size_bytes, 0u);
  const std::string nine =
      std::string(R"(["d1",")") + std::string(hash_a) + R"(",null,"https://m",null,null,"linux",100,40])";
  auto full = records::from_text<DepotEntry>(nine);
  ASSERT_TRUE(full) << full.error().message();
  // The platform is the seventh place and the download size the ninth, so the 40 at the end must
  // not land in the place of the 100 before it.
  EXPECT_EQ(full->platform, Platform::Linux);
  EXPECT_EQ(full->download_size_bytes, 40u);
  // Four places are one too few, yet the message gives the full count of 9 and not the 5 that
  // would be enough.
  EXPECT_EQ(error_of<DepotEntry>(std::string(R"(["d1",")") + std::string(hash_a) + R"(",null,null])"),
            "invalid length 4, expected struct DepotEntry with 9 elements at line 1 column 65");
}

TEST(DistributionRecords, BlockHeaderAndLaunchProfile) {
  // With keys the order in the text is free; in the array form below, the name has to come first.
  EXPECT_EQ(records::from_text<BlockHeader>(R"({"value":"v","name":"X-Key"})").value(), (BlockHeader{"X-Key", "v"}));
  EXPECT_EQ(records::from_text<BlockHeader>(R"(["X-Key","v"])").value(), (BlockHeader{"X-Key", "v"}));
  EXPECT_EQ(error_of<BlockHeader>(R"(["X-Key"])"),
            "invalid length 1, expected struct BlockHeader with 2 elements at line 1 column 9");
  EXPECT_EQ(error_of<BlockHeader>(R"({"name":"X"})"), "missing field `value` at line 1 column 12");

  // Three keys are enough for a profile: the remaining four members stay empty.
  auto minimal = records::from_text<LaunchProfile>(R"({"id":"p","name":"Play","platform":"windows"})");
  ASSERT_TRUE(minimal) << minimal.error().message();
  EXPECT_EQ(*minimal, (LaunchProfile{"p", "Play", Platform::Windows, {}, {}, {}, {}}));
  // The object in the sixth place lists B before A and still equals a value built with A first, so
  // key order plays no part in the comparison.
  auto full =
      records::from_text<LaunchProfile>(R"(["vr","VR","windows","bin/game.exe",["-vr"],{"B":"2","A":"1"},"bin"])");
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(*full,
            (LaunchProfile{"vr", "VR", Platform::Windows, "bin/game.exe", {"-vr"}, {{"A", "1"}, {"B", "2"}}, "bin"}));
  EXPECT_EQ(error_of<LaunchProfile>(R"(["p","Play"])"),
            "invalid length 2, expected struct LaunchProfile with 7 elements at line 1 column 12");
  EXPECT_EQ(error_of<LaunchProfile>("3"),
            "invalid type: integer `3`, expected struct LaunchProfile at line 1 column 1");
}

TEST(DistributionRecords, DepotFaultInsideAVersionManifest) {
  const std::string body = std::string(R"({"game_id":"g","branch":"main","version":"1.0.0","timestamp":1,)") +
                           R"("depots":[{"depot_id":"d","manifest_hash":")" + std::string(hash_a) +
                           R"(","depot_hash":")" + std::string(hash_a) +
                           R"("}],"block_endpoint":"https://b","prerequisites":[]})";
  auto read = kdist_core::manifest::read_version_manifest(body);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().reason(), "duplicate field `manifest_hash`");
  ASSERT_TRUE(read.error().position());
  EXPECT_EQ(read.error().position()->line, 1u);
}

}  // namespace

/*
 * Checks how the library shortcuts and their artwork are written, updated, moved and removed in a
 * temporary Steam folder with two countable users. Tests seed shortcuts.vdf through write_vdf or
 * raw bytes, run apply_all_users or update_shortcuts_vdf, and read the result back with parse_vdf.
 * Small accessors pick values out of the parsed tree, while zlib_appid and facts work out ids and
 * image properties separately from the code under test. Modification times and byte comparisons
 * show that a repeated pass leaves the files alone.
 */
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "logging/capture.hpp"
#include "platform/read_file.hpp"
#include "steamvr/shortcut/artwork.hpp"
#include "steamvr/shortcut/library.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace stdfs = std::filesystem;
using orvane::steamvr::shortcut::VdfEntry;
using orvane::steamvr::shortcut::VdfMap;
using orvane::steamvr::shortcut::apply_all_users;
using orvane::steamvr::shortcut::find;
using orvane::steamvr::shortcut::grid_image_names;
using orvane::steamvr::shortcut::grid_images;
using orvane::steamvr::shortcut::library_shortcut_in_place;
using orvane::steamvr::shortcut::not_readable_text;
using orvane::steamvr::shortcut::parse_vdf;
using orvane::steamvr::shortcut::steam_root;
using orvane::steamvr::shortcut::tall_image;
using orvane::steamvr::shortcut::update_shortcuts_vdf;
using orvane::steamvr::shortcut::user_config_dirs;
using orvane::steamvr::shortcut::wanted_entries;
using orvane::steamvr::shortcut::write_vdf;
using test_support::write_file;
using namespace std::string_literals;
using ::testing::ElementsAre;

// A file that cannot be read makes value() throw, which fails the test instead of comparing
// against empty text.
std::string read_bytes(const stdfs::path& p) { return platform::read_file(p).value(); }

std::vector<std::string> keys(const VdfMap& map) {
  std::vector<std::string> out;
  for (const auto& e : map) out.push_back(e.key);
  return out;
}

// The result refers into the argument. When root_of's temporary is passed, the list must be copied
// or used up within the same expression, as the callers below do.
const VdfMap& shortcuts_of(const VdfMap& root) { return std::get<VdfMap>(find(root, "shortcuts")->value); }
const VdfMap& map_of(const VdfEntry& e) { return std::get<VdfMap>(e.value); }
// The key must be present, here and in number; std::get throws when the value has another type.
std::string text_at(const VdfMap& m, std::string_view k) { return std::get<std::string>(find(m, k)->value); }
std::int32_t number(const VdfMap& m, std::string_view k) { return std::get<std::int32_t>(find(m, k)->value); }

// The expected id is the CRC-32 of the Exe text, quotes included, directly followed by the name,
// with the top bit set: a checksum of 0x12345678 gives 0x92345678. The file holds it as a signed
// 32-bit number, negative because of that bit, so the tests cast back before comparing.
std::uint32_t zlib_appid(std::string_view exe, std::string_view name) {
  const std::string bytes = std::string(exe) + std::string(name);
  return static_cast<std::uint32_t>(
             ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()))) |
         0x80000000u;
}

struct ImageFacts {
  std::string format;  // "png-rgb", "png-rgba", "jpeg-baseline"
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const ImageFacts&, const ImageFacts&) = default;
};

std::uint32_t be32(std::string_view s, std::size_t at) {
  // Each char goes through uint8_t first, since a signed char of 0x80 or more would otherwise
  // spread its sign over the upper bits. The bytes 00 00 01 CC give 256 + 204 = 460.
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

ImageFacts facts(std::string_view b) {
  // After the 8-byte signature come the chunk's length, its type at 12, the width at 16, the
  // height at 20, the bit depth at 24 and the colour type at 25, where 2 is RGB and 6 is RGB with
  // alpha.
  if (b.starts_with("\x89PNG\r\n\x1a\n") && b.substr(12, 4) == "IHDR" && b[24] == 8) {
    const char type = b[25];
    return {type == 2 ? "png-rgb" : type == 6 ? "png-rgba" : "png-other", be32(b, 16), be32(b, 20)};
  }
  // The s suffix keeps the zero byte in the literal. As a plain C string it would end after four
  // characters and could not equal the five-byte slice.
  if (b.starts_with("\xFF\xD8") && b.substr(6, 5) == "JFIF\0"s) {
    // Walks the segments from just behind the two-byte start marker. The bound keeps the furthest
    // read, b[i + 8], inside the data.
    for (std::size_t i = 2; i + 9 < b.size();) {
      const auto marker = std::uint8_t(b[i + 1]);
      const std::size_t length = (std::uint8_t(b[i + 2]) << 8) | std::uint8_t(b[i + 3]);
      // A baseline frame header stores the height before the width, behind one byte of sample
      // precision. A width of 1920 is held as 07 80, that is 7 * 256 + 128.
      if (marker == 0xC0) {
        return {"jpeg-baseline", std::uint32_t((std::uint8_t(b[i + 7]) << 8) | std::uint8_t(b[i + 8])),
                std::uint32_t((std::uint8_t(b[i + 5]) << 8) | std::uint8_t(b[i + 6]))};
      }
      // The other markers from C1 to CF open frames of another coding and end the search as
      // unknown. C4, C8 and CC lie in that range but are not frame headers, so they are skipped
      // like other segments.
      if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) break;
      // The stored length counts its own two bytes but not the marker's two. A 16-byte JFIF
      // segment at 2 therefore leads to 2 + 2 + 16 = 20.
      i += 2 + length;
    }
  }
  return {"unknown", 0, 0};
}

// A Steam folder with users 1001 and 1002, and accounts that do not count:
// "0", one holding a letter, one all-digit without config.
struct SteamFixture : ::testing::Test {
  // Must stay ahead of the paths, whose initialisers call env.root(): members are built in the
  // order they are declared.
  test_support::TempEnv env;
  logging::LogCapture logs;
  stdfs::path steam = env.root() / "Steam";
  stdfs::path user1 = steam / "userdata/1001/config";
  stdfs::path user2 = steam / "userdata/1002/config";
  // The space in the folder name makes the quoting of Exe and StartDir matter. Nothing is created
  // at this path; the tests use it as text.
  stdfs::path exe = "/opt/Orvane Launcher/orvane-launcher";

  SteamFixture() {
    for (const char* account : {"0/config", "12a/config", "1001/config", "1002/config", "555"}) {
      stdfs::create_directories(steam / "userdata" / account);
    }
    write_file(env.home() / ".steam/registry.vdf",
               "\"Registry\" { \"HKCU\" { \"Software\" { \"Valve\" { \"Steam\" { \"SteamPath\" \"" + steam.string() +
                   "\" } } } } }");
  }

  VdfMap root_of(const stdfs::path& user) { return parse_vdf(read_bytes(user / "shortcuts.vdf")).value(); }
};

TEST_F(SteamFixture, AddingWritesBothEntriesWithTheirFieldsAndArtwork) {
  ASSERT_EQ(steam_root(), steam);
  // The order of users is left open, since directory iteration promises none.
  EXPECT_THAT(user_config_dirs(steam), ::testing::UnorderedElementsAre(user1, user2));
  EXPECT_FALSE(library_shortcut_in_place(steam, true, exe));
  EXPECT_EQ(apply_all_users(steam, true, exe), 0u);
  EXPECT_FALSE(stdfs::exists(steam / "userdata/0/config/shortcuts.vdf"));
  EXPECT_FALSE(stdfs::exists(steam / "userdata/12a/config/shortcuts.vdf"));

  // The quotes belong to the stored Exe value and therefore to the input of the id's checksum.
  const std::string quoted = "\"" + exe.string() + "\"";
  const auto vr_id = zlib_appid(quoted, "TOLMEK");
  const auto desktop_id = zlib_appid(quoted, "TOLMEK Desktop");
  for (const auto& user : {user1, user2}) {
    const auto root = root_of(user);
    EXPECT_THAT(keys(root), ElementsAre("shortcuts"));
    const auto& list = shortcuts_of(root);
    ASSERT_THAT(keys(list), ElementsAre("0", "1"));
    const auto& vr = map_of(list[0]);
    // The exact sequence is checked, because a VdfMap keeps its entries in file order and a
    // changed order would change the written bytes.
    EXPECT_THAT(keys(vr),
                ElementsAre("appid", "AppName", "Exe", "StartDir", "icon", "LaunchOptions", "IsHidden",
                            "AllowDesktopConfig", "AllowOverlay", "OpenVR", "ShortcutPath", "Devkit", "DevkitGameID",
                            "DevkitOverrideAppID", "LastPlayTime", "FlatpakAppID", "sortas", "tags"));
    EXPECT_EQ(static_cast<std::uint32_t>(number(vr, "appid")), vr_id);
    EXPECT_EQ(text_at(vr, "AppName"), "TOLMEK");
    EXPECT_EQ(text_at(vr, "Exe"), quoted);
    EXPECT_EQ(text_at(vr, "StartDir"), "\"/opt/Orvane Launcher\"");
    // The icon is an absolute path into this user's own grid folder, so the two users' files
    // differ here although the ids are equal.
    EXPECT_EQ(text_at(vr, "icon"), (user / "grid" / (std::to_string(vr_id) + "_icon.png")).string());
    EXPECT_EQ(text_at(vr, "LaunchOptions"), "k-launcher://launch/TolmekVr0Catalogue0Id?mode=vr");
    EXPECT_EQ(number(vr, "IsHidden"), 0);
    EXPECT_EQ(number(vr, "AllowDesktopConfig"), 1);
    EXPECT_EQ(number(vr, "AllowOverlay"), 1);
    EXPECT_EQ(number(vr, "OpenVR"), 1);
    EXPECT_EQ(text_at(vr, "ShortcutPath"), "");
    EXPECT_TRUE(map_of(*find(vr, "tags")).empty());
    const auto& desktop = map_of(list[1]);
    EXPECT_EQ(static_cast<std::uint32_t>(number(desktop, "appid")), desktop_id);
    EXPECT_EQ(text_at(desktop, "LaunchOptions"), "k-launcher://launch/TolmekVr0Catalogue0Id?mode=desktop");
    EXPECT_EQ(number(desktop, "OpenVR"), 0);

    const auto id = std::to_string(vr_id);
    // Artwork is found by name: the unsigned decimal id plus a suffix for each kind of image. The
    // checks compare format and size, not the picture.
    const std::pair<std::string, ImageFacts> art[] = {
        {id + ".png", {"png-rgb", 460, 215}},
        {id + "p.png", {"png-rgb", 600, 900}},
        {id + "_hero.jpg", {"jpeg-baseline", 1920, 620}},
        {id + "_logo.png", {"png-rgba", 1200, 191}},
        {id + "_icon.png", {"png-rgba", 512, 512}},
    };
    for (const auto& [name, expected] : art) EXPECT_EQ(facts(read_bytes(user / "grid" / name)), expected) << name;
    EXPECT_TRUE(stdfs::exists(user / "grid" / (std::to_string(desktop_id) + "_hero.jpg")));
  }
  // One message for each of the two users. The count staying at 2 after the second pass shows that
  // nothing was reported as updated again.
  EXPECT_EQ(logs.find("steam: updated the library shortcuts").size(), 2u);

  // A second pass changes nothing and writes nothing.
  const auto vdf_time = stdfs::last_write_time(user1 / "shortcuts.vdf");
  const auto art_time = stdfs::last_write_time(user1 / "grid" / (std::to_string(vr_id) + ".png"));
  EXPECT_TRUE(library_shortcut_in_place(steam, true, exe));
  EXPECT_EQ(apply_all_users(steam, true, exe), 0u);
  EXPECT_EQ(stdfs::last_write_time(user1 / "shortcuts.vdf"), vdf_time);
  EXPECT_EQ(stdfs::last_write_time(user1 / "grid" / (std::to_string(vr_id) + ".png")), art_time);
  EXPECT_EQ(logs.find("steam: updated the library shortcuts").size(), 2u);

  // Without SteamPath the ~/.steam/steam link leads to the same folder.
  stdfs::remove(env.home() / ".steam/registry.vdf");
  // With the registry file gone and no link made yet there is nothing to lead to the folder, so
  // the lookup comes back empty.
  EXPECT_FALSE(steam_root());
  stdfs::create_directory_symlink(steam, env.home() / ".steam/steam");
  // Compared with the canonical path, because the temporary root may itself be reached through a
  // link.
  EXPECT_EQ(steam_root(), stdfs::canonical(steam));
}

TEST_F(SteamFixture, OurEntryKeepsItsPlaceAndItsUserFields) {
  // Recognised as ours although the name and the program's file name differ in case and the folder
  // is another one. The id 5 ties the entry to the old artwork file 5_hero.jpg below.
  VdfMap ours{{"appid", std::int32_t{5}},
              {"AppName", "tolmek"s},
              {"Exe", "\"/old/place/ORVANE-LAUNCHER\""s},
              {"LastPlayTime", std::int32_t{1700000000}},
              {"tags", VdfMap{{"0", "favorite"s}}}};
  VdfMap other{{"AppName", "TOLMEK"s}, {"Exe", "\"/games/other-program\""s}};
  VdfMap root{{"shortcuts", VdfMap{{"0", other}, {"1", ours}, {"2", VdfMap{{"AppName", "Game"s}}}}}};
  write_file(user1 / "shortcuts.vdf", write_vdf(root));
  write_file(user1 / "grid/5_hero.jpg", "old artwork");

  EXPECT_EQ(apply_all_users(steam, true, exe), 0u);
  const auto after = shortcuts_of(root_of(user1));
  // Our entry is updated under key "1" where it stood. The desktop entry did not exist, so it is
  // appended after the three present ones as "3".
  ASSERT_THAT(keys(after), ElementsAre("0", "1", "2", "3"));
  EXPECT_EQ(text_at(map_of(after[0]), "Exe"), "\"/games/other-program\"");  // not ours: same name, other program
  const auto& mine = map_of(after[1]);
  EXPECT_EQ(text_at(mine, "AppName"), "TOLMEK");
  EXPECT_EQ(text_at(mine, "Exe"), "\"" + exe.string() + "\"");
  // The play time and the tags belong to the user and must survive the update, unlike the name,
  // Exe and id.
  EXPECT_EQ(number(mine, "LastPlayTime"), 1700000000);
  EXPECT_EQ(map_of(*find(mine, "tags")), (VdfMap{{"0", "favorite"s}}));
  EXPECT_EQ(text_at(map_of(after[3]), "AppName"), "TOLMEK Desktop");
  EXPECT_FALSE(stdfs::exists(user1 / "grid/5_hero.jpg"));  // the old appid's artwork went
}

// Our entries are rewritten where they stand, whatever the other keys: a
// second pass changes nothing, so the shortcut reads in place at once.
TEST_F(SteamFixture, ASecondPassChangesNothingBesideAKeyThatIsNoNumber) {
  EXPECT_EQ(apply_all_users(steam, true, exe), 0u);
  VdfMap root = root_of(user1);
  // The file written by the first pass has "shortcuts" as its one root entry, so front() is that
  // list. It is a reference, so the push below changes root itself.
  auto& shortcuts = std::get<VdfMap>(root.front().value);
  shortcuts.push_back({"x", VdfMap{{"AppName", "Game"s}, {"Exe", "\"/games/game\""s}}});
  write_file(user1 / "shortcuts.vdf", write_vdf(root));
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    // Taken anew in each pass, so the comparison covers that pass alone. Renumbering the entries
    // by position would turn "x" into "2" and show up here.
    const std::string before = read_bytes(user1 / "shortcuts.vdf");
    EXPECT_TRUE(library_shortcut_in_place(steam, true, exe));
    EXPECT_EQ(apply_all_users(steam, true, exe), 0u);
    EXPECT_EQ(read_bytes(user1 / "shortcuts.vdf"), before);
    EXPECT_THAT(keys(shortcuts_of(root_of(user1))), ElementsAre("0", "1", "x"));
  }
}

TEST_F(SteamFixture, AnUnreadableFileIsLeftAloneAndTheOthersGoOn) {
  // The first 08 closes the shortcuts map and the second closes the root, so the last zero byte
  // lies behind the end of the tree. parse_vdf refuses that, because the root must end at the last
  // byte.
  const std::string broken = "\x00shortcuts\x00\x08\x08\x00"s;
  write_file(user1 / "shortcuts.vdf", broken);
  // The result counts the users that failed: 1001 does, while 1002 still gets its two entries.
  EXPECT_EQ(apply_all_users(steam, true, exe), 1u);
  EXPECT_EQ(read_bytes(user1 / "shortcuts.vdf"), broken);
  // The failure comes before any artwork is placed, so no images are left behind without entries
  // that use them.
  EXPECT_FALSE(stdfs::exists(user1 / "grid"));
  EXPECT_EQ(shortcuts_of(root_of(user2)).size(), 2u);
  const auto warned = logs.find("steam: could not update the library shortcut");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].field("error"), std::string(not_readable_text));
  EXPECT_EQ(warned[0].field("user"), user1.string());
  EXPECT_FALSE(library_shortcut_in_place(steam, true, exe));

  // An empty file is unreadable even when removing, whereas a file that does not exist counts as
  // nothing to do, as the end of MovingAndRemoving checks.
  write_file(user1 / "shortcuts.vdf", "");
  EXPECT_EQ(update_shortcuts_vdf(user1, wanted_entries(exe), false, true).error(), not_readable_text);
}

TEST_F(SteamFixture, MovingAndRemoving) {
  // Another program's entry takes key "0", so ours are added as "1" and "2" and the test can see
  // that positions are kept.
  write_file(user1 / "shortcuts.vdf", write_vdf(VdfMap{{"shortcuts", VdfMap{{"0", VdfMap{{"AppName", "First"s}}}}}}));
  ASSERT_EQ(apply_all_users(steam, true, exe), 0u);
  const auto old_entries = wanted_entries(exe);
  // The old image paths are collected before the move, because the names come from an id that
  // changes with the program's path.
  const auto old_art = grid_image_names(user1 / "grid", old_entries[0].appid);

  // The launcher moved: new appids, the old artwork goes, the entries stay in place.
  const stdfs::path moved = "/home/u/Apps/orvane-launcher";
  const auto now = wanted_entries(moved);
  EXPECT_NE(now[0].appid, old_entries[0].appid);
  EXPECT_FALSE(library_shortcut_in_place(steam, true, moved));
  ASSERT_EQ(apply_all_users(steam, true, moved), 0u);
  auto list = shortcuts_of(root_of(user1));
  ASSERT_THAT(keys(list), ElementsAre("0", "1", "2"));
  EXPECT_EQ(static_cast<std::uint32_t>(number(map_of(list[1]), "appid")), now[0].appid);
  for (const auto& p : old_art) EXPECT_FALSE(stdfs::exists(p)) << p;
  for (const auto& p : grid_image_names(user1 / "grid", now[1].appid)) EXPECT_TRUE(stdfs::exists(p)) << p;

  // Removing drops both entries and their artwork and keeps the rest in order.
  write_file(user1 / "grid/keep.png", "someone else's");
  // Images go by the ids of the removed entries, so keep.png, whose name holds no such id, has to
  // stay.
  ASSERT_EQ(apply_all_users(steam, false, moved), 0u);
  list = shortcuts_of(root_of(user1));
  EXPECT_THAT(keys(list), ElementsAre("0"));
  EXPECT_EQ(text_at(map_of(list[0]), "AppName"), "First");
  for (const auto& e : now) {
    for (const auto& p : grid_image_names(user1 / "grid", e.appid)) EXPECT_FALSE(stdfs::exists(p)) << p;
  }
  EXPECT_TRUE(stdfs::exists(user1 / "grid/keep.png"));
  // With false the question is turned round: in place then means that neither user has our entries
  // any more.
  EXPECT_TRUE(library_shortcut_in_place(steam, false, moved));

  // Removing where nothing was written creates nothing.
  stdfs::remove_all(user2);
  stdfs::create_directories(user2);
  // The value tells whether the file was changed. An error would not compare equal to false, so
  // this also checks that the call succeeded.
  EXPECT_EQ(update_shortcuts_vdf(user2, now, false, true), false);
  EXPECT_FALSE(stdfs::exists(user2 / "shortcuts.vdf"));
}

TEST_F(SteamFixture, AnIdenticalImageIsNotRewrittenAndAnotherOneIs) {
  const auto entries = wanted_entries(exe);
  const auto images = grid_images(user1 / "grid", entries[0].appid);
  // The first image already holds the exact wanted bytes and the second does not, so one update
  // meets both cases.
  write_file(images[0].path, images[0].bytes);
  write_file(images[1].path, "other bytes");
  const auto untouched = stdfs::last_write_time(images[0].path);
  // True because the user had no shortcuts file yet, so the entries had to be written whatever the
  // state of the images.
  ASSERT_TRUE(update_shortcuts_vdf(user1, entries, true, true).value());
  EXPECT_EQ(stdfs::last_write_time(images[0].path), untouched);
  EXPECT_EQ(read_bytes(images[1].path), tall_image());
}

}  // namespace

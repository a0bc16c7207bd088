/*
 * Pins down the JSON of the library, branch, update check, install and redemption records
 * character by character, along with the exact messages for replies that do not fit. Written
 * records go through expect_written, which also reads the text back, so a key left out on writing
 * must read as its empty value. Service replies go through read_library_reply and
 * read_branches_reply, which accept an entry as an object or as an array of places. Columns in the
 * messages count from 1 within the one-line input.
 */
#include "boundary/library_records.hpp"

#include <gtest/gtest.h>

#include "record_expect.hpp"

namespace {

using boundary::ClientBranch;
using boundary::CustomGameCheck;
using boundary::EntitlementRedemption;
using boundary::InstallOutcome;
using boundary::InstalledAppView;
using boundary::LibraryDepot;
using boundary::LibraryGame;
using boundary::NotSignedIn;
using boundary::UpToDate;
using boundary::UpdateAvailable;
using boundary::UpdateCheck;
using boundary::UpdateCheckError;
using boundary::read_branches_reply;
using boundary::read_library_reply;
using boundary::redemption_kind_depot;
using boundary::redemption_kind_game;

// The text must be a valid RFC 3339 instant, since the result is unwrapped without looking at its
// error.
records::Instant instant_at(std::string_view text) { return records::parse_rfc3339(text).value(); }

using boundary_test::expect_written;

template <class T>
std::string text_error(std::string_view json) {
  auto r = records::from_text<T>(json);
  return r ? std::string("read") : r.error().message();
}

TEST(LibraryRecords, LibraryEntriesLeaveOutFlagAndVersion) {
  // With installed_only false and installed_version empty, neither key is written, while an empty
  // display_name still appears as null.
  expect_written(LibraryGame{"a", {}, {}, false, false, {}},
                 R"({"id":"a","display_name":null,"depots":[],"custom":false})");
  expect_written(
      LibraryGame{"g", "Game", {}, false, true, "1.0.0"},
      R"({"id":"g","display_name":"Game","depots":[],"custom":false,"installed_only":true,"installed_version":"1.0.0"})");
  expect_written(LibraryGame{"custom-00ff", "Mine", {}, true, false, {}},
                 R"({"id":"custom-00ff","display_name":"Mine","depots":[],"custom":true})");
  // Depots follow another rule than the game around them: d2 has four empty fields and each is
  // written as null, so all five keys stay present.
  expect_written(
      LibraryGame{"g",
                  {},
                  {LibraryDepot{"d1", "Base", "game", true, "windows"}, LibraryDepot{"d2", {}, {}, {}, {}}},
                  false,
                  false,
                  {}},
      R"({"id":"g","display_name":null,"depots":[{"id":"d1","display_name":"Base","category":"game","default_install":true,"platform":"windows"},{"id":"d2","display_name":null,"category":null,"default_install":null,"platform":null}],"custom":false})");
}

TEST(LibraryRecords, LibraryReplyAsRead) {
  // The least an entry may hold, and the service's unchecked platform word.
  auto games = read_library_reply(
      R"([{"id":"g"},{"id":"h","depots":[{"id":"d","platform":"Plan9","extra":{"x":[1]}}],"more":1}])");
  ASSERT_TRUE(games) << games.error().message();
  ASSERT_EQ(games->size(), 2u);
  EXPECT_EQ((*games)[0], (LibraryGame{"g", {}, {}, false, false, {}}));
  // The platform word is kept as received, and the unknown keys extra and more are skipped, nested
  // content included.
  EXPECT_EQ((*games)[1].depots, (std::vector<LibraryDepot>{{"d", {}, {}, {}, "Plan9"}}));

  // Array form: `id` and `display_name` are required places.
  auto short_form = read_library_reply(R"([["g",null],["h","H",[["d",null]],true]])");
  ASSERT_TRUE(short_form) << short_form.error().message();
  // The places are id, display_name, depots, custom, installed_only and installed_version. This
  // entry stops after custom, so the last two become false and empty.
  EXPECT_EQ((*short_form)[1], (LibraryGame{"h", "H", {LibraryDepot{"d", {}, {}, {}, {}}}, true, false, {}}));

  // Column 6 is the inner closing bracket, where the second place turns out to be absent. The
  // message counts all 6 places although two are enough.
  EXPECT_EQ(read_library_reply(R"([["g"]])").error().message(),
            "invalid length 1, expected struct LibraryGame with 6 elements at line 1 column 6");
  EXPECT_EQ(read_library_reply(R"([{"id":"g","depots":[["d"]]}])").error().message(),
            "invalid length 1, expected struct LibraryDepot with 5 elements at line 1 column 26");
  // A missing id is noticed only when the object closes, hence column 21, its closing brace.
  EXPECT_EQ(read_library_reply(R"([{"display_name":"x"}])").error().message(),
            "missing field `id` at line 1 column 21");
  // Repeating a key fails even with an equal value. Column 33 is the end of the second key, before
  // its value is read.
  EXPECT_EQ(read_library_reply(R"([{"id":"g","custom":true,"custom":true}])").error().message(),
            "duplicate field `custom` at line 1 column 33");
  EXPECT_EQ(read_library_reply(R"({"id":"g"})").error().message(),
            "invalid type: map, expected a sequence at line 1 column 1");
}

TEST(LibraryRecords, Branches) {
  expect_written(ClientBranch{"main", "1.2.0", {}, "public"},
                 R"({"branch":"main","build_version":"1.2.0","description":null,"access":"public"})");
  // Object keys may come in any order and description may be left out. In array form its null must
  // stand, because access comes after it.
  auto branches =
      read_branches_reply(R"([{"access":"beta","branch":"b","build_version":"2"},["c","3",null,"internal"]])");
  ASSERT_TRUE(branches) << branches.error().message();
  EXPECT_EQ(*branches, (std::vector<ClientBranch>{{"b", "2", {}, "beta"}, {"c", "3", {}, "internal"}}));
  EXPECT_EQ(read_branches_reply(R"([["c","3",null]])").error().message(),
            "invalid length 3, expected struct ClientBranch with 4 elements at line 1 column 15");
  EXPECT_EQ(read_branches_reply(R"([{"branch":"b","build_version":"2"}])").error().message(),
            "missing field `access` at line 1 column 35");
}

// Each alternative is one flat object with kind first and its own fields beside it. NotSignedIn
// and CustomGameCheck have nothing but kind to tell them apart on reading.
TEST(LibraryRecords, UpdateCheckVariants) {
  expect_written(UpdateCheck{NotSignedIn{}}, R"({"kind":"not_signed_in"})");
  // The older and files_present flags appear only when true, whereas an empty installed_version is
  // written as null.
  expect_written(
      UpdateCheck{UpdateAvailable{{}, "1.1.0", 1000, 800, false, false}},
      R"({"kind":"available","installed_version":null,"available_version":"1.1.0","install_size_bytes":1000,"download_size_bytes":800})");
  expect_written(
      UpdateCheck{UpdateAvailable{{}, "1.1.0", 1000, 800, false, true}},
      R"({"kind":"available","installed_version":null,"available_version":"1.1.0","install_size_bytes":1000,"download_size_bytes":800,"files_present":true})");
  // 5,000,000,000 is above the 32-bit limit of 4,294,967,295, so the size must stay 64-bit through
  // writing and reading.
  expect_written(
      UpdateCheck{UpdateAvailable{"2.0.0", "1.1.0", 5'000'000'000ull, 0, true, false}},
      R"({"kind":"available","installed_version":"2.0.0","available_version":"1.1.0","install_size_bytes":5000000000,"download_size_bytes":0,"older":true})");
  expect_written(UpdateCheck{UpToDate{"1.0.0"}}, R"({"kind":"up_to_date","version":"1.0.0"})");
  expect_written(UpdateCheck{UpdateCheckError{"no manifest"}}, R"({"kind":"error","message":"no manifest"})");
  expect_written(UpdateCheck{CustomGameCheck{}}, R"({"kind":"custom"})");
}

TEST(LibraryRecords, InstallAndInstalledApps) {
  // Unlike the flags of an update check, these are written even when false, so all seven keys are
  // present in both cases.
  expect_written(
      InstallOutcome{"1.1.0", "main", "/games/g", false, "1.1.0", false, false},
      R"({"version":"1.1.0","branch":"main","install_dir":"/games/g","up_to_date_before":false,"installed_version_after":"1.1.0","paused":false,"discarded":false})");
  expect_written(
      InstallOutcome{"1.1.0", "beta", "/games/g", false, {}, true, true},
      R"({"version":"1.1.0","branch":"beta","install_dir":"/games/g","up_to_date_before":false,"installed_version_after":null,"paused":true,"discarded":true})");

  // Instants carry "+00:00" and only the fraction digits they need.
  expect_written(
      InstalledAppView{"g", "Game", "/games/g", "1.0.0", instant_at("2025-04-01T09:30:15.123Z"),
                       instant_at("2025-04-02T10:00:00Z"), true, 4096},
      R"({"app_id":"g","display_name":"Game","install_dir":"/games/g","installed_version":"1.0.0","installed_at":"2025-04-01T09:30:15.123+00:00","last_updated_at":"2025-04-02T10:00:00+00:00","exists":true,"size_bytes":4096})");
  // An instant has to keep nanoseconds for the nine-digit value to survive the read-back.
  expect_written(
      InstalledAppView{"g",
                       "Game",
                       "/gone",
                       {},
                       instant_at("2025-04-01T09:30:15.123456Z"),
                       instant_at("2025-04-01T09:30:15.123456789Z"),
                       false,
                       {}},
      R"({"app_id":"g","display_name":"Game","install_dir":"/gone","installed_version":null,"installed_at":"2025-04-01T09:30:15.123456+00:00","last_updated_at":"2025-04-01T09:30:15.123456789+00:00","exists":false,"size_bytes":null})");

  // The byte 0xFF cannot occur in UTF-8, so this path has no JSON string form. Writing then fails
  // for the whole list instead of replacing the byte or dropping the entry.
  InstalledAppView bad{"g", "Game", std::filesystem::path("/games/\xff"), {}, {}, {}, true, {}};
  EXPECT_EQ(records::to_text(std::vector{bad}).error().message(), "path contains invalid UTF-8 characters");
}

TEST(LibraryRecords, Redemption) {
  expect_written(EntitlementRedemption{std::string(redemption_kind_game), "g", {}},
                 R"({"kind":"game","game_id":"g","depot_id":null})");
  expect_written(EntitlementRedemption{std::string(redemption_kind_depot), "g", "d"},
                 R"({"kind":"depot","game_id":"g","depot_id":"d"})");
  // The kind is open text: a word other than the two constants is written and read back unchanged.
  expect_written(EntitlementRedemption{"bundle", "g", {}}, R"({"kind":"bundle","game_id":"g","depot_id":null})");
}

}  // namespace

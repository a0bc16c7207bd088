/*
 * Checks where an install may be moved and how the size of a tree is counted, on real directories
 * in temporary folders. Library sets up a small installed game, and refusal turns each answer of
 * check_relocation_target into text, so acceptance and the exact wording of a refusal are tested
 * alike. Paths are compared after links and dots are resolved, even where parts of them do not
 * exist yet. dir_size is tested apart, on a tree with links that lead out of it.
 */
#include "kdist-core/update/relocate.hpp"

#include <gtest/gtest.h>

#include "test-support/temp_env.hpp"
#include "tree_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using kdist_core::DistError;
using kdist_core::update::check_relocation_target;
using kdist_core::update::dir_size;
using Bytes = std::vector<std::uint8_t>;
using tree_fixture::write_file;
using test_support::TempDir;

std::string refusal(const std::expected<void, DistError>& r) {
  if (r) return "accepted";
  return r.error().message();
}

struct Library {
  TempDir dir;
  fs::path game;  // canonical, as the messages show it
  Library() {
    fs::create_directories(dir / "games/tolmek");
    // This file makes the install folder non-empty, so the tests also show that the same-place
    // refusal comes before the one for a destination with content.
    write_file(dir / "games/tolmek/game.exe", "x");
    // canonical fails on a path that does not exist, so this has to follow the creation of the
    // folder.
    game = fs::canonical(dir / "games/tolmek");
  }
};

TEST(CheckRelocationTarget, RefusesTheSamePlaceAndNesting) {
  Library lib;
  fs::create_directory_symlink(lib.game, lib.dir / "alias");
  // Three spellings of one folder: a dot in the middle, a trailing slash and a link.
  for (const fs::path& same : {lib.dir / "games/./tolmek", lib.dir / "games/tolmek/", lib.dir / "alias"}) {
    EXPECT_EQ(refusal(check_relocation_target(lib.game, same)),
              "relocate: destination is the same as the current install location")
        << same;
  }
  EXPECT_EQ(refusal(check_relocation_target(lib.game, lib.game / "sub")),
            "relocate: destination (" + (lib.game / "sub").string() + ") is inside the current install location (" +
                lib.game.string() + ")");
  // The message shows the resolved path even though the call below passes the plain one.
  const fs::path outer = fs::canonical(lib.dir / "games");
  EXPECT_EQ(refusal(check_relocation_target(lib.game, lib.dir / "games")),
            "relocate: current install location (" + lib.game.string() + ") is inside the destination (" +
                outer.string() + ")");
}

TEST(CheckRelocationTarget, ExistingDestinationsMustBeEmpty) {
  Library lib;
  fs::create_directories(lib.dir / "empty");
  EXPECT_EQ(refusal(check_relocation_target(lib.game, lib.dir / "empty")), "accepted");
  // A subfolder alone counts as content, even with no file in it.
  fs::create_directories(lib.dir / "with-folder/x");
  write_file(lib.dir / "with-file/a", "a");
  for (const char* name : {"with-folder", "with-file"}) {
    EXPECT_EQ(refusal(check_relocation_target(lib.game, lib.dir / name)),
              "relocate: destination " + fs::canonical(lib.dir / name).string() + " already exists and is not empty");
  }
}

TEST(CheckRelocationTarget, MissingDestinations) {
  Library lib;
  EXPECT_EQ(refusal(check_relocation_target(lib.game, lib.dir / "new/parents/tolmek")), "accepted");
  EXPECT_FALSE(fs::exists(lib.dir / "new"));  // nothing is made before the copy

  // Refused with missing parents on the way: the disk is left as it was,
  // and missing parts compare as they would once made (".." by name, links
  // below them resolved).
  fs::create_directory_symlink(lib.game, lib.dir / "alias");
  // In the last row the link is resolved before the dots: alias becomes games/tolmek, the two ".."
  // lead back to games, and tolmek is the install again. Cancelling the dots by text alone would
  // give a tolmek beside games, which does not exist and would be missed.
  const struct {
    fs::path destination;
    std::string refusal;
  } refused[] = {
      {lib.game / "OrvaneLibrary/tolmek", "relocate: destination (" + (lib.game / "OrvaneLibrary/tolmek").string() +
                                              ") is inside the current install location (" + lib.game.string() + ")"},
      {lib.dir / "alias/OrvaneLibrary/tolmek",
       "relocate: destination (" + (lib.game / "OrvaneLibrary/tolmek").string() +
           ") is inside the current install location (" + lib.game.string() + ")"},
      {lib.dir / "alias/OrvaneLibrary/../../tolmek",
       "relocate: destination is the same as the current install location"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(refusal(check_relocation_target(lib.game, r.destination)), r.refusal) << r.destination;
    EXPECT_FALSE(fs::exists(lib.game / "OrvaneLibrary")) << r.destination;
  }

  // A path ending in ".." gives no name for the new folder, and the message quotes it as it was
  // passed, unresolved.
  const fs::path dotdot = lib.dir / "nowhere/..";
  EXPECT_EQ(refusal(check_relocation_target(lib.game, dotdot)),
            "relocate: destination has no file name: " + dotdot.string());
  EXPECT_EQ(refusal(check_relocation_target(lib.game, "")), "relocate: destination has no parent: ");

  // A current install that is missing is reported as an io error, not as a relocation refusal.
  auto missing_current = check_relocation_target(lib.dir / "gone", lib.dir / "new");
  ASSERT_FALSE(missing_current);
  EXPECT_EQ(missing_current.error().message(), "io: No such file or directory");
}

TEST(DirSize, CountsFilesOnlyAndFollowsNoLinks) {
  TempDir dir, elsewhere;
  // A missing folder counts as 0 bytes and is not an error.
  EXPECT_EQ(*dir_size(dir / "missing"), 0u);
  write_file(dir / "a", Bytes(100, 1));
  write_file(dir / "sub/b", Bytes(2000, 2));
  write_file(dir / "sub/deeper/c", Bytes(3, 3));
  fs::create_directories(dir / "empty");
  // 1 MiB behind both links, so following either one would push the total far above the expected
  // 100 + 2000 + 3 = 2103.
  write_file(elsewhere / "big", Bytes(1 << 20, 4));
  fs::create_symlink(elsewhere / "big", dir / "link");
  fs::create_directory_symlink(elsewhere.path(), dir / "sub/dirlink");
  EXPECT_EQ(*dir_size(dir.path()), 2103u);
}

}  // namespace

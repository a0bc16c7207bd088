/*
 * Tests the atomic file writer against real temporary folders: what a successful write leaves
 * behind, which step a failed write reports, and how errors become text. The writer puts the
 * content in a temporary file beside the target and renames it into place, so the tests look at
 * both names.
 */
#include "orvane-launcher-core/atomic_file.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
namespace af = orvane_launcher_core::atomic_file;

// Gives an empty string when the file cannot be opened, so comparing with non-empty text also
// proves that the file exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(AtomicFile, ReplacesWholeAndNeverWritesThroughALeftover) {
  test_support::TempDir dir;
  // The folder "deep" does not exist yet; the first write has to create it.
  const fs::path file = dir / "deep" / "state.json";
  ASSERT_TRUE(af::write(file, "one"));
  ASSERT_TRUE(af::write(file, "two"));
  EXPECT_EQ(slurp(file), "two");
  // The rename consumed the temporary file, so its name must be free again.
  EXPECT_FALSE(fs::exists(af::temp_path(file)));

  // A link left at the temporary name is replaced, its target untouched.
  std::ofstream(dir / "victim") << "keep";
  // If the writer opened the existing link, "three" would land in victim.
  fs::create_symlink(dir / "victim", af::temp_path(file));
  ASSERT_TRUE(af::write(file, "three"));
  EXPECT_EQ(slurp(file), "three");
  EXPECT_EQ(slurp(dir / "victim"), "keep");
  // Renaming the link itself would also read back as "three", so the target must be a real file.
  EXPECT_FALSE(fs::is_symlink(file));

  af::Options secret{".partial", 0600};
  ASSERT_TRUE(af::write(dir / "secret", "s", secret));
  struct stat st{};
  ASSERT_EQ(::stat((dir / "secret").c_str(), &st), 0);
  // st_mode also holds the file type, so the mask leaves just the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(af::temp_path(dir / "secret", secret), dir / "secret.partial");
}

TEST(AtomicFile, FailuresNameTheirStep) {
  test_support::TempDir dir;
  // A bare name has no parent path, which is refused as a step of its own.
  auto no_parent = af::write("plain", "x");
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error().step, af::Step::NoParent);

  std::ofstream(dir / "file") << "x";
  // "file" is a regular file, so no folder can be made below it. The error names the folder that
  // was to be created, not the target.
  auto no_dir = af::write(dir / "file" / "sub" / "f", "x");
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().step, af::Step::CreateDir);
  EXPECT_EQ(no_dir.error().path, dir / "file" / "sub");

  // The target is a non-empty folder: the rename fails and the old content stays.
  fs::create_directories(dir / "busy");
  std::ofstream(dir / "busy" / "inside") << "x";
  auto no_rename = af::write(dir / "busy", "x");
  ASSERT_FALSE(no_rename);
  EXPECT_EQ(no_rename.error().step, af::Step::Rename);
  EXPECT_TRUE(fs::is_directory(dir / "busy"));
  // After a failed rename the new text is still in the temporary file.
  EXPECT_EQ(slurp(af::temp_path(dir / "busy")), "x");
}

// Commands show only the message: a full or read-only disk is named there.
TEST(AtomicFile, AFullOrReadOnlyDiskIsNamedInTheMessage) {
  // For a full or read-only disk the system error belongs to the message and the cause stays
  // empty. Other errors, such as a denied permission, keep the two apart.
  const struct {
    af::Step step;
    std::errc cause;
    std::string message;
    std::string cause_text;
  } cases[] = {
      {af::Step::WriteTemp, std::errc::no_space_on_device,
       "write tmp file /d/settings.json.tmp: No space left on device (os error 28)", ""},
      {af::Step::CreateDir, std::errc::read_only_file_system, "create dir /d: Read-only file system (os error 30)", ""},
      {af::Step::Rename, std::errc::read_only_file_system,
       "rename tmp file to /d/settings.json: Read-only file system (os error 30)", ""},
      {af::Step::WriteTemp, std::errc::permission_denied, "write tmp file /d/settings.json.tmp",
       "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    // The path in an error depends on its step: the folder for CreateDir, the temporary file for
    // WriteTemp and the final target for Rename.
    const fs::path path = c.step == af::Step::CreateDir   ? fs::path("/d")
                          : c.step == af::Step::WriteTemp ? fs::path("/d/settings.json.tmp")
                                                          : fs::path("/d/settings.json");
    const auto chain = af::describe({c.step, path, std::make_error_code(c.cause)});
    EXPECT_EQ(chain.message(), c.message);
    EXPECT_EQ(chain.cause(), c.cause_text);
  }
}

}  // namespace

/*
 * Checks moving folders to the trash, the refusals that prevent a move, and plain folder deletion,
 * using real files in temporary directories. The clock, device lookup and file system type are
 * replaced through Options hooks, so one disk can stand in for several volumes or a network drive.
 * A trash test creates its environment first, then the options, then the Trash, and finally
 * compares the returned result with what is on disk.
 */
#include "platform/trash.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test-support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using platform::TrashResult;

// A file that cannot be opened yields an empty string, so a missing file shows up as a failed
// comparison.
std::string file_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::chrono::system_clock::time_point fixed_time() {
  return std::chrono::system_clock::from_time_t(1700000000);  // 2023-11-14T22:13:20Z
}

platform::Trash::Options fixed_options() {
  platform::Trash::Options o;
  o.now = fixed_time;
  return o;
}

// lstat reports on a symbolic link itself, not its target; a path that does not exist gives
// nullopt.
std::optional<dev_t> real_dev(const fs::path& p) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

// Purely lexical, so the paths need not exist: /v/proj against /v gives "proj" and counts, /x
// gives "../x" and does not. The root itself gives "." and counts too.
bool under(const fs::path& p, const fs::path& root) {
  auto rel = p.lexically_normal().lexically_relative(root.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

TEST(Trash, FolderGoesToTheHomeTrashWithItsInfo) {
  test_support::TempEnv env;
  // The expected DeletionDate is the UTC reading of the fixed time, so the machine's own zone must
  // not shift it.
  env.set("TZ", "UTC");
  ::tzset();
  platform::Trash trash(fixed_options());
  const fs::path project = env.root() / "projects" / "My Game 100%";
  fs::create_directories(project / "Assets");
  std::ofstream(project / "Assets" / "a.txt") << "a";

  auto r = trash.move_to_trash(project);
  ASSERT_EQ(r.kind, TrashResult::Kind::Moved) << r.message;
  const fs::path bin = env.home() / ".local/share/Trash";
  EXPECT_EQ(r.trashed_as, bin / "files" / "My Game 100%");
  EXPECT_FALSE(fs::exists(project));
  EXPECT_EQ(file_text(bin / "files" / "My Game 100%" / "Assets" / "a.txt"), "a");
  EXPECT_EQ(
      file_text(bin / "info" / "My Game 100%.trashinfo"),
      "[Trash Info]\nPath=" + platform::trashinfo_escape(project.string()) + "\nDeletionDate=2023-11-14T22:13:20\n");
  // The expected Path above is built with the same escape function, so this literal checks the
  // escaping independently: space becomes %20 and % becomes %25.
  EXPECT_NE(platform::trashinfo_escape(project.string()).find("My%20Game%20100%25"), std::string::npos);

  // The same name again gets a name of its own.
  fs::create_directories(project);
  auto second = trash.move_to_trash(project);
  ASSERT_EQ(second.kind, TrashResult::Kind::Moved) << second.message;
  // The suffix follows the whole folder name and is the same under files and info, which keeps
  // each entry paired with its info file.
  EXPECT_EQ(second.trashed_as, bin / "files" / "My Game 100%.2");
  EXPECT_TRUE(fs::exists(bin / "info" / "My Game 100%.2.trashinfo"));
}

TEST(Trash, AnotherVolumeUsesItsOwnTopFolderTrash) {
  test_support::TempEnv env;
  const fs::path volume = env.root() / "volume";
  fs::create_directories(volume / "proj");
  auto o = fixed_options();
  o.device_of = [&](const fs::path& p) -> std::optional<dev_t> {
    // The parent of the volume keeps its real device number, so the change to 4242 marks the
    // volume as a top folder. The value only has to differ from the real one.
    if (under(p, volume) || p.lexically_normal() == volume.lexically_normal()) return 4242;
    return real_dev(p);
  };
  platform::Trash trash(o);
  const fs::path bin = volume / (".Trash-" + std::to_string(::getuid()));
  EXPECT_EQ(trash.trash_for(volume / "proj"), bin);
  auto r = trash.move_to_trash(volume / "proj");
  ASSERT_EQ(r.kind, TrashResult::Kind::Moved) << r.message;
  EXPECT_TRUE(fs::is_directory(bin / "files" / "proj"));
  // On a volume trash the path is relative to the volume's top folder.
  EXPECT_NE(file_text(bin / "info" / "proj.trashinfo").find("\nPath=proj\n"), std::string::npos);
}

TEST(Trash, CrossDeviceMoveWouldDeletePermanentlyAndLeavesTheFolder) {
  test_support::TempEnv env;
  const fs::path project = env.root() / "mnt" / "proj";
  fs::create_directories(project);
  auto o = fixed_options();
  // The project is a mount of its own: no trash on its volume can take it.
  o.device_of = [&](const fs::path& p) -> std::optional<dev_t> {
    // Only the project reports 77, so it is its own top folder, and a trash there would lie inside
    // the folder being moved.
    if (under(p, project) || p.lexically_normal() == project.lexically_normal()) return 77;
    return real_dev(p);
  };
  platform::Trash trash(o);
  auto r = trash.move_to_trash(project);
  EXPECT_EQ(r.kind, TrashResult::Kind::WouldBePermanent);
  EXPECT_EQ(r.message,
            "Windows would have deleted it permanently instead: the drive has no Recycle Bin, the "
            "Recycle Bin is set to remove files immediately, or the project is larger than it holds.");
  EXPECT_TRUE(fs::is_directory(project));
  // The refusal must not fall back to copying the project into the home trash.
  EXPECT_FALSE(fs::exists(env.home() / ".local/share/Trash/files/proj"));
}

TEST(Trash, RemoteFileSystemAndCapacityRefusals) {
  test_support::TempEnv env;
  const fs::path project = env.root() / "proj";
  fs::create_directories(project);
  platform::Trash local(fixed_options());
  auto capacity = local.capacity(project);
  ASSERT_TRUE(capacity);
  EXPECT_GT(*capacity, 0u);
  EXPECT_EQ(local.refusal(project, 1), std::nullopt);
  // Free space moves while other tests run: compare the shape of the text.
  auto too_big = local.refusal(project, *capacity * 4);
  ASSERT_TRUE(too_big);
  EXPECT_TRUE(too_big->starts_with("The project is larger than the ")) << *too_big;
  EXPECT_TRUE(too_big->ends_with(" MB the Recycle Bin on this drive holds.")) << *too_big;

  auto o = fixed_options();
  o.fs_type_of = [](const fs::path&) -> std::optional<long> { return 0x6969; };  // NFS
  platform::Trash remote(o);
  // The same folder and size were accepted by the local trash above, so the file system type alone
  // causes this refusal.
  EXPECT_EQ(remote.refusal(project, 1), "It is on a network drive, which has no Recycle Bin.");
  EXPECT_EQ(remote.move_to_trash(project).kind, TrashResult::Kind::WouldBePermanent);
  EXPECT_TRUE(fs::exists(project));
}

TEST(Trash, RemoveFolderDeletesLinksNotTheirTargets) {
  test_support::TempDir dir;
  fs::create_directories(dir / "keep");
  std::ofstream(dir / "keep" / "f") << "x";
  fs::create_directories(dir / "gone" / "sub");
  // The link sits one level down, so the deletion meets it while recursing; following it would
  // remove keep/f.
  fs::create_directory_symlink(dir / "keep", dir / "gone" / "sub" / "link");
  EXPECT_EQ(platform::remove_folder(dir / "gone"), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "gone"));
  EXPECT_TRUE(fs::exists(dir / "keep" / "f"));
}

}  // namespace

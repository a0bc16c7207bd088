/*
 * Runs the file helpers against real folders in a temporary directory: atomic writing, forced
 * removal, renaming with retries, walking a tree and clearing the read-only state. After a call
 * the tests look at the disk itself, at modes, contents, links and leftover temporary files, not
 * just at the returned result. Permission cases depend on the user, so one of them moves into an
 * unprivileged child process when run as root. The closing tests compare paths and texts without
 * touching the disk.
 */
#include "kpm-core/fs.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kpm-core/archive.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace stdfs = std::filesystem;
using kpm_core::fs::NewFileMode;
using kpm_core::fs::clear_readonly;
using kpm_core::fs::is_within;
using kpm_core::fs::option_eq;
using kpm_core::fs::remove_dir_all_forced;
using kpm_core::fs::remove_file_or_link;
using kpm_core::fs::rename_path;
using kpm_core::fs::slash_path;
using kpm_core::fs::walk_dir;
using kpm_core::fs::write_atomic;
using test_support::TempDir;

// A file that can't be opened yields an empty string, so a missing file shows up as a content
// mismatch.
std::string read_text(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const stdfs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// stat follows links, so for a link this gives the target's mode. The mask drops the file type and
// keeps the permission, setuid, setgid and sticky bits.
mode_t mode_of(const stdfs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Looks at the direct entries of one folder, not below it, which is why callers ask about each
// folder of interest.
bool has_temp_files(const stdfs::path& folder) {
  for (const auto& e : stdfs::directory_iterator(folder)) {
    if (e.path().filename().string().starts_with(".kpm-write-")) return true;
  }
  return false;
}

// The umask belongs to the whole process, so it is put back when the test ends, also when an
// ASSERT returns early.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t m) : old_(::umask(m)) {}
  ~UmaskGuard() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(WriteAtomic, ModesOfNewAndReplacedFiles) {
  TempDir dir;
  UmaskGuard umask(022);
  const stdfs::path fresh = dir / "a/b/config.json";  // folders missing
  ASSERT_TRUE(write_atomic(fresh, "one"));
  EXPECT_EQ(read_text(fresh), "one");
  // The usual 0666 less the umask 022 gives 0644, whatever umask the test was started with.
  EXPECT_EQ(mode_of(fresh), 0644u);

  const stdfs::path secret = dir / "secret.json";
  ASSERT_TRUE(write_atomic(secret, "s", NewFileMode::owner_only));
  // Owner-only gives 0600; the umask 022 takes nothing further away from it.
  EXPECT_EQ(mode_of(secret), 0600u);

  // A replaced file keeps its mode, the owner-only request included.
  ::chmod(fresh.c_str(), 0640);
  ASSERT_TRUE(write_atomic(fresh, "two", NewFileMode::owner_only));
  EXPECT_EQ(read_text(fresh), "two");
  EXPECT_EQ(mode_of(fresh), 0640u);

  // A read-only target is replaced and stays read-only.
  ::chmod(fresh.c_str(), 0444);
  // Replacing by rename needs write permission on the folder, not on the old file, so mode 0444
  // does not stand in the way.
  ASSERT_TRUE(write_atomic(fresh, "three"));
  EXPECT_EQ(read_text(fresh), "three");
  EXPECT_EQ(mode_of(fresh), 0444u);
  EXPECT_FALSE(has_temp_files(dir / "a/b"));
  EXPECT_FALSE(has_temp_files(dir.path()));
}

TEST(WriteAtomic, FailureNamesTheTargetAndLeavesNoTemporaryFile) {
  TempDir dir;
  const stdfs::path target = dir / "taken";
  stdfs::create_directories(target / "inside");  // a folder that cannot be replaced
  auto r = write_atomic(target, "x");
  ASSERT_FALSE(r);
  const auto* io = r.error().get_if<kpm_core::errors::Error::Io>();
  ASSERT_NE(io, nullptr);
  // The error carries the path the caller gave, not the name of the temporary file that could not
  // be moved.
  EXPECT_EQ(io->path, target);
  EXPECT_FALSE(has_temp_files(dir.path()));
  EXPECT_TRUE(stdfs::is_directory(target / "inside"));
}

TEST(Remove, FilesLinksAndMissingEntries) {
  TempDir dir;
  EXPECT_TRUE(remove_file_or_link(dir / "missing"));
  EXPECT_TRUE(remove_dir_all_forced(dir / "missing"));

  stdfs::create_directories(dir / "target/sub");
  write_text(dir / "target/sub/keep.txt", "keep");
  stdfs::create_directory_symlink(dir / "target", dir / "link");
  ASSERT_TRUE(remove_file_or_link(dir / "link"));
  // symlink_status looks at the entry itself; plain exists() would follow the link and so could
  // not tell a dangling link from a missing one.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir / "link")));
  EXPECT_EQ(read_text(dir / "target/sub/keep.txt"), "keep");

  stdfs::create_directory_symlink(dir / "target", dir / "link2");
  // The recursive removal too must treat a link given as its root as a link, or it would empty the
  // target folder.
  ASSERT_TRUE(remove_dir_all_forced(dir / "link2"));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir / "link2")));
  EXPECT_EQ(read_text(dir / "target/sub/keep.txt"), "keep");

  // A link inside a removed tree goes without its target.
  stdfs::create_directories(dir / "tree");
  stdfs::create_directory_symlink(dir / "target", dir / "tree/inner-link");
  write_text(dir / "tree/ro.txt", "r");
  ::chmod((dir / "tree/ro.txt").c_str(), 0444);
  ASSERT_TRUE(remove_dir_all_forced(dir / "tree"));
  EXPECT_FALSE(stdfs::exists(dir / "tree"));
  EXPECT_EQ(read_text(dir / "target/sub/keep.txt"), "keep");

  stdfs::create_directory(dir / "empty");
  // An empty folder is accepted here, while the filled one below is refused.
  EXPECT_TRUE(remove_file_or_link(dir / "empty"));
  EXPECT_FALSE(stdfs::exists(dir / "empty"));

  stdfs::create_directories(dir / "full/x");
  auto r = remove_file_or_link(dir / "full");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), (dir / "full").string() + ": Is a directory (os error 21)");
}

// Permission bits do not stop root, so the tree is built and removed by an
// unprivileged child when the test runs as root.
TEST(Remove, TreeWithLockedFoldersIsRemoved) {
  TempDir dir;
  // The tree sits one level below the temporary folder. Removing root needs write permission on
  // its parent, so the parent is the folder handed to the other user.
  const stdfs::path base = dir / "owned";
  const stdfs::path root = base / "tree";
  stdfs::create_directory(base);
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(::chown(base.c_str(), 65534, 65534), 0);
  }
  ::chmod(dir.path().c_str(), 0755);

  // Reports through its return value, because a failed EXPECT in a forked child would not reach
  // the parent: 10 means the tree could not be built, 11 that removal failed, 12 that something
  // was left.
  auto body = [&]() -> int {
    std::error_code ec;
    stdfs::create_directory(root, ec);
    stdfs::create_directories(root / "no-write/deeper", ec);
    stdfs::create_directories(root / "no-search/inner", ec);
    stdfs::create_directories(root / "no-read/inner", ec);
    if (ec) return 10;
    // The files go in before the modes are tightened. Afterwards 0555 forbids deleting entries,
    // 0600 forbids entering the folder and 0300 forbids listing it, so removal has to restore the
    // permissions on its way down.
    write_text(root / "no-write/deeper/f.txt", "f");
    write_text(root / "no-search/inner/g.txt", "g");
    write_text(root / "no-read/inner/h.txt", "h");
    ::chmod((root / "no-write/deeper").c_str(), 0555);
    ::chmod((root / "no-write").c_str(), 0555);
    ::chmod((root / "no-search").c_str(), 0600);
    ::chmod((root / "no-read").c_str(), 0300);
    int waits = 0;
    auto r = remove_dir_all_forced(root, [&](std::chrono::milliseconds) { ++waits; });
    if (!r) return 11;
    if (stdfs::exists(stdfs::symlink_status(root))) return 12;
    return 0;
  };

  if (!as_root) {
    EXPECT_EQ(body(), 0);
    return;
  }
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group is changed first, since after setuid the process no longer has the right to do so.
    // _exit leaves the child without running destructors or exit handlers that belong to the
    // parent.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(20);
    ::_exit(body());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child ended by a signal has no exit status, so this comes before the status is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ClearReadonly, OwnerWriteOnlyAndNeverThroughLinks) {
  TempDir dir;
  write_text(dir / "f", "");
  ::chmod((dir / "f").c_str(), 0440);
  clear_readonly(dir / "f");
  // Only the owner's write bit is added: 0440 becomes 0640, not 0660.
  EXPECT_EQ(mode_of(dir / "f"), 0640u);
  write_text(dir / "target", "");
  ::chmod((dir / "target").c_str(), 0400);
  stdfs::create_symlink(dir / "target", dir / "link");
  clear_readonly(dir / "link");
  // Still 0400, so the call did not reach through the link.
  EXPECT_EQ(mode_of(dir / "target"), 0400u);
  clear_readonly(dir / "missing");  // ignored
}

TEST(WalkDir, ListsEverythingAndStopsAtLinks) {
  TempDir dir;
  stdfs::create_directories(dir / "w/a/b");
  write_text(dir / "w/a/b/f", "");
  stdfs::create_directories(dir / "elsewhere/hidden");
  stdfs::create_directory_symlink(dir / "elsewhere", dir / "w/link");
  std::vector<std::string> names;
  for (const auto& e : walk_dir(dir / "w")) names.push_back(e.path.lexically_relative(dir / "w").string());
  // Directory order is unspecified, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  // The link is listed, but the folder hidden behind it is not.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "a/b", "a/b/f", "link"}));
  EXPECT_TRUE(walk_dir(dir / "nothing").empty());
}

TEST(RenamePath, RetriesWithDoublingWaitsThenNamesBothPaths) {
  TempDir dir;
  write_text(dir / "from", "x");
  stdfs::create_directories(dir / "to/occupied");  // renaming a file over a folder keeps failing
  std::vector<long> waits;
  // Takes the place of real sleeping, so the test records the waits without spending them.
  auto record = [&](std::chrono::milliseconds d) { waits.push_back(static_cast<long>(d.count())); };
  auto r = rename_path(dir / "from", dir / "to", record);
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().get_if<kpm_core::errors::Error::Rejected>(), nullptr);
  EXPECT_EQ(r.error().message(), "cannot move " + (dir / "from").string() + " to " + (dir / "to").string() +
                                     ": Is a directory (os error 21)");
  // Six waits, each twice the one before, from 50 ms to 1600 ms: 3150 ms in all before giving up.
  EXPECT_EQ(waits, (std::vector<long>{50, 100, 200, 400, 800, 1600}));

  // A missing source ends at once.
  waits.clear();
  r = rename_path(dir / "absent", dir / "b", record);
  ASSERT_FALSE(r);
  EXPECT_TRUE(waits.empty());
  EXPECT_TRUE(r.error().message().ends_with(": No such file or directory (os error 2)"));

  // Success replaces an existing file.
  write_text(dir / "old", "old");
  // The failed move above left the source in place, so it can be used again here.
  ASSERT_TRUE(rename_path(dir / "from", dir / "old", record));
  EXPECT_EQ(read_text(dir / "old"), "x");
}

TEST(HasMeta, LooksForTheMetaEntry) {
  const std::set<std::string> names = {"Editor", "Editor.meta", "Editor/A.cs", "Runtime"};
  EXPECT_TRUE(kpm_core::archive::has_meta(names, "Editor"));
  // Runtime has no Runtime.meta beside it in the set; the test is for the exact name plus .meta.
  EXPECT_FALSE(kpm_core::archive::has_meta(names, "Runtime"));
  EXPECT_FALSE(kpm_core::archive::has_meta(names, "Editor/A.cs"));
}

TEST(PathTexts, SlashPathIsWithinOptionEq) {
  // The literal reads \\?\C:\x. The Windows long-path prefix is dropped, and the next case shows
  // that it also goes when written with slashes and repeated.
  EXPECT_EQ(slash_path("\\\\?\\C:\\x"), "C:/x");
  EXPECT_EQ(slash_path("//?///?/C:/y"), "C:/y");
  EXPECT_EQ(slash_path("a\\b/c"), "a/b/c");
  EXPECT_TRUE(is_within("C:/a", "C:/a/"));
  EXPECT_TRUE(is_within("C:/a/b", "C:/a/"));
  // Matching goes by whole segments: C:/ab begins with the text C:/a but lies outside that folder.
  EXPECT_FALSE(is_within("C:/ab", "C:/a/"));
  EXPECT_TRUE(is_within("C:/a/b", "C:\\a"));
  EXPECT_TRUE(is_within("anything", "/"));
  EXPECT_TRUE(is_within("anything", ""));

  EXPECT_TRUE(option_eq(std::string("  Hello\t"), "hELLo "));
  EXPECT_TRUE(option_eq(std::string("\xC2\xA0x"), "X"));  // no-break space is white space
  // An absent value differs from an empty one.
  EXPECT_FALSE(option_eq(std::nullopt, ""));
  EXPECT_FALSE(option_eq(std::string("a b"), "ab"));
}

}  // namespace

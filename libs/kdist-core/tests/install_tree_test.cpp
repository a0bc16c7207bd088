/*
 * Runs the file-system steps of an install on real temporary folders: joining relative paths under
 * a root, chunk I/O by index, hashing, mode changes, replacing and removing files, and finding
 * leftovers. Tests build their own TempDir, call one operation and read names, bytes and mode bits
 * back from disk. The retry logic of replace_file_with is driven through injected rename and sleep
 * functions, so busy targets can be played without waiting. Results come in two styles: joins,
 * chunk I/O and hashing are true on success, whereas rename_force, remove_file_force and
 * replace_file return a std::error_code, so EXPECT_FALSE there means success.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kdist-core/update/chunk_io.hpp"
#include "kdist-core/update/file_ops.hpp"
#include "kdist-core/update/hash_file.hpp"
#include "kdist-core/update/safe_join.hpp"
#include "kdist-core/update/tree_sweep.hpp"
#include "test-support/temp_env.hpp"
#include "tree_fixture.hpp"
#include "update/replace_file.hpp"

namespace {

namespace fs = std::filesystem;
namespace manifest = kdist_core::manifest;
namespace detail = kdist_core::update::detail;
using kdist_core::DistError;
using kdist_core::blake3;
using kdist_core::update::apply_readonly;
using kdist_core::update::clean_part_files;
using kdist_core::update::clear_readonly;
using kdist_core::update::find_stale_files;
using kdist_core::update::hash_file_at;
using kdist_core::update::hash_file_blocking;
using kdist_core::update::install_relative_key;
using kdist_core::update::read_chunk;
using kdist_core::update::remove_dir_all_force;
using kdist_core::update::remove_file_force;
using kdist_core::update::remove_install_dir;
using kdist_core::update::rename_force;
using kdist_core::update::replace_file;
using kdist_core::update::safe_join;
using kdist_core::update::sweep_part_files;
using kdist_core::update::write_at;
using Bytes = std::vector<std::uint8_t>;
using tree_fixture::random_bytes;
using tree_fixture::read_text;
using tree_fixture::write_file;
using test_support::TempDir;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Uses lstat, so a link is described itself and not its target. The mask drops the file type bits,
// which lets results be compared with plain octal values such as 0554.
mode_t mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// --- safe_join -------------------------------------------------------------

TEST(SafeJoin, RefusesEscapesWithThePathInTheMessage) {
  TempDir root;
  // Backslashes separate components on this platform too, so a\..\b is refused like a/../b. A path
  // that steps back to the root (a/..) or names nothing below it (an empty one, . or ./.) is
  // refused as well. The last entry gives its length because a bare literal would end at the NUL
  // and become the valid path "a".
  for (const auto& rel :
       std::vector<std::string>{"a/../b", "a\\..\\b", "..", "a/..", "\\x", "/x", "C:x", "c:\\x", "C:", "\\\\srv\\s\\x",
                                "//srv/s/x", "\\\\?\\C:\\x", "\\\\.\\COM1", "", ".", "./.", std::string("a\0b", 3)}) {
    auto joined = safe_join(root.path(), rel);
    ASSERT_FALSE(joined) << rel;
    EXPECT_EQ(joined.error().kind(), DistError::Kind::PathTraversal) << rel;
    EXPECT_EQ(joined.error().message(), "path traversal: " + rel);
  }
}

TEST(SafeJoin, BuildsThePathFromComponents) {
  TempDir root;
  // A drive prefix is refused at the start of a path, but C:b further down is an ordinary name.
  // Likewise "..." is a plain file name, since just the exact two dots mean the parent.
  struct Case {
    const char* rel;
    const char* want;
  } cases[] = {
      {"./a/b", "a/b"},   {"a\\b", "a/b"},    {"a/./b", "a/b"}, {".\\a\\\\b", "a/b"},
      {"x.bin", "x.bin"}, {"a/C:b", "a/C:b"}, {"...", "..."},
  };
  for (const auto& c : cases) {
    auto joined = safe_join(root.path(), c.rel);
    ASSERT_TRUE(joined) << c.rel << ": " << joined.error().message();
    EXPECT_EQ(*joined, root / c.want) << c.rel;
  }
  // `a\b` is the file b inside the folder a once written there.
  write_file(*safe_join(root.path(), "a\\b"), "x");
  EXPECT_TRUE(fs::is_regular_file(root / "a" / "b"));
  EXPECT_FALSE(fs::exists(root / "a\\b"));
  EXPECT_EQ(*safe_join(root.path(), "a\\b"), root / "a/b");  // existing: canonical check passes
}

// Following data would place level.pak in elsewhere, outside the root, so the join is refused
// although level.pak does not exist yet.
TEST(SafeJoin, RefusesALinkedIntermediateFolder) {
  TempDir root, elsewhere;
  fs::create_directories(root / "game");
  fs::create_directory_symlink(elsewhere.path(), root / "game" / "data");
  auto joined = safe_join(root.path(), "game/data/level.pak");
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().message(), "path traversal: game/data/level.pak");
  // A link at the target itself is no intermediate folder.
  EXPECT_TRUE(safe_join(root.path(), "game/data"));
}

TEST(SafeJoin, DeletesALinkAtTheTargetAndKeepsWhatItPointedAt) {
  TempDir root, elsewhere;
  write_file(elsewhere / "secret", "keep");
  fs::create_symlink(elsewhere / "secret", root / "game.exe");
  fs::create_directory_symlink(elsewhere.path(), root / "folder-link");
  // The check alone changes nothing; where the links point does not count.
  EXPECT_EQ(*kdist_core::update::checked_join(root.path(), "game.exe"), root / "game.exe");
  EXPECT_EQ(*kdist_core::update::checked_join(root.path(), "folder-link"), root / "folder-link");
  // Here the link is no longer the target but a folder on the way to it, so the same link that
  // passed above is refused.
  EXPECT_FALSE(kdist_core::update::checked_join(root.path(), "folder-link/secret"));
  EXPECT_TRUE(fs::is_symlink(root / "game.exe"));
  EXPECT_TRUE(fs::is_symlink(root / "folder-link"));
  EXPECT_EQ(*safe_join(root.path(), "game.exe"), root / "game.exe");
  EXPECT_EQ(*safe_join(root.path(), "folder-link"), root / "folder-link");
  // symlink_status looks at the link itself, where a plain fs::exists would follow it and report
  // on what it points to.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "game.exe")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "folder-link")));
  EXPECT_EQ(read_text(elsewhere / "secret"), "keep");
}

// The ban on links covers components below the root, not the root itself. The result keeps the
// root as the caller spelled it, install and not real.
TEST(SafeJoin, WorksUnderALinkedInstallFolder) {
  TempDir base;
  fs::create_directories(base / "real/sub");
  write_file(base / "real/sub/f", "x");
  fs::create_directory_symlink(base / "real", base / "install");
  EXPECT_EQ(*safe_join(base / "install", "sub/f"), base / "install/sub/f");
}

TEST(InstallRelativeKey, OneFormForEverySpelling) {
  for (const char* rel : {"a/b", "a\\b", "./a/b", ".\\a\\b", "a//b", "a/./b"}) {
    EXPECT_EQ(install_relative_key(rel), "a/b") << rel;
  }
  EXPECT_EQ(install_relative_key("A/b"), "A/b");
  // A path that climbs out of the tree has no key and gives the empty string instead of an error.
  EXPECT_EQ(install_relative_key("../a"), "");
}

// --- chunk I/O ---------------------------------------------------------------

struct Fd {
  int fd;
  // The mode 0644 counts just when O_CREAT makes the file. A failed open is not reported here and
  // leaves fd at -1.
  explicit Fd(const fs::path& p, int flags = O_RDWR | O_CREAT) : fd(::open(p.c_str(), flags, 0644)) {}
  // The object owns its descriptor, so build it in place; a copy would close the same number a
  // second time.
  ~Fd() { ::close(fd); }
};

TEST(ChunkIo, ReadsChunksOfATenByteFile) {
  TempDir dir;
  write_file(dir / "f", "0123456789");
  Fd f(dir / "f", O_RDONLY);
  std::uint8_t buf[4];
  auto first = read_chunk(f.fd, 0, 4, buf);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::string(first->begin(), first->end()), "0123");
  // The second argument is a chunk index, not a byte offset: chunk 2 of size 4 starts at byte 8,
  // where two bytes are left. The returned span is therefore shorter than the chunk size, and
  // callers must use its length.
  auto last = read_chunk(f.fd, 2, 4, buf);
  ASSERT_TRUE(last);
  EXPECT_EQ(std::string(last->begin(), last->end()), "89");
  // Chunk 3 would start at byte 12, past the end at 10. That is an error and not an empty chunk.
  EXPECT_FALSE(read_chunk(f.fd, 3, 4, buf));
  EXPECT_FALSE(read_chunk(f.fd, 0, 4, std::span(buf, 3)));         // buffer too small
  EXPECT_FALSE(read_chunk(f.fd, std::uint64_t{1} << 62, 8, buf));  // offset overflows
  EXPECT_FALSE(read_chunk(-1, 0, 4, buf));
}

TEST(ChunkIo, WritesChunksInAnyOrderAtTheirOffsets) {
  TempDir dir;
  Fd f(dir / "part");
  // With chunk size 4, chunk 2 lands at byte 8, so the file is already 10 bytes long with a gap
  // before its last two. Chunks 0 and 1 then fill bytes 0 to 3 and 4 to 7.
  ASSERT_TRUE(write_at(f.fd, 2, 4, tree_fixture::bytes_of("89")));
  ASSERT_TRUE(write_at(f.fd, 0, 4, tree_fixture::bytes_of("0123")));
  ASSERT_TRUE(write_at(f.fd, 1, 4, tree_fixture::bytes_of("4567")));
  ASSERT_TRUE(write_at(f.fd, 5, 4, {}));  // nothing written, nothing grown
  EXPECT_EQ(read_text(dir / "part"), "0123456789");

  // Writing through a descriptor opened read-only fails with EBADF, the same error as a closed
  // one, which explains the text expected below.
  Fd ro(dir / "part", O_RDONLY);
  auto failed = write_at(ro.fd, 0, 4, tree_fixture::bytes_of("x"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), DistError::Kind::Io);
  EXPECT_EQ(failed.error().message(), "io: Bad file descriptor");

  // A device's own I/O error keeps its text: this process's memory at
  // address 0, which is never mapped, answers a write with EIO.
  Fd mem("/proc/self/mem", O_RDWR);
  // Without this stop, a failed open would pass -1 on and the write would fail with EBADF instead
  // of the EIO wanted here.
  ASSERT_GE(mem.fd, 0);
  auto io_error = write_at(mem.fd, 0, 4, tree_fixture::bytes_of("x"));
  ASSERT_FALSE(io_error);
  EXPECT_EQ(io_error.error().message(), "io: Input/output error");
}

// --- hashing -------------------------------------------------------------------

TEST(HashFile, MatchesHashingTheBytes) {
  TempDir dir;
  // The sizes run from an empty file, which still has a digest, to 3145733 bytes. That last one is
  // odd, so a reader with an even-sized buffer must handle a short final read.
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{16} << 10, (std::size_t{3} << 20) + 5}) {
    const Bytes content = random_bytes(size, static_cast<std::uint32_t>(size));
    write_file(dir / "f", content);
    auto digest = hash_file_at(dir / "f");
    ASSERT_TRUE(digest) << size;
    EXPECT_EQ(*digest, blake3(content)) << size;
    EXPECT_EQ(hash_file_blocking(dir / "f"), blake3(content)) << size;
  }
}

TEST(HashFile, FailuresAreIoOrNothing) {
  TempDir dir;
  auto missing = hash_file_at(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "io: No such file or directory");
  EXPECT_FALSE(hash_file_blocking(dir / "missing"));
  EXPECT_FALSE(hash_file_blocking(dir.path()));  // a folder has no content hash
}

// --- read-only, removal, replacement ----------------------------------------

TEST(ApplyReadonly, SetsAndClearsTheOwnerWriteBitAndAddsExecuteWhereReadable) {
  TempDir dir;
  write_file(dir / "f", "x");
  ::chmod((dir / "f").c_str(), 0754);
  using manifest::Permissions;
  // An empty executable leaves the execute bits alone. Read-only takes away the owner's write bit,
  // 0754 to 0554, and the next call puts it back.
  ASSERT_TRUE(apply_readonly(dir / "f", Permissions{.executable = {}, .readonly = true}));
  EXPECT_EQ(mode_of(dir / "f"), 0554);
  ASSERT_TRUE(apply_readonly(dir / "f", Permissions{.executable = {}, .readonly = false}));
  EXPECT_EQ(mode_of(dir / "f"), 0754);
  // Executable: whoever may read it may run it; taking bits away is never asked.
  ::chmod((dir / "f").c_str(), 0640);
  // Each read bit brings its own execute bit: 0640 becomes 0750, with nothing for others because
  // they cannot read. Dropping the owner's write bit then leaves 0550.
  ASSERT_TRUE(apply_readonly(dir / "f", Permissions{.executable = true, .readonly = true}));
  EXPECT_EQ(mode_of(dir / "f"), 0550);
  ::chmod((dir / "f").c_str(), 0755);
  ASSERT_TRUE(apply_readonly(dir / "f", Permissions{.executable = false, .readonly = false}));
  EXPECT_EQ(mode_of(dir / "f"), 0755);
  ::chmod((dir / "f").c_str(), 0444);
  ASSERT_TRUE(apply_readonly(dir / "f", std::nullopt));
  ASSERT_TRUE(apply_readonly(dir / "f", Permissions{.executable = false, .readonly = {}}));
  EXPECT_EQ(mode_of(dir / "f"), 0444);  // nothing stated, nothing changed

  auto missing = apply_readonly(dir / "missing", Permissions{.executable = {}, .readonly = true});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), DistError::Kind::Io);
}

// A file that is also named elsewhere (a hard link) is never changed in
// place: setting its mode gives it a copy of its own first, and making
// read-only files writable for removal leaves its mode alone.
TEST(ApplyReadonly, NeverChangesTheModeOfAFileWithMoreLinks) {
  TempDir dir;
  write_file(dir / "outside", "bytes");
  ::chmod((dir / "outside").c_str(), 0444);
  fs::create_directories(dir / "game");
  fs::create_hard_link(dir / "outside", dir / "game" / "f");
  // From 0444 the owner's write bit gives 0644 and execute where readable gives 0755. Mode bits
  // belong to the file and not to a name, so changing them in place would alter outside too; the
  // link count of 1 below shows that f became a separate file.
  ASSERT_TRUE(apply_readonly(dir / "game" / "f", manifest::Permissions{.executable = true, .readonly = false}));
  EXPECT_EQ(mode_of(dir / "game" / "f"), 0755);
  EXPECT_EQ(read_text(dir / "game" / "f"), "bytes");
  EXPECT_EQ(fs::hard_link_count(dir / "game" / "f"), 1u);
  EXPECT_FALSE(fs::exists(dir / "game" / "f.kxpart"));

  // The name f now has its own file, so outside needs a second link again for this half. As g and
  // outside share one mode, reading outside shows what clear_readonly did to g.
  fs::create_hard_link(dir / "outside", dir / "game" / "g");
  clear_readonly(dir / "game" / "g");
  EXPECT_EQ(mode_of(dir / "outside"), 0444);
  EXPECT_EQ(read_text(dir / "outside"), "bytes");
}

TEST(FileOps, ForceOperationsWorkOnReadOnlyFiles) {
  TempDir dir;
  write_file(dir / "a", "new");
  write_file(dir / "b", "old");
  ::chmod((dir / "b").c_str(), 0444);
  EXPECT_FALSE(rename_force(dir / "a", dir / "b"));
  // The file now called b is the one that was a, and it brought its own mode along. It has to be
  // made read-only again before the removal is tried.
  EXPECT_EQ(read_text(dir / "b"), "new");
  ::chmod((dir / "b").c_str(), 0444);
  EXPECT_FALSE(remove_file_force(dir / "b"));
  EXPECT_FALSE(fs::exists(dir / "b"));
  // A missing file is an error here, unlike in remove_install_dir, which accepts a missing folder.
  EXPECT_EQ(remove_file_force(dir / "b"), std::errc::no_such_file_or_directory);

  write_file(dir / "c", "x");
  ::chmod((dir / "c").c_str(), 0444);
  clear_readonly(dir / "c");
  // Just the owner's write bit comes back: 0444 plus 0200 is 0644.
  EXPECT_EQ(mode_of(dir / "c"), 0644);
}

TEST(ReplaceFile, MovesTheFinishedFileOverTheOldOne) {
  TempDir dir;
  write_file(dir / "game.exe", "old");
  write_file(dir / "game.exe.kxpart", "new");
  ::chmod((dir / "game.exe").c_str(), 0444);
  EXPECT_FALSE(replace_file(dir / "game.exe.kxpart", dir / "game.exe"));
  EXPECT_EQ(read_text(dir / "game.exe"), "new");
  EXPECT_FALSE(fs::exists(dir / "game.exe.kxpart"));
}

// Stands in for a target held open by a running game: it cannot be replaced
// while its name is taken, but it can be renamed away.
struct BusyTarget {
  explicit BusyTarget(fs::path t) : target(std::move(t)) {}
  fs::path target;
  // Records the waits asked for; nothing really sleeps, so tests can check the schedule at once.
  std::vector<std::chrono::milliseconds> sleeps;
  // Both counters give the number of coming moves that fail, and each is used up by one whenever
  // its condition is reached.
  int fail_moves_into_aside = 0;
  int fail_final_moves = 0;
  // The returned functions hold a pointer to this object, so it must outlive the call that uses
  // them.
  detail::ReplaceOps ops() {
    return {[this](const fs::path& from, const fs::path& to) -> std::error_code {
              // This check comes first: while something exists under the target name, a move onto
              // it fails. Once the old file has been renamed away the name is free and the move
              // can go on.
              if (to == target && fs::exists(target)) return std::make_error_code(std::errc::text_file_busy);
              if (to.extension() == ".kxold" && fail_moves_into_aside-- > 0) {
                return std::make_error_code(std::errc::permission_denied);
              }
              // Reached when the target name is free, which covers both the final move and the
              // move that puts the old file back. A count of 1 fails the final move and lets the
              // old file return; a count of 2 would fail both.
              if (to == target && fail_final_moves-- > 0) return std::make_error_code(std::errc::io_error);
              return rename_force(from, to);
            },
            [this](std::chrono::milliseconds d) { sleeps.push_back(d); }};
  }
};

TEST(ReplaceFile, SetsABusyTargetAsideAfterSevenAttempts) {
  TempDir dir;
  write_file(dir / "game.exe", "old");
  write_file(dir / "part", "new");
  BusyTarget busy(dir / "game.exe");
  EXPECT_FALSE(detail::replace_file_with(dir / "part", dir / "game.exe", busy.ops()));
  using std::chrono::milliseconds;
  // Seven attempts have six gaps between them. The wait doubles from 10 to 320 ms, 630 ms in all,
  // and none follows the last attempt before the target is set aside.
  EXPECT_THAT(busy.sleeps, ElementsAre(milliseconds(10), milliseconds(20), milliseconds(40), milliseconds(80),
                                       milliseconds(160), milliseconds(320)));
  EXPECT_EQ(read_text(dir / "game.exe"), "new");
  EXPECT_FALSE(fs::exists(dir / "part"));
  EXPECT_FALSE(fs::exists(dir / "game.exe.kxold"));  // deleted once the new file was in place
}

TEST(ReplaceFile, FailedSetAsideOrFinalMoveLeavesTheOldFile) {
  TempDir dir;
  write_file(dir / "game.exe", "old");
  write_file(dir / "part", "new");

  BusyTarget no_aside(dir / "game.exe");
  no_aside.fail_moves_into_aside = 1;
  // The denied set-aside is not what the caller hears about: the result is the busy error from the
  // attempts and not permission_denied.
  EXPECT_EQ(detail::replace_file_with(dir / "part", dir / "game.exe", no_aside.ops()),
            std::errc::text_file_busy);  // the last error of the attempts

  BusyTarget no_final(dir / "game.exe");
  no_final.fail_final_moves = 1;
  // Here the old file has already been moved to its .kxold name when the final move fails. The
  // caller gets that move's error, and the steps are undone so that both files are back where they
  // began.
  EXPECT_EQ(detail::replace_file_with(dir / "part", dir / "game.exe", no_final.ops()), std::errc::io_error);
  EXPECT_EQ(read_text(dir / "game.exe"), "old");  // put back under its name
  EXPECT_EQ(read_text(dir / "part"), "new");
  EXPECT_FALSE(fs::exists(dir / "game.exe.kxold"));

  // A busy target that is no file cannot be set aside.
  fs::create_directory(dir / "folder");
  // No failures are set, so this object would allow the folder to be renamed away. The refusal
  // comes from replace_file_with itself.
  BusyTarget folder(dir / "folder");
  EXPECT_EQ(detail::replace_file_with(dir / "part", dir / "folder", folder.ops()), std::errc::text_file_busy);
}

TEST(ReplaceFile, AMissingSourceFailsAtOnce) {
  TempDir dir;
  write_file(dir / "game.exe", "old");
  std::vector<std::chrono::milliseconds> sleeps;
  detail::ReplaceOps ops{&rename_force, [&](std::chrono::milliseconds d) { sleeps.push_back(d); }};
  EXPECT_EQ(detail::replace_file_with(dir / "nope", dir / "game.exe", ops), std::errc::no_such_file_or_directory);
  // Waiting cannot make a source appear, so this error ends the attempts without a single sleep.
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(replace_file(dir / "nope", dir / "game.exe"), std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_text(dir / "game.exe"), "old");
}

TEST(RemoveInstallDir, RemovesReadOnlyTreesAndAcceptsAMissingFolder) {
  TempDir dir;
  const fs::path root = dir / "game";
  write_file(root / "bin/game.exe", "x");
  write_file(root / "data/level.pak", "y");
  ::chmod((root / "bin/game.exe").c_str(), 0444);
  ::chmod((root / "data").c_str(), 0555);
  write_file(dir / "outside", "keep");
  fs::create_symlink(dir / "outside", root / "link");
  // Deleting level.pak needs write permission on the folder data, which 0555 withholds, so folders
  // have to be made writable and not just files. The link is removed as an entry of its own and
  // the file behind it stays.
  ASSERT_TRUE(remove_install_dir(root));
  EXPECT_FALSE(fs::exists(root));
  EXPECT_EQ(read_text(dir / "outside"), "keep");
  // With the folder gone, remove_install_dir reports success, while the lower-level
  // remove_dir_all_force passes the missing folder on as an error.
  EXPECT_TRUE(remove_install_dir(root));
  EXPECT_EQ(remove_dir_all_force(root), std::errc::no_such_file_or_directory);
}

// Two removals of one folder at once (two uninstalls of one game): each
// finds entries the other removed, and both succeed.
TEST(RemoveInstallDir, TwoRemovalsAtOnceBothSucceed) {
  TempDir dir;
  const fs::path root = dir / "game";
  // Whether the two removals collide depends on timing, so the race is repeated 20 times, each
  // over 20 folders of 20 files to keep both busy for a while.
  for (int round = 0; round < 20; ++round) {
    for (int d = 0; d < 20; ++d)
      for (int f = 0; f < 20; ++f) write_file(root / std::to_string(d) / std::to_string(f), "x");
    // The second thread spins on this flag so that its start-up time does not give the first
    // removal a head start.
    std::atomic<bool> go{false};
    // Each thread writes its own element, and both are read after join, so no lock is needed.
    std::expected<void, DistError> results[2];
    std::thread other([&] {
      while (!go.load()) std::this_thread::yield();
      results[1] = remove_install_dir(root);
    });
    go.store(true);
    results[0] = remove_install_dir(root);
    // Must come before the assertions: a failed ASSERT returns from the test, and destroying a
    // thread that was not joined ends the process.
    other.join();
    for (const auto& r : results) ASSERT_TRUE(r) << "round " << round << ": " << r.error().message();
    ASSERT_FALSE(fs::exists(root));
  }
}

// --- part files and stale files -------------------------------------------------

TEST(CleanPartFiles, CountsEveryPartFileAndStaysInsideTheFolder) {
  TempDir dir, elsewhere;
  EXPECT_EQ(*clean_part_files(dir / "missing"), 0u);
  write_file(dir / "a.bin.kxpart", "p");
  write_file(dir / "sub/deep/b.kxpart", "p");
  // The name is nothing but the suffix. std::filesystem sees no extension in such a dot file, so
  // matching by extension() would miss it.
  write_file(dir / "sub/.kxpart", "p");
  write_file(dir / "keep.bin", "k");
  write_file(dir / "keep.kxold", "k");
  write_file(dir / "sub/keep.kxpart.txt", "k");
  write_file(elsewhere / "foreign.kxpart", "f");
  fs::create_directory_symlink(elsewhere.path(), dir / "linked");
  // This link leads back to the top, so a walk that followed folder links would go round in
  // circles.
  fs::create_directory_symlink(dir.path(), dir / "sub/loop");
  // The three are a.bin.kxpart, b.kxpart and .kxpart. The .kxold file stays, as that suffix is
  // left to sweep_part_files.
  EXPECT_EQ(*clean_part_files(dir.path()), 3u);
  EXPECT_FALSE(fs::exists(dir / "a.bin.kxpart"));
  EXPECT_FALSE(fs::exists(dir / "sub/deep/b.kxpart"));
  EXPECT_FALSE(fs::exists(dir / "sub/.kxpart"));
  EXPECT_TRUE(fs::exists(dir / "keep.bin"));
  EXPECT_TRUE(fs::exists(dir / "keep.kxold"));
  EXPECT_TRUE(fs::exists(dir / "sub/keep.kxpart.txt"));
  EXPECT_TRUE(fs::exists(elsewhere / "foreign.kxpart"));
  EXPECT_EQ(*clean_part_files(dir.path()), 0u);
}

TEST(SweepPartFiles, RemovesPartAndAsideFilesOnly) {
  TempDir dir, elsewhere;
  // A missing folder must be harmless, since a sweep may run before anything is installed.
  sweep_part_files(dir / "missing");
  write_file(dir / "x.kxpart", "p");
  write_file(dir / "sub/game.exe.kxold", "o");
  write_file(dir / "sub/.kxold", "o");
  write_file(dir / "sub/game.exe", "g");
  write_file(dir / ".kxsync", "{}");
  write_file(elsewhere / "y.kxold", "o");
  fs::create_directory_symlink(elsewhere.path(), dir / "linked");
  ::chmod((dir / "x.kxpart").c_str(), 0444);
  // The read-only x.kxpart must go as well, while y.kxold behind the folder link must stay.
  sweep_part_files(dir.path());
  EXPECT_FALSE(fs::exists(dir / "x.kxpart"));
  EXPECT_FALSE(fs::exists(dir / "sub/game.exe.kxold"));
  EXPECT_FALSE(fs::exists(dir / "sub/.kxold"));
  EXPECT_TRUE(fs::exists(dir / "sub/game.exe"));
  EXPECT_TRUE(fs::exists(dir / ".kxsync"));
  EXPECT_TRUE(fs::exists(elsewhere / "y.kxold"));
}

TEST(FindStaleFiles, ComparesEverySpellingOfAManifestPathExactly) {
  TempDir dir, elsewhere;
  EXPECT_TRUE(find_stale_files(dir / "missing", {"a"}).empty());
  // The sync files .kxsync and .kxsync.tmp are passed over at the top of the folder, yet
  // data/sub/.kxsync is reported like any other file. Names ending in .kxpart or .kxold are not
  // reported either.
  for (const char* p : {"bin/game.exe", "data/level.pak", "data/Extra.pak", "readme.txt", "old.dll", "data/sub/.kxsync",
                        ".kxsync", ".kxsync.tmp", "data/x.kxpart", "bin/game.exe.kxold"}) {
    write_file(dir / p, "x");
  }
  write_file(elsewhere / "far.bin", "x");
  // Neither the link to a file nor the contents of the linked folder may appear in the result.
  fs::create_symlink(elsewhere / "far.bin", dir / "link.bin");
  fs::create_directory_symlink(elsewhere.path(), dir / "linkdir");

  // Separators and leading ./ are evened out before comparing, so the first two entries and
  // readme.txt match their files. The entry ../old.dll is refused as a path and so does not
  // protect old.dll from being listed.
  const std::unordered_set<std::string> expected = {"bin\\game.exe", "./data/level.pak", "data/extra.pak",
                                                    ".\\readme.txt", "../old.dll"};
  // Letter case counts here (two names differing in case are two files), and
  // a refused manifest path names nothing.
  EXPECT_THAT(find_stale_files(dir.path(), expected),
              UnorderedElementsAre("data/Extra.pak", "old.dll", "data/sub/.kxsync"));
}

TEST(FindStaleFiles, GivesOneReplacementPerInvalidSequenceOfAName) {
  TempDir dir;
  write_file(dir / "cut\xE2\x82.bin", "x");  // a sequence cut short
  write_file(dir / "two\xFF\xFE.bin", "x");  // two bytes that start nothing
  // E2 82 begins a three-byte UTF-8 sequence whose last byte is missing and counts as one fault.
  // FF and FE can each begin nothing and count as two. The names returned are therefore not the
  // bytes on disk and cannot be used to open these files.
  EXPECT_THAT(find_stale_files(dir.path(), {}),
              UnorderedElementsAre("cut\xEF\xBF\xBD.bin", "two\xEF\xBF\xBD\xEF\xBF\xBD.bin"));
}

}  // namespace

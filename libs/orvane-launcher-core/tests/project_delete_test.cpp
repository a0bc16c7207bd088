/*
 * Exercises the deletion of a Unity project folder on real folders in a temporary environment,
 * from the refusals through the move to the trash to removal for good. check decides whether a
 * path may go, from a DeleteScope with the listed and protected folders and a Host that reports
 * open programs. delete_project applies those rules, tries a move to the Bin, and removes the
 * folder for good only if that was allowed and the move reports it would be permanent. What is
 * left on disk afterwards, not just the reported result, decides the outcome. Scripted Host and
 * Bin types produce the rare cases, while the system ones are used for locks, processes and the
 * freedesktop trash.
 */
#include "orvane-launcher-core/project_delete.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "test-support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using orvane_launcher_core::project_delete::Bin;
using orvane_launcher_core::project_delete::DeleteOutcome;
using orvane_launcher_core::project_delete::DeleteScope;
using orvane_launcher_core::project_delete::EditorProcess;
using orvane_launcher_core::project_delete::FolderTally;
using orvane_launcher_core::project_delete::Host;
using orvane_launcher_core::project_delete::MoveResult;
using orvane_launcher_core::project_delete::ProgressSink;
using orvane_launcher_core::project_delete::Refusal;
using orvane_launcher_core::project_delete::SinkAnswer;
using orvane_launcher_core::project_delete::SystemHost;
using orvane_launcher_core::project_delete::SystemRecycleBin;
using orvane_launcher_core::project_delete::check;
using orvane_launcher_core::project_delete::comparable_path;
using orvane_launcher_core::project_delete::delete_project;
using orvane_launcher_core::project_delete::is_same_or_inside;
using orvane_launcher_core::project_delete::outcome_message;
using orvane_launcher_core::project_delete::preview;
using orvane_launcher_core::project_delete::project_path_arg;
using orvane_launcher_core::project_delete::resolve_path;
using orvane_launcher_core::project_delete::run_on_worker;
using orvane_launcher_core::project_delete::same_folder;
using orvane_launcher_core::project_delete::tally;
using RK = Refusal::Kind;
using OK = DeleteOutcome::Kind;

// The parent folders come first because an ofstream does not create them.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Provides both things check asks of a Unity project, the version file and the Assets folder. The
// three files are also what the preview test counts.
void make_project(const fs::path& p) {
  write_file(p / "ProjectSettings" / "ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
  write_file(p / "Assets" / "Scene.unity", "scene");
  write_file(p / "Assets" / "Scripts" / "A.cs", "class A {}");
}

// A file that cannot be opened reads as empty text, so a comparison with expected contents fails
// for a missing file too.
std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A host with nothing open: the checks of the file system alone.
struct QuietHost : Host {
  std::vector<EditorProcess> editors;
  bool is_in_use(const fs::path&) const override { return false; }
  std::vector<EditorProcess> editor_processes() const override { return editors; }
};

// A bin whose move and removal do what the test scripts.
struct ScriptedBin : Bin {
  // Without a value the bin raises no objection; a text is the reason it cannot take the folder.
  std::optional<std::string> refuse;
  // This default reports success but leaves the folder where it is. A test that needs the folder
  // gone has to script that itself.
  std::function<MoveResult(const fs::path&)> move = [](const fs::path&) { return MoveResult::moved(); };
  // Returning no value means success, and a text is the error. Unlike the default move, this one
  // really removes the folder.
  std::function<std::optional<std::string>(const fs::path&)> remove = [](const fs::path& p) {
    fs::remove_all(p);
    return std::optional<std::string>{};
  };
  // The counters are mutable because the Bin methods are const. They let a test prove that no move
  // or removal was even tried.
  mutable int moves = 0;
  mutable int removals = 0;
  std::string name() const override { return "Test Bin"; }
  std::optional<std::string> refusal(const fs::path&, std::uint64_t) const override { return refuse; }
  MoveResult move_folder(const fs::path& p) const override {
    ++moves;
    return move(p);
  }
  std::optional<std::string> remove_folder(const fs::path& p) const override {
    ++removals;
    return remove(p);
  }
};

// Starts each test with a complete project that is already listed. The members are initialised in
// the order they are declared, so env has to stay before projects, and projects before game. The
// paths are not canonical, which is why tests compare reported paths with fs::canonical.
struct Fixture : ::testing::Test {
  test_support::TempEnv env;
  fs::path projects = env.root() / "projects";
  fs::path game = projects / "Game";
  DeleteScope scope;
  QuietHost host;

  void SetUp() override {
    make_project(game);
    scope.listed_projects = {game};
  }
};

// ---- Refusals ---------------------------------------------------------------------

using ProjectDeleteCheck = Fixture;

TEST_F(ProjectDeleteCheck, RefusalTableWithExactTexts) {
  make_project(projects / "Game2");
  make_project(projects / "GAME");
  // NoAssets keeps its version file and NoVersion keeps its Assets folder, so the two share a
  // refusal kind but are told apart by the text.
  make_project(projects / "NoAssets");
  fs::remove_all(projects / "NoAssets" / "Assets");
  fs::create_directories(projects / "NoVersion" / "Assets");
  make_project(projects / "Trailing.");
  // Outer is a complete project itself, so the listed Inner inside it is what makes check refuse.
  make_project(projects / "Outer");
  make_project(projects / "Outer" / "Inner");
  make_project(projects / "Keep");
  make_project(projects / "Launcher");
  fs::create_directories(projects / "Launcher" / "cache");
  make_project(env.root() / "launcher" / "Inside");
  write_file(projects / "file.txt", "x");
  fs::create_directory_symlink(game, projects / "Link");

  // An unlisted path is refused as NotListed, so the paths meant to reach another rule have to be
  // in this list, even the ones that do not exist.
  scope.listed_projects = {game,
                           projects / "NoAssets",
                           projects / "NoVersion",
                           projects / "Trailing.",
                           projects / "Outer",
                           projects / "Outer" / "Inner",
                           projects / "Keep",
                           projects / "Launcher",
                           env.root() / "launcher" / "Inside",
                           projects / "file.txt",
                           projects / "Link",
                           projects / "Gone",
                           projects / "game",
                           "/",
                           "/proc"};
  scope.never_deleted = {projects / "Keep" / "Assets"};
  // Overlap with a launcher folder counts in both directions: cache lies inside the project
  // Launcher, while the project Inside lies inside the folder launcher. A never-deleted folder
  // blocks only a project that is or holds it, as the next test shows.
  scope.launcher_folders = {projects / "Launcher" / "cache", env.root() / "launcher"};

  const std::string inner = (projects / "Outer" / "Inner").string();
  struct Case {
    fs::path path;
    RK kind;
    std::string text;
  };
  const Case cases[] = {
      {projects / "Game2", RK::NotListed, "Only a project in the projects list can be deleted."},
      // Names are case-sensitive here: a listed "game" folder is not "Game" and
      // a listed "Game" does not make "GAME" deletable.
      {projects / "GAME", RK::NotListed, "Only a project in the projects list can be deleted."},
      {projects / "game", RK::Missing,
       "The folder is not there any more. Use Remove from list to take it off the list."},
      {projects / "Gone", RK::Missing,
       "The folder is not there any more. Use Remove from list to take it off the list."},
      {projects / "Link", RK::IsLink,
       "The project path is a link to another folder. Delete the link yourself if you no longer want it."},
      {projects / "file.txt", RK::NotAFolder, "The project path is not a folder."},
      {"/", RK::DriveRoot, "This is the top of a drive or share, which is never deleted."},
      // A mount point is the top of its volume.
      {"/proc", RK::DriveRoot, "This is the top of a drive or share, which is never deleted."},
      {projects / "Trailing.", RK::BadTrailingChar,
       "The folder name ends in a dot or a space, which Windows cannot handle reliably. Rename it first."},
      {projects / "Keep", RK::HoldsProtectedFolder,
       fmt::format("This folder is or holds {}, which is never deleted.", (projects / "Keep" / "Assets").string())},
      {projects / "Outer", RK::HoldsListedProject,
       fmt::format("This folder holds another project in the list, {}. Delete or remove that one first.", inner)},
      {projects / "Launcher", RK::OverlapsLauncherFolder,
       fmt::format("This folder overlaps {}, which the launcher uses, so it is never deleted.",
                   (projects / "Launcher" / "cache").string())},
      {env.root() / "launcher" / "Inside", RK::OverlapsLauncherFolder,
       fmt::format("This folder overlaps {}, which the launcher uses, so it is never deleted.",
                   (env.root() / "launcher").string())},
      {projects / "NoVersion", RK::NotUnityProject,
       "This is not a Unity project folder: it has no ProjectSettings/ProjectVersion.txt."},
      {projects / "NoAssets", RK::NotUnityProject, "This is not a Unity project folder: it has no Assets folder."},
  };
  for (const auto& c : cases) {
    auto r = check(c.path, scope, host);
    // This has to stop the test when it fails, because error() may only be read when there is no
    // value.
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error().kind, c.kind) << c.path;
    EXPECT_EQ(r.error().message(), c.text) << c.path;
  }

  // The outer project's own entry, spelled another way, is not "another project".
  scope.listed_projects = {projects / "Outer" / "", projects / "." / "Outer" / "Inner" / ".." / "Inner"};
  auto outer = check(projects / "Outer", scope, host);
  ASSERT_FALSE(outer);
  // Folders are compared after resolving them, but the refusal quotes the list entry exactly as it
  // was spelled, dots included.
  EXPECT_EQ(outer.error().detail, (projects / "." / "Outer" / "Inner" / ".." / "Inner").string());
  scope.listed_projects = {projects / "Outer" / ""};
  // With only its own entry left, Outer passes. The trailing slash neither keeps it from counting
  // as listed nor makes it look like a second project.
  EXPECT_TRUE(check(projects / "Outer", scope, host));
}

TEST_F(ProjectDeleteCheck, PassesForAListedProjectAndComparesByWholeComponents) {
  make_project(projects / "Game2");
  scope.listed_projects = {game, projects / "Game2"};
  // Game2 beside Game is neither inside nor holding it.
  scope.never_deleted = {projects / "Gam"};
  // Gam is the start of the text Game2, and Game2 is the start of Game2x, yet neither pair
  // overlaps, because whole path components are compared.
  scope.launcher_folders = {projects / "Game2x"};
  auto t = check(projects / "Game2", scope, host);
  ASSERT_TRUE(t) << t.error().message();
  // The accepted target carries the resolved path, not the spelling that was passed in.
  EXPECT_EQ(t->path, fs::canonical(projects / "Game2"));
  EXPECT_EQ(t->name, "Game2");
  EXPECT_FALSE(is_same_or_inside(projects / "Game2", game));
  EXPECT_TRUE(is_same_or_inside(game / "Assets", game));
  // The root already ends in a separator, so it needs care in a comparison by components:
  // appending another one would give "//", which no path starts with.
  EXPECT_TRUE(is_same_or_inside(game, "/"));

  // A project inside a never-deleted folder is not refused for that.
  scope.never_deleted = {projects};
  EXPECT_TRUE(check(game, scope, host));

  // Bytes that are not UTF-8 are replaced in the name the user types.
  make_project(projects / "bad\xff");
  scope.listed_projects = {projects / "bad\xff"};
  auto bad = check(projects / "bad\xff", scope, host);
  ASSERT_TRUE(bad);
  // The single byte FF becomes one U+FFFD, encoded as EF BF BD. Only the name is altered; the
  // folder on disk is still found by its raw bytes.
  EXPECT_EQ(bad->name, "bad\xEF\xBF\xBD");
  // A surrogate's encoding is three bad bytes, each replaced.
  make_project(projects / "s\xED\xA0\x80");
  scope.listed_projects = {projects / "s\xED\xA0\x80"};
  auto surrogate = check(projects / "s\xED\xA0\x80", scope, host);
  ASSERT_TRUE(surrogate);
  EXPECT_EQ(surrogate->name, "s\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");

  // A backslash is an ordinary name character, not a separator.
  make_project(projects / "a\\b");
  scope.listed_projects = {projects / "a\\b"};
  EXPECT_FALSE(same_folder(projects / "a\\b", projects / "a" / "b"));
  auto bs = check(projects / "a\\b", scope, host);
  ASSERT_TRUE(bs);
  EXPECT_EQ(bs->name, "a\\b");
}

TEST(ProjectDeletePaths, ResolveKeepsAMissingTailAndFollowsLinks) {
  test_support::TempDir dir;
  const fs::path real = fs::canonical(dir.path());
  fs::create_directories(real / "a");
  fs::create_directory_symlink(real / "a", real / "link");
  // The existing part is resolved through the link to a, and the missing x/y is appended
  // unchanged. This lets paths be compared even when their end does not exist.
  EXPECT_EQ(resolve_path(real / "link" / "x" / "y"), real / "a" / "x" / "y");
  // The trailing slash disappears in the comparable form, so both spellings of a folder give the
  // same text.
  EXPECT_EQ(comparable_path(real / "link" / "x" / ""), (real / "a" / "x").string());
  // A relative path of which nothing exists comes back as it is and is not joined to the working
  // folder.
  EXPECT_EQ(resolve_path("relative-only"), fs::path("relative-only"));
  EXPECT_FALSE(same_folder("", ""));  // an empty path names no folder
}

TEST(ProjectDeletePaths, ProjectPathArgument) {
  using V = std::vector<std::string>;
  struct Case {
    V args;
    std::optional<fs::path> want;
  };
  // The flag is matched without regard to case, and its value follows either as the next argument
  // or after "=". The two forms treat an empty value differently: "-projectPath=" gives an empty
  // path, while an empty next argument gives no path at all. A longer flag such as -projectPathX
  // does not match.
  const Case cases[] = {
      {{"Unity", "-projectPath", "/p/Game"}, "/p/Game"},
      {{"Unity", "-PROJECTPATH", "/p/Game"}, "/p/Game"},
      {{"Unity", "-projectpath=/p/Game"}, "/p/Game"},
      {{"Unity", "-projectPath="}, fs::path()},
      {{"Unity", "-projectPath"}, std::nullopt},
      {{"Unity", "-projectPath", ""}, std::nullopt},
      {{"Unity", "-projectPathX", "/p"}, std::nullopt},
      {{"Unity", "-projectPath", "", "-projectPath", "/p"}, std::nullopt},  // the first decides
      {{"Unity", "-projectPath=/a", "-projectPath", "/b"}, "/a"},
      {{"Unity", "-batchmode"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(project_path_arg(c.args), c.want) << fmt::format("{}", c.args.size());
}

TEST(ProjectDeleteTally, CountsLinksAsFilesAndNeverFollowsThem) {
  test_support::TempDir dir;
  const fs::path root = dir / "p";
  write_file(root / "a.txt", "12345");
  write_file(root / "sub" / "deeper" / "b.bin", std::string(100, 'x'));
  fs::create_directories(root / "empty");
  // These 1000 bytes lie outside the tree and would show up in the sum if the link were followed.
  write_file(dir / "outside" / "big", std::string(1000, 'y'));
  fs::create_directory_symlink(dir / "outside", root / "link");
  // A symbolic link's size is the length of the target path it stores, so the expected sum depends
  // on where the temporary folder lies.
  const auto link_size = static_cast<std::uint64_t>((dir / "outside").string().size());

  auto t = tally(root);
  // The files are a.txt, b.bin and the link, and the folders are sub, deeper and empty, three of
  // each. The root itself is not counted.
  EXPECT_EQ(t, (FolderTally{5 + 100 + link_size, 3, 3, 0}));

  if (::geteuid() != 0) {  // root lists any folder
    fs::permissions(root / "sub" / "deeper", fs::perms::none);
    // A folder that cannot be listed is counted and the tally goes on, instead of failing as a
    // whole.
    EXPECT_EQ(tally(root).unreadable, 1u);
    // The rights are given back so that the tree can be listed and removed again.
    fs::permissions(root / "sub" / "deeper", fs::perms::owner_all);
  }
  // A root that does not exist counts as one unreadable folder and is not reported as an error.
  EXPECT_EQ(tally(dir / "missing"), (FolderTally{0, 0, 0, 1}));
}

// ---- Open projects --------------------------------------------------------------

TEST_F(ProjectDeleteCheck, LockfileHeldOpenRefusesAndAnIdleOneDoesNot) {
  // The system host is used here because the quiet one reports no file as in use, whatever its
  // state.
  SystemHost system;
  scope.listed_projects = {game};
  write_file(game / "Temp" / "UnityLockfile", "");
  EXPECT_TRUE(check(game, scope, system)) << "an idle lockfile";

  // A flock belongs to the open file description, so a separate open of the same file meets the
  // lock even within this process.
  int fd = ::open((game / "Temp" / "UnityLockfile").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // The answer is taken while the lock is held, and the descriptor is closed before the assertions
  // on the answer can leave the test.
  auto r = check(game, scope, system);
  ::close(fd);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "The project is open in Unity (Temp/UnityLockfile is in use). Close the editor and try again.");
}

TEST_F(ProjectDeleteCheck, ProgramNamingTheProjectRefuses) {
  SystemHost system;
  struct Run {
    std::vector<std::string> args;
    std::optional<fs::path> cwd;
  };
  const Run runs[] = {
      {{"-projectPath", game.string()}, std::nullopt},
      {{"-PROJECTPATH=Game/Assets"}, projects},             // relative to its working folder, inside the project
      {{"-projectPath", projects.string()}, std::nullopt},  // a folder holding the project
  };
  for (const auto& run : runs) {
    // The program is a plain shell and not Unity: naming the project on the command line is enough
    // to count as having it open.
    platform::SpawnOptions o;
    o.program = "/bin/sh";
    // The ":" after sleep gives the shell something left to do, so it stays as the process instead
    // of replacing itself with sleep and losing its command line. The "sh" becomes $0, and the
    // arguments added below become parameters that the script ignores but that remain visible in
    // the process's command line.
    o.args = {"-c", "sleep 60; :", "sh"};
    o.args.insert(o.args.end(), run.args.begin(), run.args.end());
    o.cwd = run.cwd;
    auto child = platform::spawn(o);
    ASSERT_TRUE(child) << child.error().message();
    auto r = check(game, scope, system);
    // The child is ended and waited for before the assertions. A failure then leaves no sleeping
    // process behind, and the next round does not find this one.
    platform::end_process_tree(child->pid);
    (void)platform::wait_for_exit(child->pid);
    ASSERT_FALSE(r) << run.args[0];
    EXPECT_EQ(r.error().kind, RK::OpenInProcess);
    EXPECT_EQ(r.error().message(),
              fmt::format("The project is open in sh (process {}). Close it and try again.", child->pid));
  }
  // With the same folder and scope the check passes once more, so the refusals above came from the
  // running programs.
  EXPECT_TRUE(check(game, scope, system)) << "the programs have ended";
}

// ---- Deletion -------------------------------------------------------------------

using ProjectDelete = Fixture;

TEST_F(ProjectDelete, MovesToTheFreedesktopTrashWithItsInfo) {
  SystemRecycleBin bin;
  auto p = preview(game, scope, host, bin);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->target.name, "Game");
  EXPECT_EQ(p->bin_problem, std::nullopt);
  EXPECT_EQ(p->tally.files, 3u);
  EXPECT_TRUE(fs::exists(game)) << "a preview touches nothing";

  auto o = delete_project(game, "Game", false, scope, host, bin);
  ASSERT_EQ(o.kind, OK::Deleted) << outcome_message(o);
  EXPECT_FALSE(o.permanent);
  // Only the parent can be made canonical here, since fs::canonical fails on a path that no longer
  // exists.
  EXPECT_EQ(o.path, fs::canonical(projects) / "Game");
  EXPECT_FALSE(fs::exists(game));
  const fs::path trash = env.home() / ".local" / "share" / "Trash";
  EXPECT_EQ(read_text(trash / "files" / "Game" / "Assets" / "Scene.unity"), "scene");
  const std::string info = read_text(trash / "info" / "Game.trashinfo");
  // The info file records where the folder came from, which is what restoring it from the trash
  // relies on.
  EXPECT_NE(info.find("Path=" + (fs::canonical(projects) / "Game").string() + "\n"), std::string::npos) << info;
}

TEST_F(ProjectDelete, ConfirmationMustMatchExactly) {
  ScriptedBin bin;
  // The entries differ from Game in case, by a space after it, by a space before it, and by being
  // empty. Nothing is trimmed or folded before the comparison.
  for (std::string typed : {"game", "Game ", " Game", ""}) {
    auto o = delete_project(game, typed, false, scope, host, bin);
    ASSERT_EQ(o.kind, OK::Refused);
    EXPECT_EQ(outcome_message(o), "Type the folder name, Game, exactly to confirm.");
  }
  // The confirmation is settled before the bin is asked to move anything.
  EXPECT_EQ(bin.moves, 0);
  EXPECT_TRUE(fs::exists(game));
}

TEST_F(ProjectDelete, CapacityOfTheBinRefusesBeforeAnythingMoves) {
  // The freedesktop trash has no capacity; an injected one stands for it.
  SystemRecycleBin::Options small;
  small.max_capacity_mb = [](const fs::path&) { return std::optional<std::uint32_t>(1); };
  SystemRecycleBin bin(small);
  // 1 MB is 1048576 bytes, and a project of exactly that size still fits.
  EXPECT_EQ(bin.refusal(game, 1048576), std::nullopt);
  // This file alone fills the limit. The 44 bytes of the three files from make_project bring the
  // project to 1048620, which is too large.
  write_file(game / "Assets" / "big.bin", std::string(1048576, 'z'));

  auto p = preview(game, scope, host, bin);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->bin_problem, "The project is larger than the 1 MB the Recycle Bin on this drive holds.");
  auto o = delete_project(game, "Game", false, scope, host, bin);
  EXPECT_EQ(o.kind, OK::BinCannotTake);
  EXPECT_EQ(outcome_message(o),
            "Nothing was deleted: the Recycle Bin cannot take this project, so deleting it would be permanent. The "
            "project is larger than the 1 MB the Recycle Bin on this drive holds.");
  EXPECT_TRUE(fs::exists(game / "Assets" / "big.bin"));

  // A permanent delete skips the bin's own refusal and still tries the trash first.
  auto perm = delete_project(game, "Game", true, scope, host, bin);
  ASSERT_EQ(perm.kind, OK::Deleted) << outcome_message(perm);
  // Allowing a permanent delete does not demand one: the move succeeded, so the project can still
  // be restored from the trash.
  EXPECT_FALSE(perm.permanent);
  EXPECT_TRUE(fs::exists(env.home() / ".local" / "share" / "Trash" / "files" / "Game"));
}

TEST_F(ProjectDelete, NoTrashThatTakesItByARenameWouldBePermanent) {
  // The project stands for a volume of its own whose only trash would be
  // inside itself: moving it anywhere else would be a copy.
  SystemRecycleBin::Options other;
  const std::string proj = fs::canonical(game).string();
  // Reports a different device number for the project and what lies below it than for the folders
  // around it. A rename only works within one device, so no trash outside the project qualifies.
  // lstat looks at a link itself and not at its target, and a path that cannot be examined has no
  // device.
  other.trash.device_of = [proj](const fs::path& p) -> std::optional<dev_t> {
    struct stat st{};
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    return p.string().starts_with(proj) ? st.st_dev + 1000 : st.st_dev;
  };
  SystemRecycleBin bin(other);
  // The bin is asked directly first, to show that it declines by itself before delete_project
  // turns that into an outcome.
  EXPECT_EQ(bin.move_folder(game).kind, MoveResult::Kind::WouldBePermanent);

  auto o = delete_project(game, "Game", false, scope, host, bin);
  // The same answer from the bin leads to two results: without leave to delete for good it ends
  // here with nothing touched, and with leave the removal below follows.
  ASSERT_EQ(o.kind, OK::BinCannotTake);
  EXPECT_EQ(outcome_message(o),
            "Nothing was deleted: the Recycle Bin cannot take this project, so deleting it would be permanent. "
            "Windows would have deleted it permanently instead: the drive has no Recycle Bin, the Recycle Bin is set "
            "to remove files immediately, or the project is larger than it holds.");
  EXPECT_TRUE(fs::exists(game / "Assets" / "Scene.unity"));

  // Allowed to delete for good: removed, links inside removed but not followed.
  write_file(env.root() / "outside" / "keep.txt", "keep");
  fs::create_directory_symlink(env.root() / "outside", game / "Assets" / "link");
  auto perm = delete_project(game, "Game", true, scope, host, bin);
  ASSERT_EQ(perm.kind, OK::Deleted) << outcome_message(perm);
  // The project went by removal and not by a move, and the outcome has to say so because nothing
  // can be restored.
  EXPECT_TRUE(perm.permanent);
  EXPECT_FALSE(fs::exists(game));
  EXPECT_EQ(read_text(env.root() / "outside" / "keep.txt"), "keep");
}

// Plays through what the bin may report against what really happened to the folder. A reported
// success with the folder still there becomes a partial result. A reported failure is judged by
// the disk: unchanged means nothing was deleted, changed means partly deleted, and gone means
// moved with an error or, after a removal, deleted.
TEST_F(ProjectDelete, AfterAttemptsTheFolderIsExaminedAgain) {
  const std::string gone = (fs::canonical(projects) / "Game").string();
  // Takes away one of the project's three files, so that the folder differs from its state before
  // the attempt but still exists.
  auto drop_one = [](const fs::path& p) { fs::remove(p / "Assets" / "Scene.unity"); };
  struct Case {
    const char* what;
    bool permanent;
    std::function<MoveResult(const fs::path&)> move;
    // Left null where no removal is expected; the loop then keeps the default of ScriptedBin.
    std::function<std::optional<std::string>(const fs::path&)> remove;
    OK kind;
    std::string text;
    // The expected permanent flag, compared only when the outcome is Deleted.
    bool removed_for_good = false;
  };
  // Several lambdas in the table capture this text and drop_one by reference, so both have to be
  // declared before the table and outlive it.
  const std::string wbp = "the shell says no";
  const std::vector<Case> cases = {
      {"move reports success, folder stays", false, [](const fs::path&) { return MoveResult::moved(); }, nullptr,
       OK::PartlyMoved,
       fmt::format("The project was only partly deleted. Some of it is in the Test Bin and the rest is still in {}. "
                   "Restore it from the Test Bin to put it back together. The folder is still there after the move.",
                   gone)},
      {"move fails, nothing changed", false, [](const fs::path&) { return MoveResult::failed("busy (os error 16)"); },
       nullptr, OK::MoveFailed, "Nothing was deleted: the move to the Test Bin failed. busy (os error 16)"},
      {"move fails after taking part", false,
       [&](const fs::path& p) {
         // The missing scene file is what turns this from MoveFailed, as in the case before, into
         // PartlyMoved.
         drop_one(p);
         return MoveResult::failed("busy");
       },
       nullptr, OK::PartlyMoved,
       fmt::format("The project was only partly deleted. Some of it is in the Test Bin and the rest is still in {}. "
                   "Restore it from the Test Bin to put it back together. busy",
                   gone)},
      {"move fails but the folder is gone", false,
       [](const fs::path& p) {
         // The folder is gone despite the error, so the message sends the user to the bin instead
         // of claiming that nothing happened.
         fs::remove_all(p);
         return MoveResult::failed("late error");
       },
       nullptr, OK::MovedWithError,
       fmt::format("The move to the Test Bin reported an error, but {} is gone. Look for the project in the Test "
                   "Bin. late error",
                   gone)},
      {"would be permanent after taking part", true,
       [&](const fs::path& p) {
         // Permanent deletion is allowed here, but part of the project has already gone to the
         // bin. No removal may follow: the default one would delete the rest, and the outcome
         // would be Deleted instead of PartlyMoved.
         drop_one(p);
         return MoveResult::would_be_permanent(wbp);
       },
       nullptr, OK::PartlyMoved,
       fmt::format("The project was only partly deleted. Some of it is in the Test Bin and the rest is still in {}. "
                   "Restore it from the Test Bin to put it back together. the shell says no",
                   gone)},
      {"removal reports success, folder stays", true,
       [&](const fs::path&) { return MoveResult::would_be_permanent(wbp); },
       [](const fs::path&) { return std::optional<std::string>{}; }, OK::PartlyRemoved,
       fmt::format("The project was only partly deleted. What was removed is gone for good; the rest is still in {}. "
                   "The folder is still there after the delete.",
                   gone)},
      {"removal fails, nothing removed", true, [&](const fs::path&) { return MoveResult::would_be_permanent(wbp); },
       [](const fs::path&) { return std::optional<std::string>("Permission denied (os error 13)"); },
       OK::NothingDeleted, "Nothing was deleted. Permission denied (os error 13)"},
      {"removal fails after removing part", true, [&](const fs::path&) { return MoveResult::would_be_permanent(wbp); },
       [&](const fs::path& p) {
         // The same loss during the removal gives PartlyRemoved, whose text must not point to the
         // bin because the lost part is not there.
         drop_one(p);
         return std::optional<std::string>("Permission denied (os error 13)");
       },
       OK::PartlyRemoved,
       fmt::format("The project was only partly deleted. What was removed is gone for good; the rest is still in {}. "
                   "Permission denied (os error 13)",
                   gone)},
      {"removal errs though the folder is gone", true,
       [&](const fs::path&) { return MoveResult::would_be_permanent(wbp); },
       [](const fs::path& p) {
         // The folder is gone, which is what was asked for, so the error is dropped and the
         // message stays empty.
         fs::remove_all(p);
         return std::optional<std::string>("odd error");
       },
       OK::Deleted, "", true},
  };
  for (const auto& c : cases) {
    // Rebuilt for each case, because an earlier one may have left the folder damaged or removed
    // it.
    make_project(game);
    ScriptedBin bin;
    bin.move = c.move;
    // Assigning a null function would replace the working default, and calling it would throw
    // std::bad_function_call.
    if (c.remove) bin.remove = c.remove;
    auto o = delete_project(game, "Game", c.permanent, scope, host, bin);
    EXPECT_EQ(o.kind, c.kind) << c.what << ": " << outcome_message(o);
    EXPECT_EQ(outcome_message(o), c.text) << c.what;
    if (c.kind == OK::Deleted) {
      EXPECT_EQ(o.permanent, c.removed_for_good) << c.what;
    }
    // Leftovers are cleared so that the next case starts from exactly the files make_project
    // writes.
    fs::remove_all(game);
  }
}

TEST_F(ProjectDelete, PermanentRemovalChecksEverythingAgainFirst) {
  // Between the refused move and the removal the project becomes open.
  ScriptedBin bin;
  // Answers the first question with no open programs, which lets the opening check pass, and from
  // the second on reports an editor inside the project. The count is mutable because the method is
  // const. The test relies on each round of checks asking once.
  struct OpeningHost : QuietHost {
    mutable int asked = 0;
    std::vector<EditorProcess> editor_processes() const override {
      if (++asked == 1) return {};
      return {EditorProcess{"Unity", game_path / "Assets", 42}};
    }
    fs::path game_path;
  } opening;
  opening.game_path = game;
  bin.move = [](const fs::path&) { return MoveResult::would_be_permanent("no"); };
  auto o = delete_project(game, "Game", true, scope, opening, bin);
  // The second round of checks yields an ordinary refusal with the usual text, even though a move
  // was already attempted.
  ASSERT_EQ(o.kind, OK::Refused);
  EXPECT_EQ(outcome_message(o), "The project is open in Unity (process 42). Close it and try again.");
  // Proves that the checks run before the removal starts and not after it.
  EXPECT_EQ(bin.removals, 0);
  EXPECT_TRUE(fs::exists(game / "Assets" / "Scene.unity"));
}

// ---- The guard ------------------------------------------------------------------

TEST(ProjectDeleteGuard, OnlyARecycleAnnouncementLetsTheDeleteGoAhead) {
  struct Case {
    std::uint32_t flags;
    SinkAnswer answer;
  };
  // The bit 0x80 decides: 0x180 contains it and proceeds, while 0, 0x40 and 0x400 lack it and
  // abort.
  for (auto c : {Case{0x80, SinkAnswer::Proceed}, Case{0x180, SinkAnswer::Proceed}, Case{0, SinkAnswer::Abort},
                 Case{0x40, SinkAnswer::Abort}, Case{0x400, SinkAnswer::Abort}}) {
    // The mark is shared with the sink, so the test can read from outside whether an item was
    // stopped.
    auto mark = std::make_shared<std::atomic<bool>>(false);
    ProgressSink sink(mark);
    EXPECT_EQ(sink.pre_delete_item(c.flags), c.answer) << c.flags;
    EXPECT_EQ(mark->load(), c.answer == SinkAnswer::Abort) << c.flags;
  }
  // Once set, the mark stays set.
  auto mark = std::make_shared<std::atomic<bool>>(false);
  ProgressSink sink(mark);
  sink.pre_delete_item(0);
  // The second item is judged by its own flags and may proceed, but the mark still tells that an
  // earlier one was stopped. Clearing it here would lose that.
  EXPECT_EQ(sink.pre_delete_item(0x80), SinkAnswer::Proceed);
  EXPECT_TRUE(mark->load());
}

TEST(ProjectDeleteGuard, WorkerThatEndsWithoutAResultFails) {
  // An exception in the worker comes back as a Failed result with a fixed text and does not reach
  // the caller; the word "boom" is not passed on.
  auto r = run_on_worker([]() -> MoveResult { throw std::runtime_error("boom"); });
  EXPECT_EQ(r.kind, MoveResult::Kind::Failed);
  EXPECT_EQ(r.text, "The Recycle Bin operation stopped unexpectedly.");
  // A worker that ends normally has its result handed through unchanged.
  EXPECT_EQ(run_on_worker([] { return MoveResult::moved(); }).kind, MoveResult::Kind::Moved);
}

}  // namespace

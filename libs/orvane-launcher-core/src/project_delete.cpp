/*
 * Deletes a Unity project folder, trying the recycle bin first and removing for good only when the
 * caller allows it and the move reports that it would be permanent. check screens the path,
 * preview adds the size and the bin's objection, and delete_project runs check itself, so it does
 * not rely on an earlier preview. The outcome is judged from the disk: whether the folder still
 * exists, and whether its tally equals the one taken before the move. SystemHost and
 * SystemRecycleBin connect this logic to the real processes, file system and trash.
 */
#include "orvane-launcher-core/project_delete.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/path_key.hpp"
#include "platform/process.hpp"
#include "records/utf8.hpp"
#include <base/ascii.hpp>

namespace orvane_launcher_core::project_delete {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view would_be_permanent_text =
    "Windows would have deleted it permanently instead: the drive has no Recycle Bin, the Recycle "
    "Bin is set to remove files immediately, or the project is larger than it holds.";

// Metadata without following links.
std::optional<struct stat> lstat_of(const fs::path& p) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// Climbs to the nearest path that exists, so that a folder not yet created can still be placed on
// a volume. The root is its own parent, which is why the last test is needed to end the loop.
fs::path existing_ancestor(fs::path p) {
  while (!lstat_of(p) && p.has_parent_path() && p.parent_path() != p) p = p.parent_path();
  return p;
}

std::optional<long> statfs_type(const fs::path& p) {
  struct statfs s{};
  if (::statfs(p.c_str(), &s) != 0) return std::nullopt;
  return static_cast<long>(s.f_type);
}

// Because lstat is used, a link reports the device that holds the link, not the one its target is
// on.
std::optional<dev_t> device_of(const fs::path& p) {
  auto st = lstat_of(p);
  if (!st) return std::nullopt;
  return st->st_dev;
}

DeleteOutcome refused(Refusal r) {
  DeleteOutcome o;
  o.kind = DeleteOutcome::Kind::Refused;
  o.refusal = std::move(r);
  return o;
}

DeleteOutcome failure(DeleteOutcome::Kind kind, const Bin& bin, const fs::path& path, std::string why) {
  DeleteOutcome o;
  o.kind = kind;
  o.bin = bin.name();
  o.path = path;
  o.why = std::move(why);
  return o;
}

DeleteOutcome deleted(const DeleteTarget& target, bool permanent) {
  DeleteOutcome o;
  o.kind = DeleteOutcome::Kind::Deleted;
  o.path = target.path;
  o.name = target.name;
  o.permanent = permanent;
  return o;
}

// Trusts the disk over the mover's report. A folder that is gone counts as moved, with or without
// an error; one that is still there counts as untouched only if an error was reported and the
// tally is unchanged. With 120 files before and 80 after, the result is PartlyMoved.
DeleteOutcome verify_move(const DeleteTarget& target, const Bin& bin, const FolderTally& before,
                          std::optional<std::string> error) {
  using K = DeleteOutcome::Kind;
  if (!lstat_of(target.path)) {
    if (!error) return deleted(target, false);
    return failure(K::MovedWithError, bin, target.path, std::move(*error));
  }
  if (!error) return failure(K::PartlyMoved, bin, target.path, "The folder is still there after the move.");
  if (tally(target.path) == before) return failure(K::MoveFailed, bin, target.path, std::move(*error));
  return failure(K::PartlyMoved, bin, target.path, std::move(*error));
}

}  // namespace

// ---- Texts -------------------------------------------------------------------

std::string Refusal::message() const {
  switch (kind) {
    case Kind::NotListed: return "Only a project in the projects list can be deleted.";
    case Kind::Missing: return "The folder is not there any more. Use Remove from list to take it off the list.";
    case Kind::IsLink:
      return "The project path is a link to another folder. Delete the link yourself if you no longer want it.";
    case Kind::NotAFolder: return "The project path is not a folder.";
    case Kind::NotUnityProject: return fmt::format("This is not a Unity project folder: it has no {}.", detail);
    case Kind::DriveRoot: return "This is the top of a drive or share, which is never deleted.";
    case Kind::BadTrailingChar:
      return "The folder name ends in a dot or a space, which Windows cannot handle reliably. Rename it first.";
    case Kind::HoldsListedProject:
      return fmt::format("This folder holds another project in the list, {}. Delete or remove that one first.", detail);
    case Kind::HoldsProtectedFolder: return fmt::format("This folder is or holds {}, which is never deleted.", detail);
    case Kind::OverlapsLauncherFolder:
      return fmt::format("This folder overlaps {}, which the launcher uses, so it is never deleted.", detail);
    case Kind::OpenInUnity:
      return "The project is open in Unity (Temp/UnityLockfile is in use). Close the editor and try again.";
    case Kind::OpenInProcess:
      return fmt::format("The project is open in {} (process {}). Close it and try again.", detail, pid);
    case Kind::ConfirmMismatch: return fmt::format("Type the folder name, {}, exactly to confirm.", detail);
  }
  return {};
}

// Deleted gives an empty text, and so does Refused when no refusal is stored.
std::string outcome_message(const DeleteOutcome& o) {
  using K = DeleteOutcome::Kind;
  const std::string path = o.path.string();
  switch (o.kind) {
    case K::Deleted: return {};
    case K::Refused: return o.refusal ? o.refusal->message() : std::string{};
    case K::BinCannotTake:
      return fmt::format("Nothing was deleted: the {} cannot take this project, so deleting it would be permanent. {}",
                         o.bin, o.why);
    case K::MoveFailed: return fmt::format("Nothing was deleted: the move to the {} failed. {}", o.bin, o.why);
    case K::MovedWithError:
      return fmt::format("The move to the {0} reported an error, but {1} is gone. Look for the project in the {0}. {2}",
                         o.bin, path, o.why);
    case K::PartlyMoved:
      return fmt::format(
          "The project was only partly deleted. Some of it is in the {0} and the rest is still in {1}. Restore it "
          "from the {0} to put it back together. {2}",
          o.bin, path, o.why);
    case K::NothingDeleted: return fmt::format("Nothing was deleted. {}", o.why);
    case K::PartlyRemoved:
      return fmt::format(
          "The project was only partly deleted. What was removed is gone for good; the rest is still in {}. {}", path,
          o.why);
  }
  return {};
}

// ---- Paths -------------------------------------------------------------------

fs::path resolve_path(const fs::path& path) {
  // fs::canonical fails on a path that does not exist, so names are peeled off the end into tail
  // until an ancestor resolves, then put back in reverse. If /a is a link to /b and x is missing,
  // /a/x/y leaves y, x in tail and returns /b/x/y.
  std::vector<fs::path> tail;
  fs::path current = path;
  std::error_code ec;
  fs::path canonical = fs::canonical(current, ec);
  while (ec) {
    // A trailing separator is not a component of its own.
    while (!current.has_filename() && current.has_parent_path() && current.parent_path() != current) {
      current = current.parent_path();
    }
    // Nothing is left to peel, as with a missing relative name that has no parent; the path is
    // returned as it came.
    if (!current.has_parent_path() || !current.has_filename() || current.parent_path() == current) return path;
    tail.push_back(current.filename());
    current = current.parent_path();
    // A successful call clears ec, which is what ends the loop.
    canonical = fs::canonical(current, ec);
  }
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) canonical /= *it;
  return canonical;
}

std::string comparable_path(const fs::path& path) { return platform::path_key(resolve_path(path)); }

// An empty path names no folder: its comparable text would otherwise look
// like the root's and hold everything.
bool same_folder(const fs::path& a, const fs::path& b) {
  if (a.empty() || b.empty()) return false;
  return comparable_path(a) == comparable_path(b);
}

// The order of arguments matters: this asks whether a is b or lies below b, and the checks swap
// the two to ask the reverse.
bool is_same_or_inside(const fs::path& a, const fs::path& b) {
  if (a.empty() || b.empty()) return false;
  const std::string ca = comparable_path(a);
  const std::string cb = comparable_path(b);
  if (ca == cb) return true;
  const std::string prefix = cb.ends_with('/') ? cb : cb + '/';  // the root's key ends in '/'
  return ca.starts_with(prefix);
}

// Walks the tree with its own stack instead of recursion and leaves the root itself out of the
// counts. Links are counted as files and not followed. What cannot be read adds to unreadable and
// the walk goes on, so a result with unreadable above zero is a lower bound.
FolderTally tally(const fs::path& root) {
  FolderTally t;
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    fs::path dir = std::move(stack.back());
    stack.pop_back();
    // O_NOFOLLOW makes the open fail if the directory was replaced by a link after it was listed,
    // so the walk does not follow it elsewhere.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!d) {
      // Once fdopendir succeeds, the stream owns fd and closedir closes it; only when it fails
      // must fd be closed here.
      if (fd >= 0) ::close(fd);
      ++t.unreadable;
      continue;
    }
    while (true) {
      // readdir returns null both at the end and on an error, and only errno tells them apart, so
      // it is cleared before each call.
      errno = 0;
      dirent* e = ::readdir(d);
      if (!e) {
        if (errno != 0) ++t.unreadable;  // the rest of this folder cannot be listed
        break;
      }
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st{};
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ++t.unreadable;
      } else if (S_ISDIR(st.st_mode)) {
        ++t.folders;
        stack.push_back(dir / e->d_name);
      } else {
        ++t.files;
        // This is the apparent size: a sparse file counts in full, and a file with two hard links
        // in the tree counts twice.
        t.bytes += static_cast<std::uint64_t>(st.st_size);
      }
    }
    ::closedir(d);
  }
  return t;
}

// Accepts the value as the next argument or after '=', with the flag in upper or lower case. The
// first occurrence decides: a separate flag with a missing or empty value ends the search with
// nullopt, while "-projectPath=" gives an empty path.
std::optional<fs::path> project_path_arg(std::span<const std::string> args) {
  constexpr std::string_view flag = "-projectPath";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (base::iequals(arg, flag)) {
      if (i + 1 >= args.size() || args[i + 1].empty()) return std::nullopt;
      return fs::path(args[i + 1]);
    }
    // The length test makes the '=' lookup valid. The flag is 12 characters long, so in
    // "-projectPath=/a" index 12 is '=' and the value starts at 13.
    if (arg.size() >= flag.size() + 1 && base::iequals(std::string_view(arg).substr(0, flag.size()), flag) &&
        arg[flag.size()] == '=') {
      return fs::path(arg.substr(flag.size() + 1));
    }
  }
  return std::nullopt;
}

// ---- The checks ----------------------------------------------------------------

std::expected<DeleteTarget, Refusal> check(const fs::path& path, const DeleteScope& scope, const Host& host) {
  using K = Refusal::Kind;
  auto refuse = [](K kind, std::string detail = {}, std::uint32_t pid = 0) {
    return std::unexpected(Refusal{kind, std::move(detail), pid});
  };

  // Both sides are compared in resolved form, so a different spelling of a listed path is
  // accepted.
  bool listed = false;
  for (const auto& p : scope.listed_projects) {
    if (same_folder(p, path)) {
      listed = true;
      break;
    }
  }
  if (!listed) return refuse(K::NotListed);

  // The path is examined as given, because resolve_path would follow a link and hide that it was
  // one.
  auto st = lstat_of(path);
  if (!st) return refuse(K::Missing);
  if (S_ISLNK(st->st_mode)) return refuse(K::IsLink);
  if (!S_ISDIR(st->st_mode)) return refuse(K::NotAFolder);

  // The remaining checks use the resolved path, so links among the parents cannot disguise which
  // folder is meant.
  const fs::path resolved = resolve_path(path);
  if (!resolved.has_filename() || !resolved.has_parent_path() || resolved.parent_path() == resolved) {
    return refuse(K::DriveRoot);
  }
  // A mount point is the top of its volume.
  auto dev = device_of(resolved);
  auto parent_dev = device_of(resolved.parent_path());
  // A device that cannot be read also refuses, since a mount point could not be ruled out.
  if (!dev || !parent_dev || *dev != *parent_dev) return refuse(K::DriveRoot);

  // This text is what the confirmation is compared with; the path itself keeps the bytes found on
  // disk.
  const std::string name = records::utf8_lossy(resolved.filename().string());
  if (!name.empty() && (name.back() == ' ' || name.back() == '.')) return refuse(K::BadTrailingChar);

  for (const auto& p : scope.never_deleted) {
    // Refuses the protected folder and its ancestors, but not what lies inside it: with /home/u
    // protected, /home is refused and /home/u/Game passes.
    if (is_same_or_inside(p, resolved)) return refuse(K::HoldsProtectedFolder, p.string());
  }
  for (const auto& p : scope.listed_projects) {
    // The project is itself in the list, so it has to be left out here; only another listed
    // project below it refuses.
    if (is_same_or_inside(p, resolved) && !same_folder(p, resolved)) {
      return refuse(K::HoldsListedProject, p.string());
    }
  }
  for (const auto& p : scope.launcher_folders) {
    // Tested both ways, so neither a project inside a launcher folder nor one that contains such a
    // folder passes.
    if (is_same_or_inside(resolved, p) || is_same_or_inside(p, resolved)) {
      return refuse(K::OverlapsLauncherFolder, p.string());
    }
  }

  std::error_code ec;
  // With the ec overload a lookup error gives false instead of throwing, so a marker file that
  // cannot be examined refuses the project.
  if (!fs::is_regular_file(resolved / "ProjectSettings" / "ProjectVersion.txt", ec)) {
    return refuse(K::NotUnityProject, "ProjectSettings/ProjectVersion.txt");
  }
  if (!fs::is_directory(resolved / "Assets", ec)) return refuse(K::NotUnityProject, "Assets folder");

  if (host.is_in_use(resolved / "Temp" / "UnityLockfile")) return refuse(K::OpenInUnity);

  for (const auto& p : host.editor_processes()) {
    // An editor working on a folder above or below the project blocks the deletion too, not just
    // one on the same folder.
    if (is_same_or_inside(p.project_path, resolved) || is_same_or_inside(resolved, p.project_path)) {
      return refuse(K::OpenInProcess, p.name, p.pid);
    }
  }
  return DeleteTarget{resolved, name};
}

std::expected<DeletionPreview, Refusal> preview(const fs::path& path, const DeleteScope& scope, const Host& host,
                                                const Bin& bin) {
  auto target = check(path, scope, host);
  if (!target) return std::unexpected(target.error());
  DeletionPreview p;
  p.tally = tally(target->path);
  // An objection from the bin is part of the preview, not a refusal, so the preview still
  // succeeds.
  p.bin_problem = bin.refusal(target->path, p.tally.bytes);
  // Moved last because the lines above still read the target's path.
  p.target = std::move(*target);
  return p;
}

DeleteOutcome delete_project(const fs::path& path, const std::string& confirm_name, bool permanent,
                             const DeleteScope& scope, const Host& host, const Bin& bin) {
  using K = DeleteOutcome::Kind;
  auto target = check(path, scope, host);
  if (!target) return refused(target.error());
  // The comparison is exact, including case, and comes before anything is measured or moved.
  if (confirm_name != target->name) return refused(Refusal{Refusal::Kind::ConfirmMismatch, target->name, 0});

  // The baseline for later comparisons, so it has to be taken before the move starts.
  const FolderTally before = tally(target->path);
  // With permanent set, the bin's advance objection is not asked for; the move is attempted and
  // its own answer decides.
  if (!permanent) {
    if (auto why = bin.refusal(target->path, before.bytes)) {
      return failure(K::BinCannotTake, bin, target->path, std::move(*why));
    }
  }

  // The trash is tried first even when a permanent delete is allowed.
  MoveResult moved = bin.move_folder(target->path);
  // WouldBePermanent is the one answer that goes on towards permanent removal. A failed move
  // returns here even when permanent is set, so an ordinary error does not turn into a deletion
  // for good.
  switch (moved.kind) {
    case MoveResult::Kind::Moved: return verify_move(*target, bin, before, std::nullopt);
    case MoveResult::Kind::Failed: return verify_move(*target, bin, before, std::move(moved.text));
    case MoveResult::Kind::WouldBePermanent: break;
  }
  if (!permanent) return failure(K::BinCannotTake, bin, target->path, std::move(moved.text));

  // Removing for good: only a folder nothing has touched, and only after every
  // check passes again on what the caller named.
  if (tally(target->path) != before) return failure(K::PartlyMoved, bin, target->path, std::move(moved.text));
  // Time has passed since the first check, and an editor may have opened the project or a parent
  // link may now point elsewhere.
  auto again = check(path, scope, host);
  if (!again) return refused(again.error());
  // The confirmation was given for one particular folder; if the path now leads to another, it no
  // longer applies.
  if (again->path != target->path || again->name != confirm_name) {
    return refused(Refusal{Refusal::Kind::ConfirmMismatch, again->name, 0});
  }

  auto error = bin.remove_folder(target->path);
  // The folder being gone outranks any error that was reported, so this is tested before error is
  // looked at.
  if (!lstat_of(target->path)) return deleted(*target, true);
  if (!error) return failure(K::PartlyRemoved, bin, target->path, "The folder is still there after the delete.");
  // An unchanged tally along with an error means the removal did not take anything away.
  if (tally(target->path) == before) return failure(K::NothingDeleted, bin, target->path, std::move(*error));
  return failure(K::PartlyRemoved, bin, target->path, std::move(*error));
}

// ---- System host ---------------------------------------------------------------

bool SystemHost::is_in_use(const fs::path& path) const { return platform::is_in_use(path); }

// Any process with a project path argument is reported, whatever its program is called; processes
// without a readable command line are passed over.
std::vector<EditorProcess> SystemHost::editor_processes() const {
  std::vector<EditorProcess> out;
  for (const auto& p : platform::list_processes()) {
    if (!p.command_line) continue;
    auto project = project_path_arg(*p.command_line);
    if (!project) continue;
    // The argument is relative to the editor's working directory, not to the launcher's.
    if (project->is_relative() && p.cwd) *project = *p.cwd / *project;
    out.push_back(
        EditorProcess{p.comm.empty() ? p.name : p.comm, std::move(*project), static_cast<std::uint32_t>(p.pid)});
  }
  return out;
}

// ---- The guard -----------------------------------------------------------------

SinkAnswer ProgressSink::pre_delete_item(std::uint32_t flags) const {
  // Without the recycle flag the item would be lost for good, so the sink aborts and sets the mark
  // that it shares with move_to_recycle_bin.
  if (flags & recycle_if_possible) return SinkAnswer::Proceed;
  mark_->store(true);
  return SinkAnswer::Abort;
}

// ---- System bin ----------------------------------------------------------------

SystemRecycleBin::SystemRecycleBin() : SystemRecycleBin(Options{}) {}

// Fills in only the hooks the caller left empty, so the other methods can call them without
// testing first. The default capacity hook reports no limit.
SystemRecycleBin::SystemRecycleBin(Options options) : o_(std::move(options)) {
  if (!o_.trash.device_of) o_.trash.device_of = device_of;
  if (!o_.trash.fs_type_of) o_.trash.fs_type_of = statfs_type;
  if (!o_.max_capacity_mb) o_.max_capacity_mb = [](const fs::path&) { return std::optional<std::uint32_t>{}; };
}

std::optional<std::string> SystemRecycleBin::refusal(const fs::path& path, std::uint64_t bytes) const {
  // Whatever cannot be found out is no objection; the move is the final judge.
  auto type = o_.trash.fs_type_of(existing_ancestor(fs::absolute(path)));
  if (!type) return std::nullopt;
  if (platform::is_remote_fs_type(*type)) return "It is on a network drive, which has no Recycle Bin.";
  // The product is computed in 64 bits because 5000 MB is already 5242880000 bytes, more than 32
  // bits hold. A project of exactly the capacity is accepted.
  if (auto cap = o_.max_capacity_mb(path); cap && bytes > static_cast<std::uint64_t>(*cap) * 1048576u) {
    return fmt::format("The project is larger than the {} MB the Recycle Bin on this drive holds.", *cap);
  }
  return std::nullopt;
}

MoveResult SystemRecycleBin::move_folder(const fs::path& path) const {
  // Capturing this is valid because run_on_worker waits for the thread to finish before it
  // returns.
  return run_on_worker([this, path] { return move_to_recycle_bin(path); });
}

std::optional<std::string> SystemRecycleBin::remove_folder(const fs::path& path) const {
  return platform::remove_folder(path);
}

MoveResult SystemRecycleBin::move_to_recycle_bin(const fs::path& path) const {
  platform::Trash trash(o_.trash);
  auto mark = std::make_shared<std::atomic<bool>>(false);
  ProgressSink sink(mark);

  // The trash takes a folder only by a rename on its own volume; anything
  // else would be a copy and a permanent delete.
  bool recyclable = false;
  auto type = o_.trash.fs_type_of(path);
  // An unknown file system type does not rule the bin out here; the device comparison still has to
  // succeed.
  if (!(type && platform::is_remote_fs_type(*type))) {
    if (auto bin = trash.trash_for(path)) {
      auto from = o_.trash.device_of(path);
      // The files folder may not exist yet, so its nearest existing ancestor shows which volume it
      // would be on.
      auto to = o_.trash.device_of(existing_ancestor(*bin / "files"));
      // If either device is unknown, recyclable stays false and the sink aborts before the trash
      // is touched.
      recyclable = from && to && *from == *to;
    }
  }

  std::optional<platform::TrashResult> result;
  if (sink.pre_delete_item(recyclable ? recycle_if_possible : 0) == SinkAnswer::Proceed) {
    result = trash.move_to_trash(path);
  }
  // A set mark wins over whatever the move itself reported.
  if (mark->load()) return MoveResult::would_be_permanent(std::string(would_be_permanent_text));
  // result holds a value here: the sink either answered Proceed, which led to the move, or set the
  // mark, which has already returned.
  switch (result->kind) {
    case platform::TrashResult::Kind::Moved: return MoveResult::moved();
    case platform::TrashResult::Kind::WouldBePermanent: return MoveResult::would_be_permanent(result->message);
    case platform::TrashResult::Kind::Failed: break;
  }
  return MoveResult::failed(result->message);
}

// Runs the move on a new thread and waits for it, so the caller still blocks. result is shared
// without a lock because it is read only after join.
MoveResult run_on_worker(const std::function<MoveResult()>& move) {
  std::optional<MoveResult> result;
  try {
    std::thread worker([&] {
      try {
        result = move();
      } catch (...) {
        // An exception leaving a thread function would end the whole program, so it is caught here
        // and an empty result stands for it.
        result.reset();
      }
    });
    worker.join();
  } catch (const std::system_error& e) {
    // std::thread throws system_error when no thread can be started; that becomes a failed move
    // carrying the system's code.
    return MoveResult::failed(fmt::format("{} (os error {})", e.code().message(), e.code().value()));
  }
  if (!result) return MoveResult::failed("The Recycle Bin operation stopped unexpectedly.");
  return std::move(*result);
}

}  // namespace orvane_launcher_core::project_delete

#pragma once

// Deleting a listed Unity project: the safety checks, the typed confirmation,
// the move to the trash (or a permanent delete when the trash cannot take it
// and the user allowed that), and a check afterwards that says exactly what
// happened. Nothing here throws or fails with an error: every result carries
// the text the user sees.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/trash.hpp"

namespace orvane_launcher_core::project_delete {

struct DeleteScope {
  // Folders the launcher uses: a project may neither lie in one nor hold one.
  std::vector<std::filesystem::path> launcher_folders;
  // Never deleted, nor is any folder that holds one of them.
  std::vector<std::filesystem::path> never_deleted;
  // The projects list; only these can be deleted.
  std::vector<std::filesystem::path> listed_projects;
};

struct DeleteTarget {
  std::filesystem::path path;  // resolved
  std::string name;            // last component, undecodable bytes replaced
  bool operator==(const DeleteTarget&) const = default;
};

// The only way to tell whether a failed attempt changed the folder.
struct FolderTally {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t unreadable = 0;
  bool operator==(const FolderTally&) const = default;
};

struct EditorProcess {
  std::string name;
  std::filesystem::path project_path;
  std::uint32_t pid = 0;
};

struct MoveResult {
  enum class Kind { WouldBePermanent, Failed, Moved };
  Kind kind = Kind::Failed;
  std::string text;  // the reason; empty for Moved

  static MoveResult would_be_permanent(std::string why) { return {Kind::WouldBePermanent, std::move(why)}; }
  static MoveResult failed(std::string why) { return {Kind::Failed, std::move(why)}; }
  static MoveResult moved() { return {Kind::Moved, {}}; }
};

struct Refusal {
  enum class Kind {
    NotListed,
    Missing,
    IsLink,
    NotAFolder,
    NotUnityProject,  // detail: what is missing
    DriveRoot,
    BadTrailingChar,
    HoldsListedProject,      // detail: the other project, as listed
    HoldsProtectedFolder,    // detail: the never-deleted entry, as listed
    OverlapsLauncherFolder,  // detail: the launcher folder, as listed
    OpenInUnity,
    OpenInProcess,    // detail: program name; pid
    ConfirmMismatch,  // detail: the name that must be typed
  };
  Kind kind = Kind::NotListed;
  std::string detail;
  std::uint32_t pid = 0;

  std::string message() const;
  bool operator==(const Refusal&) const = default;
};

struct DeleteOutcome {
  enum class Kind {
    Deleted,
    Refused,
    BinCannotTake,
    MoveFailed,
    MovedWithError,
    PartlyMoved,
    NothingDeleted,
    PartlyRemoved,
  };
  Kind kind = Kind::Deleted;
  std::filesystem::path path;      // Deleted, MovedWithError, PartlyMoved, PartlyRemoved
  std::string name;                // Deleted
  bool permanent = false;          // Deleted: removed for good rather than moved
  std::optional<Refusal> refusal;  // Refused
  std::string bin;                 // the bin's name, for the bin outcomes
  std::string why;
};

// The text of a failure outcome; empty for Deleted, which the caller words.
std::string outcome_message(const DeleteOutcome& outcome);

struct DeletionPreview {
  DeleteTarget target;
  std::optional<std::string> bin_problem;
  FolderTally tally;
};

// Questions about the running machine.
class Host {
 public:
  virtual ~Host() = default;
  // Whether some program holds the file open; a missing file is not in use.
  virtual bool is_in_use(const std::filesystem::path& path) const = 0;
  // Every running program whose command line names a project folder.
  virtual std::vector<EditorProcess> editor_processes() const = 0;
};

// Where deleted projects go; everything that moves or removes the folder.
class Bin {
 public:
  virtual ~Bin() = default;
  virtual std::string name() const = 0;
  // Why the bin cannot take a folder of `bytes`; none when it can or cannot tell.
  virtual std::optional<std::string> refusal(const std::filesystem::path& path, std::uint64_t bytes) const = 0;
  virtual MoveResult move_folder(const std::filesystem::path& path) const = 0;
  // Deletes for good, links removed as links; none on success, else the reason.
  virtual std::optional<std::string> remove_folder(const std::filesystem::path& path) const = 0;
};

class SystemHost : public Host {
 public:
  bool is_in_use(const std::filesystem::path& path) const override;
  std::vector<EditorProcess> editor_processes() const override;
};

// ---- The guard ---------------------------------------------------------------

// Set by the guard when an item would not go to the trash; one per move,
// shared by the move and its sink, never reset.
using PermanentMark = std::shared_ptr<std::atomic<bool>>;

// The flag a mover passes when it will put the item in the trash.
inline constexpr std::uint32_t recycle_if_possible = 0x80;

enum class SinkAnswer { Proceed, Abort };

// Lets a delete go ahead only when the mover announces it will recycle the
// item; otherwise marks the move and stops it before anything is removed.
class ProgressSink {
 public:
  explicit ProgressSink(PermanentMark mark) : mark_(std::move(mark)) {}
  SinkAnswer pre_delete_item(std::uint32_t flags) const;

 private:
  PermanentMark mark_;
};

// ---- The system bin: the freedesktop.org trash -----------------------------

class SystemRecycleBin : public Bin {
 public:
  struct Options {
    platform::Trash::Options trash;
    // The most the bin holds, in MB; the freedesktop trash sets no such limit.
    std::function<std::optional<std::uint32_t>(const std::filesystem::path&)> max_capacity_mb;
  };
  SystemRecycleBin();
  explicit SystemRecycleBin(Options options);

  std::string name() const override { return "Recycle Bin"; }
  std::optional<std::string> refusal(const std::filesystem::path& path, std::uint64_t bytes) const override;
  MoveResult move_folder(const std::filesystem::path& path) const override;
  std::optional<std::string> remove_folder(const std::filesystem::path& path) const override;

 private:
  MoveResult move_to_recycle_bin(const std::filesystem::path& path) const;
  Options o_;
};

// Runs `move` on a thread of its own and waits for it; a move that ends
// without a result, or a thread that cannot start, gives a Failed result.
MoveResult run_on_worker(const std::function<MoveResult()>& move);

// ---- Operations --------------------------------------------------------------

std::expected<DeleteTarget, Refusal> check(const std::filesystem::path& path, const DeleteScope& scope,
                                           const Host& host);

std::expected<DeletionPreview, Refusal> preview(const std::filesystem::path& path, const DeleteScope& scope,
                                                const Host& host, const Bin& bin);

DeleteOutcome delete_project(const std::filesystem::path& path, const std::string& confirm_name, bool permanent,
                             const DeleteScope& scope, const Host& host, const Bin& bin);

// ---- Helpers the checks use ------------------------------------------------

// The canonical path; for a path whose tail does not exist, the canonical
// form of the nearest existing ancestor with the missing tail appended.
std::filesystem::path resolve_path(const std::filesystem::path& path);
// Resolved, without `.`/`..`, repeated or trailing `/`. Paths compare exactly:
// names here are case-sensitive and a backslash is an ordinary character.
std::string comparable_path(const std::filesystem::path& path);
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);
// Whether `a` is `b` or lies inside it, by whole components.
bool is_same_or_inside(const std::filesystem::path& a, const std::filesystem::path& b);

// Walks the folder without following links and without recursion.
FolderTally tally(const std::filesystem::path& root);

// The folder a `-projectPath DIR` or `-projectPath=DIR` argument names.
std::optional<std::filesystem::path> project_path_arg(std::span<const std::string> args);

}  // namespace orvane_launcher_core::project_delete

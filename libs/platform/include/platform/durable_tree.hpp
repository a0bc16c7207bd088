#pragma once
// What a power cut keeps of a tree the program writes (an install, an
// update, a copy, an extracted package): a file's bytes only once it has been
// flushed, a new or removed name only once its folder has been flushed.
// Nothing may name such a tree done (a state file, a lock, an answer) before
// both have happened; this is the one step that makes them happen.
//
//   auto tree = std::make_shared<platform::DurableTree>(root);
//   ... write root/a/b.bin, rename it into place ...
//   tree->file(root / "a/b.bin");   // flushed in the background from now on
//   ...
//   if (auto done = tree->finish(); !done) ...  // every file, then every folder
//
// Files are flushed on a few background threads as they are handed over, so
// the disk takes a large tree while the rest of it is still being made;
// finish() waits for them and then flushes each folder that holds a handed
// file or was named changed, with its parents up to the root. The folders
// above the root are flushed too (a root that was just made must be in its
// parent), without failing on one that cannot be opened.

#include <expected>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/unique_fd.hpp"

namespace platform {

struct DurableError {
  std::filesystem::path path;  // the file or folder that could not be flushed
  std::error_code cause;
};

class DurableTree {
 public:
  explicit DurableTree(std::filesystem::path root);
  // Does not wait: what was handed over is still flushed in the background.
  ~DurableTree();
  DurableTree(const DurableTree&) = delete;
  DurableTree& operator=(const DurableTree&) = delete;

  // A file written or put in place under its final name, with everything
  // done to it (mode included). A file that is gone by the time its turn
  // comes was replaced or removed since, and needs nothing.
  void file(const std::filesystem::path& path);
  // The same through a descriptor of it, which is closed once flushed.
  void file(UniqueFd fd, const std::filesystem::path& path);
  // A folder in which a name was made, renamed or removed.
  void folder(const std::filesystem::path& path);

  // Waits for every file handed over, then flushes the folders; the first
  // failure. Files handed over after it are flushed by the next call.
  std::expected<void, DurableError> finish();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Flushes one folder: its entries' names survive a power cut from then on.
// File systems that cannot flush a folder count as done.
std::error_code sync_folder(const std::filesystem::path& folder);

// create_directories that flushes each folder it makes into its parent, and
// the folders above (made earlier, perhaps without a flush) into theirs, so
// that a folder made for a first save is still there after a power cut.
// The error names the folder that could not be made or flushed.
std::expected<void, DurableError> create_durable_directories(const std::filesystem::path& folder);

}  // namespace platform

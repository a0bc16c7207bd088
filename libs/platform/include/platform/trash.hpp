#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The freedesktop.org trash: $XDG_DATA_HOME/Trash for the home volume,
// $topdir/.Trash/UID or $topdir/.Trash-UID on other volumes.
struct TrashResult {
  enum class Kind {
    Moved,
    WouldBePermanent,  // no trash on that volume could take it without a copy
    Failed,
  };
  Kind kind = Kind::Failed;
  std::string message;               // empty for Moved
  std::filesystem::path trashed_as;  // Trash/files/NAME for Moved
};

class Trash {
 public:
  struct Options {
    // The device a path lives on; tests stand in another volume with it.
    std::function<std::optional<dev_t>(const std::filesystem::path&)> device_of;
    // statfs f_type of the file system holding a path.
    std::function<std::optional<long>(const std::filesystem::path&)> fs_type_of;
    // The deletion time written to the .trashinfo.
    std::function<std::chrono::system_clock::time_point()> now;
  };
  Trash();
  explicit Trash(Options options);

  // The trash folder (holding files/ and info/) that would take `path`, or
  // none when the volume has no usable trash.
  std::optional<std::filesystem::path> trash_for(const std::filesystem::path& path) const;

  // A text when the trash cannot take `bytes` from `path`: a remote file
  // system, or more than the free space of the trash's file system.
  std::optional<std::string> refusal(const std::filesystem::path& path, std::uint64_t bytes) const;

  // Free bytes of the file system the trash for `path` lives on.
  std::optional<std::uint64_t> capacity(const std::filesystem::path& path) const;

  // Moves a file or folder into the trash (a rename, never a copy).
  TrashResult move_to_trash(const std::filesystem::path& path) const;

 private:
  std::optional<std::filesystem::path> top_dir(const std::filesystem::path& path) const;
  Options o_;
};

// True for the network file systems (NFS, SMB/CIFS, AFS, Coda, NCP, Ceph).
bool is_remote_fs_type(long f_type);

// Removes a folder and everything in it for good; links inside are removed,
// never followed. None on success, else "REASON (os error N)".
std::optional<std::string> remove_folder(const std::filesystem::path& path);

// Percent-encoding of a path for a .trashinfo Path= line.
std::string trashinfo_escape(const std::string& path);

}  // namespace platform

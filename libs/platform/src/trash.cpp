/*
 * Moves a folder into the desktop trash by renaming it, and reports when that is not possible
 * instead of copying or deleting. trash_for picks the trash on the item's own device, either the
 * user's own or one at the top of the volume. move_to_trash creates the trash folders there,
 * claims a free name through an info file and then renames. refusal and capacity answer beforehand
 * and change nothing. Device, file system type and clock are asked through the functions in
 * Options, which the constructor fills in where they are empty.
 */
#include "platform/trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "platform/known_folders.hpp"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr const char* network_drive_text = "It is on a network drive, which has no Recycle Bin.";
constexpr const char* would_be_permanent_text =
    "Windows would have deleted it permanently instead: the drive has no Recycle Bin, the Recycle "
    "Bin is set to remove files immediately, or the project is larger than it holds.";

// lstat asks about a link itself and not its target, because the link is what a rename would move.
std::optional<dev_t> real_device(const fs::path& p) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

std::optional<long> real_fs_type(const fs::path& p) {
  struct statfs s{};
  if (::statfs(p.c_str(), &s) != 0) return std::nullopt;
  return static_cast<long>(s.f_type);
}

// The nearest folder of `p` that exists (p itself when it does).
fs::path existing_ancestor(fs::path p) {
  std::error_code ec;
  // Stops at the root, whose parent is itself. For /a/b/c with only /a present the result is /a.
  while (!p.empty() && !fs::exists(p, ec) && p.has_parent_path() && p.parent_path() != p) {
    p = p.parent_path();
  }
  return p;
}

// An entry that already exists is accepted only as a real folder owned by this user. lstat does
// not follow links, so a link to a folder is turned down.
bool make_private_dir(const fs::path& p) {
  if (::mkdir(p.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// Parents that are missing get default permissions; the trash and its two subfolders are created
// for the user alone.
bool ensure_trash_layout(const fs::path& trash) {
  std::error_code ec;
  if (!fs::exists(trash, ec)) {
    fs::create_directories(trash.parent_path(), ec);
    if (!make_private_dir(trash)) return false;
  }
  return make_private_dir(trash / "files") && make_private_dir(trash / "info");
}

// Local time without a zone, as the trash info format has it. The result is 19 characters long and
// fits the buffer.
std::string deletion_date(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

}  // namespace

bool is_remote_fs_type(long t) {
  // f_type may be signed, so 0xFF534D42 could arrive sign-extended with all upper bits set.
  // Keeping the low 32 bits makes it match its case either way.
  switch (static_cast<unsigned long>(t) & 0xffffffffUL) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x5346414F:  // AFS
    case 0x73757245:  // Coda
    case 0x564C:      // NCP
    case 0x00C36400:  // Ceph
      return true;
    default: return false;
  }
}

// Works byte by byte, so a UTF-8 character gives one escape per byte: "a ü" becomes a%20%C3%BC.
// Slashes stay, and a percent sign turns into %25.
std::string trashinfo_escape(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::strchr("/-_.!~*'()", c) != nullptr) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

Trash::Trash() : Trash(Options{}) {}

Trash::Trash(Options options) : o_(std::move(options)) {
  if (!o_.device_of) o_.device_of = real_device;
  if (!o_.fs_type_of) o_.fs_type_of = real_fs_type;
  if (!o_.now) o_.now = [] { return std::chrono::system_clock::now(); };
}

// Climbs for as long as the parent is on the same device. With a volume mounted at /mnt/usb,
// /mnt/usb/a/b leads to /mnt/usb.
std::optional<fs::path> Trash::top_dir(const fs::path& path) const {
  auto dev = o_.device_of(path);
  if (!dev) return std::nullopt;
  fs::path top = path;
  while (top.has_parent_path() && top.parent_path() != top) {
    auto parent_dev = o_.device_of(top.parent_path());
    if (!parent_dev || *parent_dev != *dev) break;
    top = top.parent_path();
  }
  return top;
}

std::optional<fs::path> Trash::trash_for(const fs::path& input) const {
  fs::path path = fs::absolute(input).lexically_normal();
  // A trailing slash leaves an empty file name: /a/b/ becomes /a/b here, so that later steps see
  // the folder's real name.
  if (path.has_filename() == false) path = path.parent_path();
  auto dev = o_.device_of(path);
  if (!dev) return std::nullopt;
  if (auto data = known_folder(KnownFolder::DataHome)) {
    // The data folder may not exist yet, so the device is asked of the nearest folder that does.
    auto home_dev = o_.device_of(existing_ancestor(*data));
    if (home_dev && *home_dev == *dev) return *data / "Trash";
  }
  auto top = top_dir(path);
  if (!top || *top == path) return std::nullopt;  // a mount point cannot go into its own trash
  const auto uid = ::getuid();
  // $topdir/.Trash shared by everyone: only when it is a real, sticky folder.
  struct stat st{};
  fs::path shared = *top / ".Trash";
  // The sticky bit keeps users from renaming or removing each other's entries in a shared folder.
  // Without it the user's own folder beside it is used, such as .Trash-1000 for uid 1000.
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    return shared / std::to_string(uid);
  }
  return *top / fmt::format(".Trash-{}", uid);
}

// Means the space now free on the trash's volume, not a configured limit.
std::optional<std::uint64_t> Trash::capacity(const fs::path& path) const {
  auto trash = trash_for(path);
  if (!trash) return std::nullopt;
  struct statvfs s{};
  if (::statvfs(existing_ancestor(*trash).c_str(), &s) != 0) return std::nullopt;
  // f_bavail leaves out blocks reserved for root and is counted in units of f_frsize: 1000 blocks
  // of 4096 bytes give 4096000.
  return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
}

// An empty result means no objection was found. An unknown file system type or capacity does not
// count as one, so the move itself may still fail.
std::optional<std::string> Trash::refusal(const fs::path& path, std::uint64_t bytes) const {
  if (auto type = o_.fs_type_of(existing_ancestor(fs::absolute(path))); type && is_remote_fs_type(*type)) {
    return std::string(network_drive_text);
  }
  if (auto cap = capacity(path); cap && bytes > *cap) {
    // Whole megabytes, rounded down: 5000000 bytes free are shown as 4 MB.
    return fmt::format("The project is larger than the {} MB the Recycle Bin on this drive holds.", *cap / 1048576);
  }
  return std::nullopt;
}

// Unless the result is Moved, the item is still at its old place. WouldBePermanent says that no
// trash can take it, Failed that an operation went wrong.
TrashResult Trash::move_to_trash(const fs::path& input) const {
  fs::path path = fs::absolute(input).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    return {TrashResult::Kind::Failed, fmt::format("{} (os error {})", std::strerror(errno), errno), {}};
  }
  if (auto type = o_.fs_type_of(path); type && is_remote_fs_type(*type)) {
    return {TrashResult::Kind::WouldBePermanent, would_be_permanent_text, {}};
  }
  auto trash = trash_for(path);
  if (!trash) return {TrashResult::Kind::WouldBePermanent, would_be_permanent_text, {}};
  if (!ensure_trash_layout(*trash)) {
    return {TrashResult::Kind::WouldBePermanent, would_be_permanent_text, {}};
  }
  // Only a rename: a trash on another device would need a copy.
  auto src_dev = o_.device_of(path);
  // Asked of the files folder, since that is where the rename goes.
  auto trash_dev = o_.device_of(*trash / "files");
  if (!src_dev || !trash_dev || *src_dev != *trash_dev) {
    return {TrashResult::Kind::WouldBePermanent, would_be_permanent_text, {}};
  }

  // Path= is relative to the volume's top folder for a volume trash.
  std::string shown = path.string();
  // The user's own trash records the absolute path. For a volume mounted at /mnt/usb,
  // /mnt/usb/games/x is recorded as games/x, which stays right when the volume is mounted
  // elsewhere.
  if (auto data = known_folder(KnownFolder::DataHome); !data || *trash != *data / "Trash") {
    if (auto top = top_dir(path)) shown = path.lexically_relative(*top).string();
  }
  const std::string base = path.filename().string();
  const std::string info_text =
      fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", trashinfo_escape(shown), deletion_date(o_.now()));
  // Tries the plain name first, then name.2, name.3 and so on up to name.9999.
  for (int n = 1; n < 10000; ++n) {
    std::string name = n == 1 ? base : fmt::format("{}.{}", base, n);
    fs::path info = *trash / "info" / (name + ".trashinfo");
    // The info file claims the name first, so two movers never collide.
    int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {TrashResult::Kind::Failed, fmt::format("{} (os error {})", std::strerror(errno), errno), {}};
    }
    // The origin is written and flushed before the item moves, so a trashed item has its way back
    // recorded. A short write counts as a failure.
    bool ok =
        ::write(fd, info_text.data(), info_text.size()) == static_cast<ssize_t>(info_text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    fs::path target = *trash / "files" / name;
    if (!ok) {
      ::unlink(info.c_str());
      return {TrashResult::Kind::Failed, "could not write the trash information file", {}};
    }
    // rename could silently replace an existing file or empty folder, so any answer but ENOENT
    // counts as taken. The claimed info file is given back before the next name is tried.
    if (::access(target.c_str(), F_OK) == 0 || errno != ENOENT) {
      ::unlink(info.c_str());
      continue;  // a stray entry without its info file
    }
    if (::rename(path.c_str(), target.c_str()) != 0) {
      // Saved first, because unlink may overwrite errno.
      int err = errno;
      ::unlink(info.c_str());
      // Can happen although the device numbers matched, for instance between two bind mounts of
      // one file system.
      if (err == EXDEV) return {TrashResult::Kind::WouldBePermanent, would_be_permanent_text, {}};
      return {TrashResult::Kind::Failed, fmt::format("{} (os error {})", std::strerror(err), err), {}};
    }
    return {TrashResult::Kind::Moved, {}, target};
  }
  return {TrashResult::Kind::Failed, "the trash has no free name for this folder", {}};
}

// Deletes for good, past the trash. An empty result means success, and a path that does not exist
// counts as such. After an error part of the folder may already be gone.
std::optional<std::string> remove_folder(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return fmt::format("{} (os error {})", ec.message(), ec.value());
  return std::nullopt;
}

}  // namespace platform

/*
 * File system helpers that replace, remove, move and list files, plus a few comparisons on path
 * and option text. Writing goes through a temporary file in the target's own folder that is synced
 * and then renamed over the target, so a reader sees the old content or the new, not a part.
 * Removing a tree and renaming are tried repeatedly with doubling waits, and the waiting is passed
 * in as a function. Links are handled as links: the permission, removal and walking code does not
 * go through them to what they point at.
 */
#include "kpm-core/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "text.hpp"

namespace kpm_core::fs {

namespace stdfs = std::filesystem;
using errors::Error;
using errors::IoError;

namespace {

constexpr std::string_view temp_prefix = ".kpm-write-";
constexpr int retry_attempts = 6;
// Doubled after each failed attempt: 50, 100, 200, 400, 800 and 1600 ms, so six failures wait 3150
// ms in all.
constexpr std::chrono::milliseconds first_wait{50};

std::string random_suffix() {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One engine per thread, so concurrent writers need no lock. Six characters out of 62 give about
  // 56.8 billion names.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string out;
  for (int i = 0; i < 6; ++i) out.push_back(alphabet[pick(engine)]);
  return out;
}

std::unexpected<Error> io_failure(int errnum, const stdfs::path& path) {
  return std::unexpected(Error::io(IoError::from_errno(errnum), path));
}

// Creates the temporary file beside the target; the name is tried again
// while one of that name exists.
int create_temp(const stdfs::path& folder, mode_t mode, stdfs::path& out, int& errnum) {
  for (int tries = 0; tries < 128; ++tries) {
    stdfs::path candidate = folder / (std::string(temp_prefix) + random_suffix());
    // O_EXCL makes the open fail when the name exists, even as a link, so another writer's file is
    // not reused. After 128 collisions the caller gets -1 with EEXIST in errnum.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      out = std::move(candidate);
      return fd;
    }
    errnum = errno;
    if (errnum != EEXIST) return -1;
  }
  return -1;
}

// A write may take fewer bytes than asked: if 4 of 10 are accepted, the loop goes on with the
// other 6. On failure errno is left for the caller to read.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The system's tree removal: links are removed, never followed.
std::error_code remove_tree(const stdfs::path& path) {
  std::error_code ec;
  stdfs::remove_all(path, ec);
  return ec;
}

// Gives every folder of the tree u+rwx (so it can be listed and emptied) and
// every other entry u+w, reading each folder only after fixing it.
void unlock_tree(const stdfs::path& root) {
  clear_readonly(root);
  std::vector<stdfs::path> pending{root};
  while (!pending.empty()) {
    stdfs::path folder = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    // A folder that still cannot be opened is passed over; the removal that follows reports the
    // error.
    if (ec) continue;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const stdfs::path& p = it->path();
      clear_readonly(p);
      std::error_code sec;
      // symlink_status looks at the link itself. Following a link to a folder would change
      // permissions outside the tree.
      if (it->symlink_status(sec).type() == stdfs::file_type::directory && !sec) pending.push_back(p);
    }
  }
}

}  // namespace

void sleep_wait(std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); }

std::expected<void, Error> write_atomic(const stdfs::path& path, std::string_view bytes, NewFileMode mode) {
  const stdfs::path folder = path.has_parent_path() ? path.parent_path() : stdfs::path(".");
  std::error_code ec;
  stdfs::create_directories(folder, ec);
  if (ec) return std::unexpected(Error::io(ec, folder));

  // A replaced file keeps its mode; a new one gets the usual or the owner-only mode.
  struct stat old {};
  const bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  // The umask narrows these modes. When a file is being replaced, the fchmod below sets its old
  // mode instead, whatever `mode` asked for.
  const mode_t create_mode = mode == NewFileMode::owner_only ? 0600 : 0666;

  stdfs::path temp;
  int errnum = 0;
  const int fd = create_temp(folder, create_mode, temp, errnum);
  if (fd < 0) return io_failure(errnum, folder);

  // The error number is passed by value, so the unlink cannot overwrite it before it is reported.
  auto discard = [&](int err, const stdfs::path& named) {
    ::unlink(temp.c_str());
    return io_failure(err, named);
  };
  // The order matters: the content must be on disk before the rename, or a crash could leave the
  // target's name on an incomplete file.
  if (!write_all(fd, bytes) || (replacing && ::fchmod(fd, old.st_mode & 07777) != 0) || ::fsync(fd) != 0) {
    // Saved first, since close may change errno.
    const int err = errno;
    ::close(fd);
    return discard(err, temp);
  }
  // Close can report a late write error, so the target is left alone unless it succeeds.
  if (::close(fd) != 0) return discard(errno, temp);

  // This touches the old file only. A target with mode 0444 is still 0444 afterwards, because the
  // temporary file already carries that mode.
  clear_readonly(path);
  if (::rename(temp.c_str(), path.c_str()) != 0) return discard(errno, path);

  // The rename itself reaches the disk with the folder.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the new content is already in place, so a folder that cannot be opened or synced
  // does not fail the write.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

// Adds the missing owner bits and keeps the rest: a file goes from 0444 to 0644, a folder from
// 0555 to 0755. Failures are silent; the operation that needed the bits reports its own.
void clear_readonly(const stdfs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
  const mode_t wanted = S_ISDIR(st.st_mode) ? (S_IRUSR | S_IWUSR | S_IXUSR) : S_IWUSR;
  if ((st.st_mode & wanted) == wanted) return;
  // fchmodat cannot refuse to follow links on Linux; the lstat above stands in.
  ::chmod(path.c_str(), (st.st_mode & 07777) | wanted);
}

std::expected<void, Error> remove_file_or_link(const stdfs::path& path) {
  if (::unlink(path.c_str()) == 0) return {};
  const int first = errno;
  if (first == ENOENT) return {};
  // unlink refuses folders, so an empty one is removed here. If that fails too, the error reported
  // is the one from unlink.
  if (::rmdir(path.c_str()) == 0) return {};
  return io_failure(first, path);
}

std::expected<void, Error> remove_file_forced(const stdfs::path& path) {
  clear_readonly(path);
  return remove_file_or_link(path);
}

std::expected<void, Error> remove_dir_all_forced(const stdfs::path& path, const Wait& wait) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return io_failure(errno, path);
  }
  // lstat judged the path itself, so a link to a folder lands here and only the link goes.
  if (!S_ISDIR(st.st_mode)) {
    clear_readonly(path);
    return remove_file_or_link(path);
  }
  // The first try changes no permissions; only a failure brings on the rounds of unlocking and
  // removing.
  std::error_code ec = remove_tree(path);
  if (!ec) return {};
  std::chrono::milliseconds delay = first_wait;
  for (int attempt = 0; attempt < retry_attempts; ++attempt) {
    unlock_tree(path);
    ec = remove_tree(path);
    if (!ec || ec == std::errc::no_such_file_or_directory) return {};
    wait(delay);
    delay *= 2;
  }
  return std::unexpected(Error::io(ec, path));
}

// A folder comes before its contents and the starting folder is not listed. Entries have no sorted
// order, and what cannot be read is left out without an error.
std::vector<DirEntry> walk_dir(const stdfs::path& folder) {
  std::vector<DirEntry> out;
  std::vector<stdfs::path> pending{folder};
  while (!pending.empty()) {
    stdfs::path current = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    stdfs::directory_iterator it(current, ec);
    if (ec) continue;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code sec;
      const stdfs::file_status status = it->symlink_status(sec);
      if (sec) continue;
      out.push_back({it->path(), status});
      if (status.type() == stdfs::file_type::directory) pending.push_back(it->path());
    }
  }
  return out;
}

std::expected<void, Error> rename_path(const stdfs::path& from, const stdfs::path& to, const Wait& wait) {
  int last = 0;
  std::chrono::milliseconds delay = first_wait;
  for (int attempt = 0; attempt < retry_attempts; ++attempt) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    last = errno;
    // A missing path will not appear by waiting, so this error ends the attempts at once.
    if (last == ENOENT) break;
    wait(delay);
    delay *= 2;
  }
  return std::unexpected(Error::rejected(fmt::format("cannot move {} to {}: {}", errors::display_path(from),
                                                     errors::display_path(to), IoError::from_errno(last).text())));
}

// For example, `\\?\C:\a` becomes `//?/C:/a` and then `C:/a`. A repeated prefix is removed as
// often as it occurs.
std::string slash_path(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  constexpr std::string_view verbatim = "//?/";
  std::size_t start = 0;
  while (std::string_view(out).substr(start).starts_with(verbatim)) start += verbatim.size();
  return out.substr(start);
}

bool is_within(std::string_view key, std::string_view folder) {
  std::string base = slash_path(folder);
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) return true;
  if (key == base) return true;
  // The slash test keeps siblings apart: `Assets/Foo/x` is within `Assets/Foo`, `Assets/Foobar` is
  // not. Only `folder` is converted, so `key` must already use forward slashes.
  return key.size() > base.size() && key.starts_with(base) && key[base.size()] == '/';
}

bool option_eq(const std::optional<std::string>& stored, std::string_view value) {
  // An unset option equals nothing, not even an empty value.
  if (!stored) return false;
  return text::ascii_iequals(text::trim(*stored), text::trim(value));
}

}  // namespace kpm_core::fs

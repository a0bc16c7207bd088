/*
 * Reads, writes, moves, lists and removes files, reporting failures as values that name the path.
 * Removal and renaming are retried with growing pauses, and the caller supplies the function that
 * waits. Removal and listing act on symbolic links themselves and do not descend through them. The
 * remaining helpers work on path text alone and do not touch the disk.
 */
#include "kpm-core/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "kpm-core/unicode.hpp"
#include "platform/atomic_write.hpp"
#include "platform/read_file.hpp"
#include "support/text.hpp"

namespace kpm_core::fs {

namespace stdfs = std::filesystem;
using errors::Error;
using errors::IoError;

namespace {

constexpr std::string_view temp_prefix = ".kpm-write-";
// The pause starts at `first_wait` and doubles after each failed attempt, so six failures wait 50
// + 100 + 200 + 400 + 800 + 1600 = 3150 ms in total.
constexpr int retry_attempts = 6;
constexpr std::chrono::milliseconds first_wait{50};

// Adds owner bits to the entry itself (never through a link): `file_bits` to
// files, `folder_bits` to folders.
void add_owner_bits(const stdfs::path& path, mode_t file_bits, mode_t folder_bits) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
  const mode_t wanted = S_ISDIR(st.st_mode) ? folder_bits : file_bits;
  // Nothing is changed when the bits are already there. Otherwise they are added to the existing
  // mode: 0444 with the owner's write bit becomes 0644.
  if ((st.st_mode & wanted) == wanted) return;
  // fchmodat cannot refuse to follow links on Linux; the lstat above stands in.
  ::chmod(path.c_str(), (st.st_mode & 07777) | wanted);
}

std::unexpected<Error> io_failure(int errnum, const stdfs::path& path) {
  return std::unexpected(Error::io(IoError::from_errno(errnum), path));
}

// The system's tree removal: links are removed, never followed.
std::error_code remove_tree(const stdfs::path& path) {
  std::error_code ec;
  stdfs::remove_all(path, ec);
  return ec;
}

// What blocks a removal here is a folder the owner cannot list, search or
// write: every folder of the tree gets u+rwx (read before listing it) and
// every other entry u+w.
void unlock_tree(const stdfs::path& root) {
  constexpr mode_t folder_bits = S_IRUSR | S_IWUSR | S_IXUSR;
  // The root needs its rights before the loop opens it; otherwise listing it could fail and
  // nothing below would be reached.
  add_owner_bits(root, S_IWUSR, folder_bits);
  std::vector<stdfs::path> pending{root};
  while (!pending.empty()) {
    stdfs::path folder = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    // A folder that still cannot be listed is passed over; the removal that follows reports the
    // failure.
    if (ec) continue;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const stdfs::path& p = it->path();
      // Rights are added before the folder is put on the stack, so it can be listed when its turn
      // comes.
      add_owner_bits(p, S_IWUSR, folder_bits);
      std::error_code sec;
      if (it->symlink_status(sec).type() == stdfs::file_type::directory && !sec) pending.push_back(p);
    }
  }
}

}  // namespace

// Has the shape in which the retry loops call `wait`, so it can be passed as a wait that really
// blocks.
void sleep_wait(std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); }

std::expected<void, Error> write_atomic(const stdfs::path& path, std::string_view bytes, NewFileMode mode) {
  platform::AtomicWriteOptions how;
  how.temp_prefix = std::string(temp_prefix);
  // A replaced file keeps its mode; a new one gets the usual or the owner-only mode.
  how.mode_policy = platform::AtomicWriteOptions::ModePolicy::keep_existing;
  how.mode = mode == NewFileMode::owner_only ? 0600 : 0666;
  how.create_parent = true;
  how.folder_sync_required = false;
  auto written = platform::atomic_write(path, bytes, how);
  if (written) return {};
  const auto& e = written.error();
  // A temporary file that cannot be made is reported on its folder.
  const bool on_folder = e.step == platform::AtomicWriteError::Step::CreateTemp;
  // A bare file name has no parent path, so its folder is reported as ".".
  const stdfs::path named = on_folder ? (path.has_parent_path() ? path.parent_path() : stdfs::path(".")) : e.path;
  if (e.step == platform::AtomicWriteError::Step::CreateDir) return std::unexpected(Error::io(e.cause, e.path));
  return io_failure(e.cause.value(), named);
}

// Keeps three outcomes apart: the text, none when there is no such file, and an error for any
// other failure or for bytes that are not UTF-8.
std::expected<std::optional<std::string>, Error> read_text_if_exists(const stdfs::path& path) {
  auto read = platform::read_file(path);
  if (!read) {
    const int errnum = read.error().value();
    // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist and counts
    // as missing.
    if (errnum == ENOENT || errnum == ENOTDIR) return std::nullopt;
    return io_failure(errnum, path);
  }
  std::string out = std::move(*read);
  if (!text::valid_utf8(out)) {
    return std::unexpected(Error::io(IoError::other("stream did not contain valid UTF-8"), path));
  }
  return out;
}

// For callers that need the file: a missing one becomes an ENOENT error on the path.
std::expected<std::string, Error> read_text(const stdfs::path& path) {
  auto text = read_text_if_exists(path);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return io_failure(ENOENT, path);
  return std::move(**text);
}

// Folders get only the write bit here, unlike in `unlock_tree`, which also makes them listable and
// searchable.
void clear_readonly(const stdfs::path& path) { add_owner_bits(path, S_IWUSR, S_IWUSR); }

// Tries `unlink` first and `rmdir` second, so an empty folder is removed as well. An entry that is
// already gone counts as success.
std::expected<void, Error> remove_file_or_link(const stdfs::path& path) {
  if (::unlink(path.c_str()) == 0) return {};
  // Saved before `rmdir` overwrites `errno`: for an ordinary file that call would report "not a
  // directory" and hide the real cause.
  const int first = errno;
  if (first == ENOENT) return {};
  if (::rmdir(path.c_str()) == 0) return {};
  return io_failure(first, path);
}

std::expected<void, Error> remove_file_forced(const stdfs::path& path) {
  clear_readonly(path);
  return remove_file_or_link(path);
}

// Removes without touching permissions first. Only if that fails does it run up to six rounds of
// unlocking and removing, with a pause after each failed round. A path that does not exist is a
// success.
std::expected<void, Error> remove_dir_all_forced(const stdfs::path& path, const Wait& wait) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return io_failure(errno, path);
  }
  // Because of `lstat`, a link to a folder lands here: the link is removed and its target stays.
  if (!S_ISDIR(st.st_mode)) {
    clear_readonly(path);
    return remove_file_or_link(path);
  }
  std::error_code ec = remove_tree(path);
  if (!ec) return {};
  std::chrono::milliseconds delay = first_wait;
  for (int attempt = 0; attempt < retry_attempts; ++attempt) {
    unlock_tree(path);
    ec = remove_tree(path);
    // The tree may vanish between two attempts, which gives the result the caller wanted.
    if (!ec || ec == std::errc::no_such_file_or_directory) return {};
    wait(delay);
    delay *= 2;
  }
  return std::unexpected(Error::io(ec, path));
}

// Lists everything below `folder`, but not `folder` itself. A subfolder appears before its
// contents; no other order is promised. Folders that cannot be read and entries without a status
// are left out silently, so an empty result does not prove the folder is empty.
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
      // The status describes the entry itself, so a link to a folder is listed but not entered,
      // and looping links cannot trap the walk.
      if (status.type() == stdfs::file_type::directory) pending.push_back(it->path());
    }
  }
  return out;
}

std::expected<void, IoError> rename_path_io(const stdfs::path& from, const stdfs::path& to, const Wait& wait) {
  int last = 0;
  std::chrono::milliseconds delay = first_wait;
  for (int attempt = 0; attempt < retry_attempts; ++attempt) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    // Copied at once, since `wait` may change `errno`.
    last = errno;
    // A missing path will not be cured by waiting, so this error is returned without further
    // attempts.
    if (last == ENOENT) break;
    wait(delay);
    delay *= 2;
  }
  return std::unexpected(IoError::from_errno(last));
}

std::expected<void, Error> rename_path(const stdfs::path& from, const stdfs::path& to, const Wait& wait) {
  auto renamed = rename_path_io(from, to, wait);
  if (renamed) return {};
  return std::unexpected(Error::rejected(fmt::format("cannot move {} to {}: {}", errors::display_path(from),
                                                     errors::display_path(to), renamed.error().text())));
}

std::string slash_path(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  // After the slashes are turned, a Windows path such as `\\?\C:\x` begins with this prefix and is
  // returned as `C:/x`. The loop also strips a repeated prefix.
  constexpr std::string_view verbatim = "//?/";
  std::size_t start = 0;
  while (std::string_view(out).substr(start).starts_with(verbatim)) start += verbatim.size();
  return out.substr(start);
}

// Only `folder` is normalised; `key` must already use forward slashes. An empty folder, or one
// made up only of slashes, contains every key.
bool is_within(std::string_view key, std::string_view folder) {
  std::string base = slash_path(folder);
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) return true;
  if (key == base) return true;
  // The slash check keeps siblings apart: "Assets/Foo" holds "Assets/Foo/a.txt" but not
  // "Assets/Foobar", where the character after the base is `b`.
  return key.size() > base.size() && key.starts_with(base) && key[base.size()] == '/';
}

// A missing value equals nothing, not even an empty text.
bool option_eq(const std::optional<std::string>& stored, std::string_view value) {
  if (!stored) return false;
  return eq_trimmed_ignore_case(*stored, value);
}

}  // namespace kpm_core::fs

namespace kpm_core {

// Splits at either kind of slash and drops empty parts, so "/a//b\" gives "a" and "b". Parts such
// as ".." are kept as they are.
std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    // With no separator left the end is the text's size; `start` then moves one past it and the
    // loop stops.
    const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
    if (end > start) out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace kpm_core

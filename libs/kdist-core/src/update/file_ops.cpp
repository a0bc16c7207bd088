#include "kdist-core/update/file_ops.hpp"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "update/own_file.hpp"
#include "update/posix_file.hpp"
#include "update/replace_file.hpp"
#include "update/tree_walk.hpp"

namespace kdist_core::update {
namespace {

namespace fs = std::filesystem;

bool is_permission_denied(std::error_code ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

std::error_code plain_rename(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : posix::last_error();
}

std::error_code plain_unlink(const fs::path& path) {
  return ::unlink(path.c_str()) == 0 ? std::error_code{} : posix::last_error();
}

}  // namespace

void clear_readonly(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
  // A file with other names is shared with them; deleting or replacing this
  // name needs only its folder's write permission anyway.
  if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) return;
  if (posix::is_readonly(st)) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

std::expected<void, DistError> apply_readonly(const fs::path& path,
                                              const std::optional<manifest::Permissions>& permissions) {
  if (!permissions) return {};
  const bool executable = permissions->executable.value_or(false);
  if (!permissions->readonly && !executable) return {};
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(DistError::from_errno(errno));
  if (S_ISLNK(st.st_mode)) return {};  // the mode of a link's target is not the link's
  mode_t mode = st.st_mode & 07777;
  if (permissions->readonly) mode = *permissions->readonly ? (mode & ~mode_t{S_IWUSR}) : (mode | S_IWUSR);
  if (executable) mode |= (mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
  if (!is_own_file(st) && S_ISREG(st.st_mode)) {
    // Other names share this file: its mode is theirs too.
    if (mode == (st.st_mode & 07777)) return {};
    if (auto ec = replace_with_own_copy(path, mode)) return std::unexpected(DistError::io(ec));
    return {};
  }
  if (::chmod(path.c_str(), mode) != 0) return std::unexpected(DistError::from_errno(errno));
  return {};
}

std::error_code remove_file_force(const fs::path& path) {
  auto ec = plain_unlink(path);
  if (!is_permission_denied(ec)) return ec;
  clear_readonly(path);
  return plain_unlink(path);
}

std::error_code rename_force(const fs::path& from, const fs::path& to) {
  auto ec = plain_rename(from, to);
  if (!is_permission_denied(ec)) return ec;
  clear_readonly(to);
  return plain_rename(from, to);
}

namespace detail {

bool is_retryable_replace_error(std::error_code ec) {
  // What a sharing or lock violation looks like here: a busy text file or
  // resource.
  return is_permission_denied(ec) || ec == std::errc::text_file_busy || ec == std::errc::device_or_resource_busy;
}

std::error_code replace_file_with(const fs::path& from, const fs::path& to, const ReplaceOps& ops) {
  std::error_code last;
  auto wait = kHeldFileRetry.first_wait;
  for (int attempt = 1; attempt <= kHeldFileRetry.attempts; ++attempt) {
    last = ops.rename(from, to);
    if (!last) return {};
    if (!is_retryable_replace_error(last)) return last;
    if (attempt < kHeldFileRetry.attempts) ops.sleep(wait);
    wait *= 2;
  }

  // Still refused: set the old file aside and put the new one in its place.
  struct stat st;
  if (::stat(to.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return last;
  fs::path aside = to;
  aside += ".kxold";
  (void)plain_unlink(aside);
  if (ops.rename(to, aside)) return last;
  if (auto ec = ops.rename(from, to)) {
    (void)ops.rename(aside, to);
    return ec;
  }
  // A file still in use may refuse; a later sweep removes it.
  (void)plain_unlink(aside);
  return {};
}

}  // namespace detail

std::error_code replace_file(const fs::path& from, const fs::path& to) {
  static const detail::ReplaceOps ops{&rename_force,
                                      [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
  return detail::replace_file_with(from, to, ops);
}

namespace {

bool gone(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Another removal of the same tree (a second uninstall) takes entries from
// under this one, which then stops at the first it no longer finds: that is
// no failure, and what remains is removed on another pass. Each pass either
// removes something or finds that the other removal has; the bound only
// ends a race that would otherwise never end.
std::error_code remove_tree(const fs::path& folder) {
  constexpr int kPasses = 1000;
  std::error_code ec;
  for (int pass = 0; pass < kPasses; ++pass) {
    ec.clear();
    fs::remove_all(folder, ec);
    if (ec != std::errc::no_such_file_or_directory) return ec;
    if (gone(folder)) return {};
  }
  return ec;
}

}  // namespace

std::error_code remove_dir_all_force(const fs::path& folder) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return posix::last_error();
  std::error_code ec = remove_tree(folder);
  if (!is_permission_denied(ec)) return ec;
  // Here deleting an entry needs write permission on its folder, so giving
  // every entry (folders included) its write bit back is what makes the
  // second attempt succeed.
  clear_readonly(folder);
  (void)walk_tree(
      folder,
      [](const WalkEntry& e) {
        if (e.type != EntryType::Link) clear_readonly(e.path);
        return std::error_code{};
      },
      [](const fs::path&, std::error_code) { return true; });
  return remove_tree(folder);
}

std::expected<void, DistError> remove_install_dir(const fs::path& root) {
  struct stat st;
  if (::stat(root.c_str(), &st) != 0) return {};
  // Gone by now (removed by someone else) is as good as removed.
  if (auto ec = remove_dir_all_force(root); ec && !gone(root)) return std::unexpected(DistError::io(ec));
  return {};
}

}  // namespace kdist_core::update

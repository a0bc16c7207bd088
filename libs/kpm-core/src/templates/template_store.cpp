#include "kpm-core/template_store.hpp"

#include <fcntl.h>
#include <stdio.h>  // NOLINT(modernize-deprecated-headers): renameat2 is declared only here
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace kpm_core::templates {

namespace stdfs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Taken: anything at the name, or a folder with something in it.
bool taken(int err) { return err == EEXIST || err == ENOTEMPTY; }

}  // namespace

std::expected<bool, errors::Error> claim_new_folder(const stdfs::path& templates, std::string_view id) {
  std::error_code ec;
  stdfs::create_directories(templates, ec);
  if (ec) return std::unexpected(errors::Error::io(ec, templates));
  const stdfs::path folder = templates / std::string(id);
  if (::mkdir(folder.c_str(), 0777) == 0) return true;
  if (errno == EEXIST) return false;
  return std::unexpected(errors::Error::io(last_error(), folder));
}

void release_new_folder(const stdfs::path& templates, std::string_view id) {
  // Only while empty: whatever came into it since is not ours to remove.
  (void)::rmdir((templates / std::string(id)).c_str());
}

std::expected<bool, std::error_code> move_folder_to_free_name(const stdfs::path& from, const stdfs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (taken(errno)) return false;
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(last_error());
  // A file system without the flag: the name is taken by an empty folder
  // made exclusively, which the rename then replaces.
  if (::mkdir(to.c_str(), 0777) != 0) {
    if (taken(errno)) return false;
    return std::unexpected(last_error());
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  const int err = errno;
  (void)::rmdir(to.c_str());
  if (taken(err)) return false;
  return std::unexpected(std::error_code(err, std::generic_category()));
}

}  // namespace kpm_core::templates

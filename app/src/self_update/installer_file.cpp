/*
 * Keeps a downloaded installer in a private folder that the value owns. The calls run in order:
 * create() opens the part file, append() fills it, finish() makes it durable and gives it its
 * final name, and release() gives up ownership so the folder outlives the value.
 */
#include "self_update/installer_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

namespace orvane::self_update {

namespace {

std::string system_text(int errnum) { return std::error_code(errnum, std::generic_category()).message(); }

}  // namespace

bool safe_version_name(std::string_view text) {
  // The length limit leaves room for the product name and suffixes in one path component. A
  // leading '.' would hide the file, and a leading '-' could read as an option.
  if (text.empty() || text.size() > 128 || text.front() == '.' || text.front() == '-') return false;
  for (char c : text) {
    const bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '+';
    if (!ok) return false;
  }
  // "1.2.0-rc.1+b5" passes; "1..2" fails here, and "1/2" already failed in the loop because '/' is
  // not in the set.
  return text.find("..") == std::string_view::npos;
}

std::expected<InstallerFile, std::string> InstallerFile::create(const std::filesystem::path& root,
                                                                std::string_view product_name,
                                                                std::string_view version) {
  // Checked before any path is built, because the version becomes part of both the folder's and
  // the file's name.
  if (!safe_version_name(version))
    return std::unexpected(fmt::format("the update's version `{}` cannot name a file", version));
  std::error_code ec;
  std::filesystem::path folder_root = root;
  if (folder_root.empty()) folder_root = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(fmt::format("no temporary folder: {}", ec.message()));
  const std::string stem = fmt::format("{}-{}", product_name, version);
  auto made = platform::PrivateTempDir::create(stem + "-updater-", folder_root);
  if (!made) return std::unexpected(fmt::format("could not create the installer folder: {}", made.error().message()));
  std::filesystem::path part = *made / (stem + "-installer.part");
  // The owner may run it; nobody else may touch it.
  platform::UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700));
  if (!fd) return std::unexpected(fmt::format("could not create the installer file: {}", system_text(errno)));
  return InstallerFile(std::move(*made), std::move(fd), std::move(part));
}

// write() may take fewer bytes than offered, so the loop continues with the rest. After a failure,
// size_ still counts the bytes that were written.
std::expected<void, std::string> InstallerFile::append(std::string_view bytes) {
  if (!fd_) return std::unexpected(std::string("could not write the installer: the file is closed"));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("could not write the installer: {}", system_text(errno)));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    size_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::expected<void, std::string> InstallerFile::finish() {
  if (!fd_) return std::unexpected(std::string("could not write the installer: the file is closed"));
  // Appended to as the download arrives, so not atomic_write's whole bytes:
  // flushed here, before the rename names it whole.
  if (::fsync(fd_.get()) != 0 || !fd_.close())
    return std::unexpected(fmt::format("could not write the installer: {}", system_text(errno)));
  // The rename comes last, so the final name never stands for an unsynced file. If it fails, path_
  // still names the part file. The descriptor is closed by now, so a later append() or finish()
  // returns an error.
  std::filesystem::path done = path_;
  done.replace_extension();  // drops ".part"
  if (::rename(path_.c_str(), done.c_str()) != 0)
    return std::unexpected(fmt::format("could not write the installer: {}", system_text(errno)));
  path_ = std::move(done);
  return {};
}

std::filesystem::path InstallerFile::release() {
  fd_.reset();
  // From here the folder is no longer removed with this value.
  dir_.release();
  return path_;
}

}  // namespace orvane::self_update

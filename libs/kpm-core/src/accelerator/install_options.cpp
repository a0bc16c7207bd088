/*
 * Checks the choices for an installation, writes them to an option file of key=value lines, and
 * builds the arguments that point an unattended installer at that file. The check has to come
 * first: installer_options copies values in unescaped, so a line break inside one would start
 * another option. The password travels in a file only its owner can read, not on the command line.
 */
#include "kpm-core/accelerator/install_options.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "downloads/file_jobs.hpp"
#include "platform/unique_fd.hpp"
#include "support/text.hpp"

namespace kpm_core::accelerator {

namespace {

using errors::Error;
using jobs::io_error;
namespace stdfs = std::filesystem;

constexpr std::size_t max_username = 64;
constexpr std::size_t min_password = 8;
constexpr std::size_t max_password = 128;

constexpr std::string_view bad_username =
    "the dashboard user name is letters, digits, `_`, `.`, `-` or `@`, up to 64 characters";
constexpr std::string_view bad_password = "the dashboard password is 8 to 128 characters with no line breaks";

// Covers U+0000 to U+001F, which includes line feed and carriage return, and U+007F to U+009F.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    // Tested on decoded characters, not bytes, so that a control such as U+0085, which takes more
    // than one byte in UTF-8, is recognised.
    if (is_control(text::decode_at(s, i, len))) return true;
    i += len;
  }
  return false;
}

bool username_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-' || c == '@';
}

// Control characters are refused along with relative paths because the folder becomes one line of
// the option file.
std::expected<void, Error> check_folder(const stdfs::path& folder) {
  const std::string shown = folder.string();
  if (!folder.is_absolute() || has_control(shown)) {
    return std::unexpected(Error(Error::Accelerator{shown + " is not an absolute folder path"}));
  }
  return {};
}

}  // namespace

std::expected<void, Error> check_dashboard_credentials(const InstallOptions& options) {
  const std::string& name = options.admin_username;
  // Counting bytes is enough here, since each permitted character is a single byte.
  bool name_ok = !name.empty() && name.size() <= max_username;
  for (char c : name) name_ok = name_ok && username_char(c);
  if (!name_ok) return std::unexpected(Error(Error::Accelerator{std::string(bad_username)}));

  const std::string& password = options.admin_password;
  // The password is measured in characters, not bytes: "pässword" has 8 characters in 9 bytes and
  // just meets the minimum.
  const std::size_t length = text::scalar_count(password);
  if (length < min_password || length > max_password || has_control(password)) {
    return std::unexpected(Error(Error::Accelerator{std::string(bad_password)}));
  }
  // The folders are checked here too, despite the function's name: the storage folder always, the
  // install folder only when one was chosen.
  if (auto checked = check_folder(options.storage_dir); !checked) return checked;
  if (options.install_dir) return check_folder(*options.install_dir);
  return {};
}

std::string installer_options(const InstallOptions& options) {
  std::string out;
  auto line = [&](std::string_view key, std::string_view value) {
    out += key;
    out += '=';
    out += value;
    out += '\n';
  };
  // With no folder chosen the line is left out, so no empty value is written for it.
  if (options.install_dir) line("install-dir", options.install_dir->string());
  line("storage-dir", options.storage_dir.string());
  line("admin-username", options.admin_username);
  line("admin-password", options.admin_password);
  line("tls-config", "none");
  line("enable-cdp", options.usage_statistics ? "true" : "false");
  line("action-on-existing-install-found", "reconfigure");
  return out;
}

std::expected<stdfs::path, Error> write_installer_options(const stdfs::path& folder, const InstallOptions& options) {
  std::error_code ec;
  stdfs::create_directories(folder, ec);
  if (ec) return std::unexpected(Error::io(ec, folder));
  stdfs::path file = folder / options_file_name;
  // O_EXCL makes a file already at this name an error, so a leftover has to be removed before the
  // next attempt. O_NOFOLLOW refuses a link there. The mode is given at creation, so the file is
  // not open to other users even for a moment.
  platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(io_error(errno, file));
  // The process's umask can only narrow the mode; say it outright all the same.
  if (::fchmod(fd.get(), 0600) != 0) return std::unexpected(io_error(errno, file));
  // The password first reaches the file here, after the mode has been settled.
  if (auto written = jobs::write_all(fd.get(), installer_options(options), file); !written) {
    return std::unexpected(std::move(written.error()));
  }
  // Made fresh at its name (O_EXCL refuses anything already there), where
  // atomic_write would rename over what is there: flushed here instead.
  if (::fsync(fd.get()) != 0) return std::unexpected(io_error(errno, file));
  return file;
}

std::vector<std::string> installer_args(const stdfs::path& options_file) {
  // The path is an argument of its own, so spaces in it need no quoting.
  return {"--mode", "unattended", "--unattendedmodeui", "minimal", "--optionfile", options_file.string()};
}

}  // namespace kpm_core::accelerator

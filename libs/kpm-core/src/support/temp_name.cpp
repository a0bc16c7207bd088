/*
 * Creates uniquely named files and folders by drawing random names until an exclusive create
 * succeeds, and builds the filter that keeps an archive from packing itself. The file maker hands
 * back a guard whose destructor unlinks the file unless it was released or moved from. The entry
 * name found for the finished archive goes into the filter, next to the prefix that marks
 * temporary files.
 */
#include "support/temp_name.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include <fmt/format.h>

namespace kpm_core::temp_name {

namespace stdfs = std::filesystem;
using errors::Error;
using errors::IoError;

namespace {

constexpr int max_tries = 128;

}  // namespace

std::string random_letters() {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string out;
  for (int i = 0; i < 6; ++i) out.push_back(alphabet[pick(engine)]);
  return out;
}

FileGuard::~FileGuard() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::expected<FileGuard, Error> create_file(const stdfs::path& folder, std::string_view prefix,
                                            std::string_view suffix) {
  int errnum = EEXIST;
  // A taken name alone repeats the loop; another errno, such as EACCES, ends it at once and is the
  // one reported.
  for (int tries = 0; tries < max_tries && errnum == EEXIST; ++tries) {
    stdfs::path candidate = folder / fmt::format("{}{}{}", prefix, random_letters(), suffix);
    // With O_EXCL an existing name fails with EEXIST, so no file already there is opened or
    // changed.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return FileGuard(std::move(candidate));
    }
    errnum = errno;
  }
  return std::unexpected(Error::io(IoError::from_errno(errnum), folder));
}

std::expected<stdfs::path, Error> create_folder(const stdfs::path& parent, std::string_view prefix,
                                                std::string_view suffix) {
  int errnum = EEXIST;
  for (int tries = 0; tries < max_tries && errnum == EEXIST; ++tries) {
    stdfs::path candidate = parent / fmt::format("{}{}{}", prefix, random_letters(), suffix);
    if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
    errnum = errno;
  }
  return std::unexpected(Error::io(IoError::from_errno(errnum), parent));
}

std::optional<std::string> self_entry_name(const stdfs::path& folder, const stdfs::path& output,
                                           const stdfs::path& archive) {
  std::error_code ec;
  stdfs::path target = stdfs::canonical(archive, ec);
  // The archive may not exist yet, which makes canonical fail; the resolved output folder plus the
  // file name then stands in for it.
  if (ec) {
    std::error_code out_ec;
    target = stdfs::canonical(output, out_ec);
    if (out_ec) return std::nullopt;
    target /= archive.filename();
  }
  const stdfs::path base = stdfs::canonical(folder, ec);
  if (ec) return std::nullopt;
  auto [b, t] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  // With base /p and target /p/out/a.zip the rest is out/a.zip; a target outside the base, or the
  // base itself, has no entry name.
  if (b != base.end() || t == target.end()) return std::nullopt;
  stdfs::path rest;
  for (; t != target.end(); ++t) rest /= *t;
  return archive::slash_entry_name(rest);
}

archive::EntryFilter output_filter(std::optional<std::string> self_name, std::string_view temp_prefix) {
  // The prefix is copied into the closure because the view may end before the filter does.
  return [self_name = std::move(self_name), prefix = std::string(temp_prefix)](std::string_view name) {
    if (self_name && name == *self_name) return false;
    const std::size_t slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    return !last.starts_with(prefix);
  };
}

}  // namespace kpm_core::temp_name

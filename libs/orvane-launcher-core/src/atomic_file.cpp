/*
 * Replaces a file's content by way of a temporary file and words any failure. write checks the
 * path, hands the bytes to the platform helper and folds its failure steps into Step; describe
 * turns that step, path and system cause into an ErrorChain.
 */
#include "orvane-launcher-core/atomic_file.hpp"

#include <system_error>

#include "platform/atomic_write.hpp"

namespace orvane_launcher_core::atomic_file {
namespace fs = std::filesystem;

ErrorChain describe(const WriteError& e) {
  const std::string shown = e.path.string();
  auto over_cause = [&](std::string context) {
    // Commands show the outermost message alone: a full or read-only disk is
    // named there, or the user could not tell what to do.
    if (platform::is_storage_refusal(e.cause)) return ErrorChain(context + ": " + io_error_text(e.cause));
    return ErrorChain(std::move(context), io_error_text(e.cause));
  };
  switch (e.step) {
    case Step::NoParent: return ErrorChain("path has no parent: " + shown);
    case Step::CreateDir: return over_cause("create dir " + shown);
    case Step::WriteTemp: return over_cause("write tmp file " + shown);
    case Step::Rename: return over_cause("rename tmp file to " + shown);
  }
  return over_cause("write " + shown);
}

fs::path temp_path(const fs::path& path, const Options& options) {
  fs::path tmp = path;
  // += appends to the file name itself, where / would name a child: with suffix ".tmp",
  // /x/settings.json becomes /x/settings.json.tmp.
  tmp += options.temp_suffix;
  return tmp;
}

std::expected<void, WriteError> write(const fs::path& path, std::string_view bytes, const Options& options) {
  // A bare "a.json" has no parent and "/x/" has no file name; both are refused before the disk is
  // touched.
  if (path.parent_path().empty() || !path.has_filename()) {
    return std::unexpected(WriteError{Step::NoParent, path, std::make_error_code(std::errc::invalid_argument)});
  }
  platform::AtomicWriteOptions how;
  how.temp_path = temp_path(path, options);
  how.mode = options.mode;
  how.create_parent = true;
  // The fixed temporary name is cleared by the next write.
  how.remove_temp_on_failure = false;
  auto written = platform::atomic_write(path, bytes, how);
  if (written) return {};
  using Done = platform::AtomicWriteError::Step;
  auto& e = written.error();
  Step step = Step::Rename;
  switch (e.step) {
    case Done::CreateDir: step = Step::CreateDir; break;
    case Done::CreateTemp:
    case Done::WriteTemp: step = Step::WriteTemp; break;
    case Done::Rename:
    // A failed folder sync is reported as a rename failure, so the step alone does not tell the
    // two apart.
    case Done::SyncFolder: step = Step::Rename; break;
  }
  return std::unexpected(WriteError{step, std::move(e.path), e.cause});
}

}  // namespace orvane_launcher_core::atomic_file

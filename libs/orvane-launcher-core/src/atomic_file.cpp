#include "orvane-launcher-core/atomic_file.hpp"

#include <system_error>

#include "platform/atomic_write.hpp"

namespace orvane_launcher_core::atomic_file {
namespace fs = std::filesystem;

ErrorChain describe(const WriteError& e) {
  const std::string shown = e.path.string();
  switch (e.step) {
    case Step::NoParent: return ErrorChain("path has no parent: " + shown);
    case Step::CreateDir: return ErrorChain("create dir " + shown, io_error_text(e.cause));
    case Step::WriteTemp: return ErrorChain("write tmp file " + shown, io_error_text(e.cause));
    case Step::Rename: return ErrorChain("rename tmp file to " + shown, io_error_text(e.cause));
  }
  return ErrorChain("write " + shown, io_error_text(e.cause));
}

fs::path temp_path(const fs::path& path, const Options& options) {
  fs::path tmp = path;
  tmp += options.temp_suffix;
  return tmp;
}

std::expected<void, WriteError> write(const fs::path& path, std::string_view bytes, const Options& options) {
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
    case Done::SyncFolder: step = Step::Rename; break;
  }
  return std::unexpected(WriteError{step, std::move(e.path), e.cause});
}

}  // namespace orvane_launcher_core::atomic_file

/*
 * Places the temporary and the final name in the same folder, hands the write to
 * platform::atomic_write, and converts a failure's cause into a DistError through its errno value.
 */
#include "update/atomic_file.hpp"

#include "platform/atomic_write.hpp"

namespace kdist_core::update {

std::expected<void, DistError> write_file_atomic(const std::filesystem::path& dir, std::string_view name,
                                                 std::string_view temp_name, std::string_view bytes) {
  platform::AtomicWriteOptions how;
  how.temp_path = dir / temp_name;
  how.mode = 0644;
  // The fixed temporary name is cleared by the next write.
  how.remove_temp_on_failure = false;
  auto written = platform::atomic_write(dir / name, bytes, how);
  if (!written) return std::unexpected(DistError::from_errno(written.error().cause.value()));
  return {};
}

}  // namespace kdist_core::update

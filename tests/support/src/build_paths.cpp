#include "test-support/build_paths.hpp"

#include <stdexcept>
#include <system_error>

namespace test_support {

namespace {

std::filesystem::path running_program_dir() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("the test cannot find its own program: " + ec.message());
  return self.parent_path();
}

}  // namespace

const std::filesystem::path& build_dir() {
  static const std::filesystem::path dir = running_program_dir().parent_path();
  return dir;
}

std::string program_path(std::string_view name) { return (build_dir() / "bin" / name).string(); }

// The one path compiled in, and only into this small source, so that a build
// elsewhere recompiles nothing else.
const std::filesystem::path& source_dir() {
  static const std::filesystem::path dir = ORVANE_SOURCE_DIR;
  return dir;
}

}  // namespace test_support

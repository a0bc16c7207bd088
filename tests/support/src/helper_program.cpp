#include "test-support/helper_program.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "test-support/build_paths.hpp"
#include "test-support/command.hpp"

namespace test_support {

std::filesystem::path helper_program() { return program_path("platform_test_helper"); }

RunningCopy::RunningCopy(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::copy_file(helper_program(), path, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  const auto p = spawn_piped({path.string(), "wait"});
  pid_ = p.pid;
  in_ = p.in;
  out_ = p.out;
  err_ = p.err;
  std::string line;
  char c = 0;
  while (::read(out_, &c, 1) == 1 && c != '\n') line.push_back(c);
  if (line != "ready") {
    stop();
    throw std::runtime_error("the helper at " + path.string() + " did not start");
  }
}

RunningCopy::~RunningCopy() { stop(); }

void RunningCopy::stop() {
  if (pid_ < 0) return;
  ::close(in_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(out_);
  ::close(err_);
  pid_ = -1;
}

}  // namespace test_support

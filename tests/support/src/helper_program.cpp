/*
 * Copies the helper executable to a chosen path and keeps it running until stop() or destruction.
 * The constructor returns only after the child has printed its ready line; stop() closes the
 * child's input, reaps it and checks its end.
 */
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
  program_ = path.string();
  const auto p = spawn_piped({path.string(), "wait"});
  pid_ = p.pid;
  in_ = p.in;
  std::string line;
  char c = 0;
  while (::read(p.out, &c, 1) == 1 && c != '\n') line.push_back(c);
  output_ = std::make_unique<OutputDrain>(p.out, p.err);
  if (line != "ready") {
    // A throwing constructor gets no destructor call, so the child is reaped here first.
    expected_ = ExpectedEnd::any();
    stop();
    throw std::runtime_error("the helper at " + path.string() + " did not start");
  }
}

RunningCopy::~RunningCopy() { stop(); }

void RunningCopy::stop() {
  // pid_ is -1 after the first stop, so the destructor may follow an explicit call.
  if (pid_ < 0) return;
  ::close(in_);
  const ChildEnd end = wait_for_end(pid_, default_end_limit);
  pid_ = -1;
  const auto output = output_->finish();
  check_child_end(program_, end, expected_, output.out, output.err);
}

}  // namespace test_support

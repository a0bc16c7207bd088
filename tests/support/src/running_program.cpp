/*
 * Starts a program with all three standard streams piped and waits for its first line of output,
 * which serves as the sign that it is ready. After that, both output streams are drained until the
 * end. Finishing closes the program's standard input, waits for the exit and checks it against
 * what the test expects; the destructor does the same if nobody has.
 */
#include "test-support/running_program.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace test_support {

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& cwd) {
  if (argv.empty()) throw std::runtime_error("nothing to run");
  program_ = std::filesystem::path(argv[0]).filename().string();
  int in[2], out[2], err[2];
  // Close-on-exec keeps the child from holding the parent's pipe ends. The copies made by dup2
  // below lose the flag and stay open in the child.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The path is used as given: posix_spawn does not search PATH.
  const int rc = ::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  to_child_ = in[1];
  if (rc != 0) {
    pid_ = -1;
    ::close(to_child_);
    ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error("could not start " + argv[0] + ": " + std::strerror(rc));
  }
  // Standard error is drained from the start, so a chatty program never blocks.
  errors_ = std::make_unique<OutputDrain>(-1, err[0]);
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') first_line_.push_back(c);
  // An empty first line counts as no line. Any way of ending is accepted in `finish` here, so that
  // the exception below reports how the program ended.
  if (first_line_.empty()) {
    ::close(out[0]);
    expected_ = ExpectedEnd::any();
    const ChildEnd end = finish();
    throw std::runtime_error(argv[0] + " ended before its first line (" + end.describe() + ")");
  }
  // The rest of its output is read too, so it can be checked.
  output_ = std::make_unique<OutputDrain>(out[0], -1);
}

RunningProgram::~RunningProgram() { finish(); }

ChildEnd RunningProgram::finish() {
  if (to_child_ >= 0) ::close(to_child_);
  // Closing the pipe gives the program end of file on its input. The -1 here and the one for pid_
  // make a second call harmless: it returns an empty result.
  to_child_ = -1;
  if (pid_ <= 0) return {};
  const ChildEnd end = wait_for_end(pid_, default_end_limit);
  pid_ = -1;
  // There is no output drain yet when the constructor calls this after a missing first line.
  const std::string out = output_ ? output_->finish().out : std::string();
  check_child_end(program_, end, expected_, out, errors_->finish().err);
  return end;
}

}  // namespace test_support

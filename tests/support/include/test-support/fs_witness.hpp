#pragma once
// The durability witness: what a power cut leaves of what a program wrote.
//
// A process kill keeps the page cache; a power cut keeps only what was
// flushed. The witness records a program's file-system calls (a preloaded
// recorder, tests/support/witness/recorder.c) and judges them by that rule:
// a file's bytes and mode survive only up to its last completed fsync or
// fdatasync, a made or removed name only once its folder has been flushed
// (sync and syncfs flush everything). Then it can cut for real: on the tree
// the program left, every change that would not survive is undone (a file
// that was never flushed is empty; a name whose folder was not flushed is
// gone again, or back), so that a fresh program can be started on it.
//
//   test_support::FsWitness witness(env.root());
//   witness.record(env);                       // programs started from now on
//   test_support::Conversation c({...});
//   ... ask a command, read its answer, c.kill() ...
//   auto cut = witness.cut(R"("id":7,)");        // at the line holding this
//   EXPECT_EQ(cut.lost, {}) ...                 // or start a fresh program

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "test-support/temp_env.hpp"

namespace test_support {

class FsWitness {
 public:
  // Watches the names under `root`; the log and the stash of removed files
  // are kept beside it, on the same file system.
  explicit FsWitness(std::filesystem::path root);
  ~FsWitness();
  FsWitness(const FsWitness&) = delete;
  FsWitness& operator=(const FsWitness&) = delete;

  // Programs started from now on (until `env` goes) are recorded.
  void record(TempEnv& env) const;
  // Programs started from now on are not.
  static void stop_recording(TempEnv& env);

  struct Cut {
    bool found = false;             // a line of standard output held the marker
    std::vector<std::string> lost;  // what the cut took, one text each, in call order
  };
  // What a power cut at the first standard-output line holding `marker`
  // would take; the calls after that line never happened. Without such a
  // line, the cut is at the end.
  Cut judge(std::string_view marker) const;
  // The same, and undoes it on disk: the tree is then what the cut left.
  Cut cut(std::string_view marker) const;

  const std::filesystem::path& log() const { return log_; }

 private:
  Cut run(std::string_view marker, bool apply) const;
  std::filesystem::path root_;
  TempDir work_;
  std::filesystem::path log_;
  std::filesystem::path stash_;
};

}  // namespace test_support

#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kdist-core/error.hpp"
#include "kdist-core/update/check.hpp"
#include "runtime/semaphore.hpp"

// Which file tasks of an update run when, decided from the run's events
// alone: no coroutines, no clock, so it can be driven step by step.
namespace kdist_core::update {

// A verification outcome waiting for its file task, with the memory permits
// of a patched file; dropping it gives them back.
struct PendingFile {
  VerifyOutcome outcome;
  runtime::Permit memory;
};

// At most `max_running` file tasks started and unfinished, outcomes started
// in arrival order. A task ending in Paused stops everything: nothing more
// starts, waiting outcomes are dropped, and later results no longer count.
// Any other failure quarantines the file and the run goes on, except one
// for want of space or of a descriptor: that file is tried again once every
// other task has ended, one such file at a time, after the run's held files
// give way, so that an update that fits the disk (or the descriptors the
// process may open) file by file does not fail for the files running beside
// it.
class FileScheduler {
 public:
  explicit FileScheduler(std::size_t max_running);

  // What the run does after one event.
  struct Step {
    std::vector<PendingFile> start;              // start these file tasks, in order
    std::optional<QuarantinedFile> quarantined;  // report this file as quarantined
    bool paused = false;                         // the pause arrived now: cancel the rest
    bool give_way = false;                       // free the held files before starting
  };

  Step outcome(PendingFile file);
  // `index`: the file's work item, to try it again when it failed for space
  // or for a descriptor.
  Step file_done(std::string path, const std::expected<void, DistError>& result,
                 std::optional<std::size_t> index = std::nullopt);
  // Every verification has ended: no outcome follows.
  Step verification_over();

  // Verification is over, no file task is running and none is left to try
  // again (a pause drops those).
  bool finished() const { return verification_over_ && running_ == 0 && (paused_ || deferred_.empty()); }
  bool paused() const { return paused_; }
  std::size_t running() const { return running_; }
  std::size_t waiting() const { return waiting_.size(); }
  // The quarantined files, in the order they failed.
  std::vector<QuarantinedFile> take_quarantine() { return std::move(quarantine_); }

 private:
  // Starts waiting outcomes while there is room.
  void fill(Step& step);
  // Once nothing else runs, starts the next file that failed for space.
  void retry_deferred(Step& step);

  std::size_t max_running_;
  std::size_t running_ = 0;
  std::deque<PendingFile> waiting_;
  bool verification_over_ = false;
  bool paused_ = false;
  std::vector<QuarantinedFile> quarantine_;
  std::deque<std::size_t> deferred_;  // work items that failed for space, in order
  bool retrying_ = false;             // a deferred file runs: its failure counts
};

}  // namespace kdist_core::update

/*
 * Turns three kinds of event (an outcome arriving, a task ending, verification ending) into a Step
 * telling the caller what to start, report or cancel. Unless a pause cuts them short, the handlers
 * update the queues and the running count, then let fill use the free slots. Nothing here locks,
 * so calls must not overlap.
 */
#include "update/file_scheduler.hpp"

#include <algorithm>

#include "update/fd_budget.hpp"
#include "update/replaced_files.hpp"

namespace kdist_core::update {

// At least one: with a limit of 0, fill would never start anything.
FileScheduler::FileScheduler(std::size_t max_running) : max_running_(std::max<std::size_t>(1, max_running)) {}

void FileScheduler::fill(Step& step) {
  while (!paused_ && !waiting_.empty() && running_ < max_running_) {
    step.start.push_back(std::move(waiting_.front()));
    waiting_.pop_front();
    ++running_;
  }
}

FileScheduler::Step FileScheduler::outcome(PendingFile file) {
  Step step;
  if (paused_) return step;  // dropped with its permits
  waiting_.push_back(std::move(file));
  fill(step);
  return step;
}

void FileScheduler::retry_deferred(Step& step) {
  if (paused_ || !verification_over_ || running_ > 0 || !waiting_.empty() || deferred_.empty()) return;
  VerifyOutcome missing;
  missing.index = deferred_.front();
  deferred_.pop_front();
  step.start.push_back(PendingFile{std::move(missing), {}});
  step.give_way = true;
  // Stays set from here on, so a second failure for space is quarantined instead of being queued
  // again without end.
  retrying_ = true;
  ++running_;
}

FileScheduler::Step FileScheduler::file_done(std::string path, const std::expected<void, DistError>& result,
                                             std::optional<std::size_t> index) {
  Step step;
  if (running_ > 0) --running_;
  if (!result && !paused_ && !retrying_ && index && (no_space(result.error()) || out_of_descriptors(result.error()))) {
    deferred_.push_back(*index);
  } else if (!result && !paused_) {
    if (result.error().kind() == DistError::Kind::Paused) {
      // The running tasks see the cancel flag and end soon.
      paused_ = true;
      step.paused = true;
      waiting_.clear();
    } else {
      const auto* io = result.error().get<DistError::Io>();
      QuarantinedFile file{std::move(path), result.error().message(), io ? io->code : std::error_code{},
                           result.error().kind()};
      quarantine_.push_back(file);
      step.quarantined = std::move(file);
    }
  }
  // Before retry_deferred, which acts only when nothing runs or waits: a file started here holds
  // the retry back.
  fill(step);
  retry_deferred(step);
  return step;
}

FileScheduler::Step FileScheduler::verification_over() {
  Step step;
  verification_over_ = true;
  fill(step);
  retry_deferred(step);
  return step;
}

}  // namespace kdist_core::update

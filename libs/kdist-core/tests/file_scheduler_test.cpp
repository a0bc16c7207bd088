// The file scheduler of an update run, driven event by event.

#include "update/file_scheduler.hpp"

#include <cerrno>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace update = kdist_core::update;
using kdist_core::DistError;
using update::FileScheduler;
using update::PendingFile;

// Only the index is filled in; the other fields of the outcome keep their defaults. The permit
// moves into the pending file, so whoever holds that file holds the memory it stands for, and
// dropping the file gives it back.
PendingFile outcome_of(std::size_t index, runtime::Permit memory = {}) {
  update::VerifyOutcome o;
  o.index = index;
  return PendingFile{std::move(o), std::move(memory)};
}

// Reads nothing but `start`, in the order the step gives it. A quarantine, a pause or a give-way
// in the same step has to be checked apart.
std::vector<std::size_t> started(const FileScheduler::Step& step) {
  std::vector<std::size_t> out;
  out.reserve(step.start.size());
  for (const auto& f : step.start) out.push_back(f.outcome.index);
  return out;
}

const std::expected<void, DistError> kOk{};
std::expected<void, DistError> failed(DistError e) { return std::unexpected(std::move(e)); }

using Indexes = std::vector<std::size_t>;

TEST(FileScheduler, StartsInArrivalOrderUpToTheLimitAndRefillsAsTasksEnd) {
  FileScheduler s(2);
  // The braces make a list of one element, so Indexes{0} is "file 0 was started" and Indexes{} is
  // "nothing was started".
  EXPECT_EQ(started(s.outcome(outcome_of(0))), Indexes{0});
  EXPECT_EQ(started(s.outcome(outcome_of(1))), Indexes{1});
  EXPECT_EQ(started(s.outcome(outcome_of(2))), Indexes{});
  EXPECT_EQ(started(s.outcome(outcome_of(3))), Indexes{});
  EXPECT_EQ(s.waiting(), 2u);
  EXPECT_EQ(started(s.file_done("a", kOk)), Indexes{2});
  // Files 1 and 2 hold both places here, so the end of verification cannot start file 3. It waits
  // for the next task to end.
  EXPECT_EQ(started(s.verification_over()), Indexes{});
  EXPECT_FALSE(s.finished());  // two still running, one waiting
  EXPECT_EQ(started(s.file_done("b", kOk)), Indexes{3});
  s.file_done("c", kOk);
  EXPECT_FALSE(s.finished());
  s.file_done("d", kOk);
  EXPECT_TRUE(s.finished());
  EXPECT_FALSE(s.paused());
  EXPECT_TRUE(s.take_quarantine().empty());
}

// A file that failed for space (or for a descriptor) is tried again once
// nothing else runs, one at a time, from its chunks, after the held files
// give way; failing again it is quarantined. A failure of another kind is
// not tried again.
TEST(FileScheduler, AFileThatFailedForSpaceIsTriedAgainAloneAtTheEnd) {
  const auto full = failed(DistError::from_errno(ENOSPC));
  FileScheduler s(4);
  for (std::size_t i = 0; i < 4; ++i) s.outcome(outcome_of(i));
  // All four files fit the limit and already run, so nothing waits, and a later start can only be
  // a second try.
  EXPECT_TRUE(s.verification_over().start.empty());
  // The third argument is the file's index, which the scheduler needs to start the file again.
  // Compare the test further down that leaves it out and sees a no-space failure quarantined at
  // once.
  auto deferred = s.file_done("a", full, 0);
  EXPECT_TRUE(started(deferred).empty());
  EXPECT_FALSE(deferred.quarantined);
  EXPECT_TRUE(s.file_done("b", failed(DistError::from_errno(EMFILE)), 1).start.empty());
  EXPECT_TRUE(s.file_done("c", failed(DistError(DistError::RootHashMismatch{})), 2).quarantined);
  EXPECT_FALSE(s.finished());
  // With this the last running task ends, so the second tries begin: file 0 now, and file 1 only
  // when file 0 has ended.
  auto first = s.file_done("d", kOk, 3);
  EXPECT_EQ(started(first), Indexes{0});
  EXPECT_TRUE(first.give_way);
  EXPECT_EQ(first.start[0].outcome.kind, update::VerifyOutcome::Kind::Missing);
  auto second = s.file_done("a", kOk, 0);
  EXPECT_EQ(started(second), Indexes{1});
  EXPECT_FALSE(s.finished());
  // The second failure for space is final. Were it put off again, a full disk would keep the run
  // from ever finishing.
  EXPECT_TRUE(s.file_done("b", full, 1).quarantined);
  EXPECT_TRUE(s.finished());
  // The order is that of quarantining, not of arrival: c failed for good before b did. File a
  // succeeded on its second try and so is not listed.
  const auto quarantined = s.take_quarantine();
  ASSERT_EQ(quarantined.size(), 2u);
  EXPECT_EQ(quarantined[0].path, "c");
  EXPECT_EQ(quarantined[1].path, "b");

  // A pause ends the run with the files still to try again left out.
  FileScheduler paused(2);
  // File a is put off and b then reports the pause. Nothing runs any more, yet a is not started
  // again, and the run counts as finished.
  paused.outcome(outcome_of(0));
  paused.outcome(outcome_of(1));
  paused.verification_over();
  EXPECT_TRUE(paused.file_done("a", full, 0).start.empty());
  EXPECT_TRUE(paused.file_done("b", failed(DistError(DistError::Paused{})), 1).start.empty());
  EXPECT_TRUE(paused.finished());
  EXPECT_TRUE(paused.paused());
}

// Random runs of outcomes and results, checked after every step: a file is
// started a second time only after it failed for space, alone and from its
// chunks, once every other file has ended; no file is quarantined twice or
// both quarantined and done; and every run finishes. Seeds are fixed.
TEST(FileScheduler, EveryRunFinishesAndRetriesOnlySpaceFailuresAlone) {
  // The order matters: the draw below is cast to this type, with 0 as success and 3 as a pause.
  enum class End { ok, full, other, paused };
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 gen(seed);
    // The standard fixes the numbers mt19937 yields for a seed, and a plain remainder keeps the
    // draws alike under every standard library, so a failing seed can be replayed.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(gen() % n); };
    const std::size_t files = 1 + pick(10);
    FileScheduler s(1 + pick(4));
    std::vector<int> starts(files, 0), fails_for_space(files, 0);
    std::vector<std::size_t> running;
    std::set<std::string> done, quarantined;
    std::size_t arrived = 0;
    bool over = false, paused = false, retrying = false;
    // Applies one step to the test's own model and checks it. A file that has ended must be taken
    // out of `running` before this is called, or the check that a second try runs alone would
    // count it.
    auto take = [&](FileScheduler::Step step) {
      if (step.give_way) retrying = true;
      for (const auto& f : step.start) {
        const std::size_t i = f.outcome.index;
        ++starts[i];
        if (starts[i] == 2) {
          EXPECT_EQ(fails_for_space[i], 1) << i;
          EXPECT_TRUE(step.give_way);
          EXPECT_TRUE(running.empty());
          EXPECT_EQ(f.outcome.kind, update::VerifyOutcome::Kind::Missing);
        }
        EXPECT_LE(starts[i], 2) << i;
        running.push_back(i);
      }
      if (step.quarantined) {
        EXPECT_TRUE(quarantined.insert(step.quarantined->path).second);
      }
      if (retrying) {
        EXPECT_LE(running.size(), 1u);
      }
    };
    // A draw that does not fit the moment falls through to another branch or does nothing, so the
    // number of steps varies. The bound turns a scheduler that never finishes into a failure.
    for (int steps = 0; !s.finished(); ++steps) {
      ASSERT_LT(steps, 1000);
      const std::size_t choice = pick(3);
      if (choice == 0 && arrived < files) {
        take(s.outcome(outcome_of(arrived++)));
      } else if (choice == 1 && arrived == files && !over) {
        over = true;
        take(s.verification_over());
      } else if (!running.empty()) {
        const std::size_t at = pick(running.size());
        const std::size_t i = running[at];
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(at));
        // Six draws in ten succeed. The rest are split between no space and another failure, and a
        // pause is possible only in seeds divisible by 7.
        const End end = static_cast<End>(pick(10) < 6 ? 0 : 1 + pick(seed % 7 == 0 ? 3 : 2));
        const std::string path = std::to_string(i);
        std::expected<void, DistError> result = kOk;
        if (end == End::full) result = failed(DistError::from_errno(ENOSPC));
        if (end == End::other) result = failed(DistError(DistError::RootHashMismatch{}));
        if (end == End::paused) result = failed(DistError(DistError::Paused{}));
        // Results that come after a pause are ignored by the scheduler, so the model does not
        // count them either.
        if (end == End::full && !paused) ++fails_for_space[i];
        if (end == End::ok && !paused) {
          EXPECT_TRUE(done.insert(path).second);
        }
        paused = paused || end == End::paused;
        take(s.file_done(path, result, i));
      } else if (arrived == files && over) {
        FAIL() << "nothing runs and the run is not finished";
      }
    }
    EXPECT_TRUE(running.empty());
    for (const auto& path : done) EXPECT_FALSE(quarantined.contains(path)) << path;
    // A paused run may leave files out, so only a run without a pause must account for each of its
    // files.
    if (!paused) {
      for (std::size_t i = 0; i < files; ++i) {
        const std::string path = std::to_string(i);
        EXPECT_TRUE(done.contains(path) || quarantined.contains(path)) << path;
      }
    }
  }
}

TEST(FileScheduler, NothingToDoIsFinishedOnceVerificationEnds) {
  FileScheduler s(512);
  EXPECT_FALSE(s.finished());
  EXPECT_TRUE(s.verification_over().start.empty());
  EXPECT_TRUE(s.finished());
}

TEST(FileScheduler, FailuresAreQuarantinedInOrderAndTheRestGoesOn) {
  FileScheduler s(1);
  s.outcome(outcome_of(0));
  s.outcome(outcome_of(1));
  s.outcome(outcome_of(2));
  s.verification_over();
  const auto disk = std::make_error_code(std::errc::no_space_on_device);
  // The task's place is free again after a failure too: the same step reports the quarantine and
  // starts file 1.
  auto first = s.file_done("a.bin", failed(DistError::io(disk)));
  ASSERT_TRUE(first.quarantined);
  EXPECT_EQ(first.quarantined->path, "a.bin");
  EXPECT_EQ(first.quarantined->cause, disk);
  EXPECT_EQ(first.quarantined->kind, DistError::Kind::Io);
  EXPECT_EQ(started(first), Indexes{1});
  EXPECT_FALSE(first.paused);
  auto second = s.file_done("b.bin", failed(DistError::DecryptionFailed{}));
  ASSERT_TRUE(second.quarantined);
  EXPECT_EQ(second.quarantined->error, "decryption failed");
  EXPECT_EQ(second.quarantined->cause, std::error_code{});
  EXPECT_EQ(second.quarantined->kind, DistError::Kind::DecryptionFailed);
  EXPECT_EQ(started(second), Indexes{2});
  EXPECT_FALSE(s.file_done("c.bin", kOk).quarantined);
  EXPECT_TRUE(s.finished());
  const auto q = s.take_quarantine();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0], *first.quarantined);
  EXPECT_EQ(q[1], *second.quarantined);
}

TEST(FileScheduler, APauseDropsWaitingOutcomesWithTheirPermitsAndLaterResults) {
  runtime::Semaphore memory(10);
  // Takes 2 of the 10 permits for each outcome, so the semaphore's count shows who still holds
  // one.
  auto patched = [&](std::size_t index) {
    auto permit = memory.try_acquire(2);
    EXPECT_TRUE(permit);
    return outcome_of(index, std::move(*permit));
  };
  FileScheduler s(2);
  // The returned steps are kept in variables because they own the started files. Discarding one
  // would free its permits and spoil the counts below.
  auto running = s.outcome(patched(0));  // the tasks hold their outcomes' permits
  auto also_running = s.outcome(patched(1));
  s.outcome(patched(2));  // waits
  EXPECT_EQ(memory.available(), 4u);

  auto pause = s.file_done("a", failed(DistError::Paused{}));
  EXPECT_TRUE(pause.paused);
  EXPECT_TRUE(pause.start.empty());
  EXPECT_FALSE(pause.quarantined);
  EXPECT_EQ(s.waiting(), 0u);
  EXPECT_EQ(memory.available(), 6u);  // the waiting one's permits are back; the running tasks hold theirs

  // Takes 2 permits, from 6 down to 4, and gives them back as the outcome is dropped, hence 6
  // again on the next line.
  EXPECT_TRUE(s.outcome(patched(3)).start.empty());  // dropped at once
  EXPECT_EQ(memory.available(), 6u);
  auto late = s.file_done("b", failed(DistError::DecryptionFailed{}));
  EXPECT_FALSE(late.quarantined);
  EXPECT_FALSE(late.paused);  // announced once
  s.verification_over();
  EXPECT_TRUE(s.finished());
  EXPECT_TRUE(s.paused());
  EXPECT_TRUE(s.take_quarantine().empty());
}

}  // namespace

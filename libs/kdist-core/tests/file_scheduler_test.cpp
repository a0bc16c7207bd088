// The file scheduler of an update run, driven event by event.

#include "update/file_scheduler.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace {

namespace update = kdist_core::update;
using kdist_core::DistError;
using update::FileScheduler;
using update::PendingFile;

PendingFile outcome_of(std::size_t index, runtime::Permit memory = {}) {
  update::VerifyOutcome o;
  o.index = index;
  return PendingFile{std::move(o), std::move(memory)};
}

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
  EXPECT_EQ(started(s.outcome(outcome_of(0))), Indexes{0});
  EXPECT_EQ(started(s.outcome(outcome_of(1))), Indexes{1});
  EXPECT_EQ(started(s.outcome(outcome_of(2))), Indexes{});
  EXPECT_EQ(started(s.outcome(outcome_of(3))), Indexes{});
  EXPECT_EQ(s.waiting(), 2u);
  EXPECT_EQ(started(s.file_done("a", kOk)), Indexes{2});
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
  auto patched = [&](std::size_t index) {
    auto permit = memory.try_acquire(2);
    EXPECT_TRUE(permit);
    return outcome_of(index, std::move(*permit));
  };
  FileScheduler s(2);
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

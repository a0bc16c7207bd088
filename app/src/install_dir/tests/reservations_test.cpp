// Which of a game's own jobs may run at once, and what a refused one is told.
#include "install_dir/reservations.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using orvane::install_dir::InstallDirError;
using orvane::install_dir::InstallDirFailure;
using orvane::install_dir::Job;
using orvane::install_dir::ReservationTable;

// The folder callback gives the same path for both ids and does not fail, so a refusal seen in
// these tests comes from the jobs already held. On success the result's `second` is the
// reservation. It lasts as long as the returned value, so a caller that wants the job held must
// keep the result.
auto hold(const std::string& id, const std::string& name, Job job) {
  return ReservationTable::process().reserve(
      id, name, job, [](const auto&) -> std::expected<fs::path, InstallDirError> { return fs::path("/library/g"); });
}

// The name is fixed as Held, because a refusal names the job that is in the way and not the one
// that asked.
std::string wait_text(std::string_view what) {
  return "Wait for the " + std::string(what) + " of Held to finish, then try again.";
}

TEST(GameJobs, OnlyJobsThatMayMeetRunTogether) {
  // A row without a refusal means that both jobs are held at once. The pairs are listed in both
  // orders where order could matter, such as install then move and move then install.
  const struct {
    Job held;
    Job asked;
    std::optional<std::string> refusal;
  } cases[] = {
      {Job::install, Job::install, wait_text("install")},
      {Job::install, Job::removal, std::nullopt},  // an install discards its own partial files
      {Job::removal, Job::install, std::nullopt},
      {Job::move, Job::install, wait_text("move")},
      {Job::install, Job::move, wait_text("install")},
      {Job::removal, Job::move, wait_text("removal")},
      {Job::move, Job::move, std::nullopt},  // the relocation flag keeps these apart
      {Job::launch, Job::move, wait_text("launch")},
      {Job::move, Job::launch, wait_text("move")},
      {Job::launch, Job::removal, wait_text("launch")},
      {Job::removal, Job::launch, wait_text("removal")},
      {Job::launch, Job::install, wait_text("launch")},
      {Job::install, Job::launch, wait_text("install")},
      {Job::launch, Job::launch, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto trace = testing::Message() << static_cast<int>(c.held) << " then " << static_cast<int>(c.asked);
    // Both results live in the loop body, so their reservations end with the case and the next row
    // starts with nothing held for "g".
    auto held = hold("g", "Held", c.held);
    ASSERT_TRUE(held) << trace;
    auto asked = hold("g", "Asked", c.asked);
    if (c.refusal) {
      ASSERT_FALSE(asked) << trace;
      EXPECT_EQ(asked.error(), (InstallDirError{InstallDirFailure::busy, *c.refusal})) << trace;
    } else {
      EXPECT_TRUE(asked) << trace;
    }
    // Another game's jobs never wait for this one's.
    EXPECT_TRUE(hold("other", "Other", c.asked)) << trace;
  }
  // An install is refused beside a held launch, so this passes only if the last row's two launches
  // were given back.
  EXPECT_TRUE(hold("g", "Free", Job::install));
}

// Once the launch's process exists the game's other jobs hear that it runs,
// until the record goes.
TEST(GameJobs, AStartedGameIsRefusedAsRunning) {
  auto launch = hold("g", "Held", Job::launch);
  ASSERT_TRUE(launch);
  // From here the refusal changes from the wait text to one with the program's file name and PID.
  ReservationTable::process().started(launch->second, "game.sh", 4242);
  const std::string running =
      "Held is still running (game.sh, PID 4242). Close it, or end it in Task Manager if it has stopped responding, "
      "then try again.";
  for (Job job : {Job::move, Job::removal, Job::install}) {
    auto asked = hold("g", "Asked", job);
    ASSERT_FALSE(asked);
    EXPECT_EQ(asked.error(), (InstallDirError{InstallDirFailure::busy, running}));
  }
  // A second launch is still let in. Its reservation is a temporary, gone by the end of the
  // statement, so it cannot affect the removal below.
  EXPECT_TRUE(hold("g", "Again", Job::launch));
  // Releasing by hand frees the game while `launch` is still in scope.
  launch->second.release();
  EXPECT_TRUE(hold("g", "Asked", Job::removal));
}

}  // namespace

// The one reader of files the launcher owns: what it reads, and what it
// refuses at once instead of waiting on it.
#include "platform/read_file.hpp"

#include <gtest/gtest.h>

#include "test-support/files.hpp"
#include "test-support/planted_fifo.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;

// Each check reads the same ten-byte file, so the expected text shows where reading began: from 4
// leaves "456789".
TEST(ReadFile, ReadsRegularFilesFromAnOffset) {
  test_support::TempEnv env;
  const fs::path file = env.root() / "a.json";
  test_support::write_file(file, "0123456789");
  EXPECT_EQ(platform::read_file(file).value(), "0123456789");
  EXPECT_EQ(platform::read_file(file, {.from = 4}).value(), "456789");
  // An offset past the end is no error; the result holds an empty string.
  EXPECT_EQ(platform::read_file(file, {.from = 40}).value(), "");
  fs::create_symlink(file, env.root() / "link");
  EXPECT_EQ(platform::read_file(env.root() / "link").value(), "0123456789");
  // With follow_links off, a link as the last part of the path is an error, even though its target
  // is a readable file.
  EXPECT_EQ(platform::read_file(env.root() / "link", {.follow_links = false}).error(),
            std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(platform::read_file(env.root() / "missing").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(platform::read_file(env.root()).error(), std::errc::is_a_directory);
}

TEST(ReadFile, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  test_support::TempEnv env;
  const test_support::PlantedFifo fifo(env.root() / "settings.json");
  // Starts out holding an empty string, which counts as success, so the ASSERT_FALSE below passes
  // only if the lambda really stored an error.
  std::expected<std::string, std::error_code> read;
  ASSERT_TRUE(fifo.finishes_within([&] { read = platform::read_file(fifo.path()); }));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), std::errc::invalid_argument);
  // A device has no end either.
  EXPECT_EQ(platform::read_file("/dev/zero").error(), std::errc::invalid_argument);
}

}  // namespace

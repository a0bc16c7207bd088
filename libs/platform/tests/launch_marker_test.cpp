/*
 * Follows a launch marker through several guards: it counts as held while at least one guard
 * lives, however the guards are moved.
 */
#include "platform/launch_marker.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "test-support/temp_env.hpp"

namespace {

TEST(LaunchMarker, HeldWhileAnyGuardLives) {
  test_support::TempEnv env;
  platform::SingleInstanceConfig config;
  config.runtime_folder = env.root() / "run";
  const auto path = platform::launch_marker_path(config).value();
  EXPECT_EQ(path, env.root() / "run" / "com.orvane.launcher-steamvr-launch");

  // Asking creates nothing.
  EXPECT_FALSE(platform::launch_marker_held(config));
  EXPECT_FALSE(std::filesystem::exists(path));

  // The optional lets the first guard be dropped at a chosen point while the second still holds.
  std::optional<platform::LaunchMarkerGuard> first(platform::hold_launch_marker(config).value());
  EXPECT_TRUE(platform::launch_marker_held(config));
  auto second = platform::hold_launch_marker(config);
  ASSERT_TRUE(second) << second.error();
  first.reset();
  EXPECT_TRUE(platform::launch_marker_held(config));
  platform::LaunchMarkerGuard moved = std::move(*second);
  // Overwriting the result destroys the guard that was moved from, which must not release the
  // marker.
  second = std::unexpected(std::string());
  EXPECT_TRUE(platform::launch_marker_held(config));
  {
    platform::LaunchMarkerGuard gone = std::move(moved);
  }
  EXPECT_FALSE(platform::launch_marker_held(config));
}

}  // namespace

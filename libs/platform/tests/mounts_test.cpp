/*
 * Feeds fixed text to two parsers, one for mountinfo and one for a unit's ExecStart property, and
 * also checks that the live mount list is not empty.
 */
#include "platform/mounts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/service_control.hpp"

namespace {

using ::testing::ElementsAre;

TEST(Mounts, MountInfoFieldsUnescaped) {
  // The mount point is the fifth field. Octal 040 is a space, 011 a tab and 134 a backslash; "\04"
  // has only two digits, so it stays as written.
  const auto points = platform::parse_mountinfo(
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "30 22 8:2 / /srv/a\\040b rw - ext4 /dev/sda2 rw\n"
      "31 22 8:3 / /tab\\011and\\134slash\\04 rw - ext4 /dev/sda3 rw\n"
      "short line\n"
      "\n");
  EXPECT_THAT(points, ElementsAre("/", "/srv/a b", "/tab\tand\\slash\\04"));
  EXPECT_FALSE(platform::mount_points().empty());
}

TEST(ServiceControlText, ExecStartWords) {
  EXPECT_EQ(
      platform::parse_exec_start("ExecStart={ path=/opt/u/unity-accelerator ; argv[]=/opt/u/unity-accelerator run "
                                 "--persist /var/lib/u ; ignore_errors=no ; start_time=[n/a] ; pid=0 }\n"),
      "/opt/u/unity-accelerator run --persist /var/lib/u");
  EXPECT_FALSE(platform::parse_exec_start("ExecStart=\n"));
}

}  // namespace

/*
 * Checks how service state is read and how service actions are issued, without touching a real
 * service. Text in the form of systemctl show is mapped to a ServiceState, and a start is followed
 * through Elevation to a runner that records the argv instead of running it. The scripted fake is
 * checked as well: its states, its prepared outcomes and its call log have to agree over a
 * sequence of calls.
 */
#include "platform/service_control.hpp"

#include <gtest/gtest.h>

namespace {
using platform::ElevatedOutcome;
using platform::ServiceState;

TEST(ServiceControl, ReadsSystemctlShow) {
  // LoadState is needed beside ActiveState: a missing unit also reports inactive and would
  // otherwise pass for Stopped. A failed unit counts as Stopped, and text with neither key gives
  // Unknown.
  const std::pair<const char*, ServiceState> cases[] = {
      {"LoadState=loaded\nActiveState=active\n", ServiceState::Running},
      {"LoadState=loaded\nActiveState=inactive\n", ServiceState::Stopped},
      {"LoadState=loaded\nActiveState=failed\n", ServiceState::Stopped},
      {"LoadState=loaded\nActiveState=activating\n", ServiceState::StartPending},
      {"LoadState=loaded\nActiveState=deactivating\n", ServiceState::StopPending},
      {"LoadState=not-found\nActiveState=inactive\n", ServiceState::NotFound},
      {"System has not been booted with systemd\n", ServiceState::Unknown},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(platform::parse_systemctl_show(text), want) << text;
}

TEST(ServiceControl, SystemdActionsGoThroughElevationWithTheNameAfterDoubleDash) {
  std::vector<std::vector<std::string>> seen;
  platform::Elevation::Options o;
  o.is_root = false;
  o.pkexec = "/usr/bin/pkexec";
  o.runner = [&](const std::vector<std::string>& argv) {
    seen.push_back(argv);
    // 126 is the exit code pkexec gives when the prompt is dismissed; the control has to turn this
    // plain exit into Cancelled.
    return ElevatedOutcome{ElevatedOutcome::Kind::Exited, 126, {}};
  };
  platform::SystemdServiceControl control{platform::Elevation(o)};
  // The name starts with dashes and contains spaces, so it would show up as an option or as
  // several arguments if it were not passed whole after the "--".
  auto outcome = control.start("--now unity accelerator");
  EXPECT_EQ(outcome.kind, ElevatedOutcome::Kind::Cancelled);  // pkexec's dismissed prompt
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].size(), 5u);
  EXPECT_EQ(seen[0][0], "/usr/bin/pkexec");
  EXPECT_TRUE(seen[0][1].ends_with("/systemctl")) << seen[0][1];
  EXPECT_EQ(seen[0][2], "start");
  EXPECT_EQ(seen[0][3], "--");
  EXPECT_EQ(seen[0][4], "--now unity accelerator");
}

TEST(ServiceControl, ScriptedFakeKeepsStatesAndRecordsCalls) {
  platform::ScriptedServiceControl fake;
  fake.set_state("unity-accelerator", ServiceState::Running);
  // A scripted outcome serves one call. The first start below is cancelled and leaves the service
  // Stopped; the second finds no script left, exits normally and sets Running.
  fake.script("start unity-accelerator", {ElevatedOutcome::Kind::Cancelled, 0, {}});

  EXPECT_EQ(fake.stop("unity-accelerator").exit_code, 0u);
  EXPECT_EQ(fake.query("unity-accelerator").value(), ServiceState::Stopped);
  EXPECT_EQ(fake.start("unity-accelerator").kind, ElevatedOutcome::Kind::Cancelled);
  EXPECT_EQ(fake.query("unity-accelerator").value(), ServiceState::Stopped);
  EXPECT_EQ(fake.start("unity-accelerator").kind, ElevatedOutcome::Kind::Exited);
  EXPECT_EQ(fake.query("unity-accelerator").value(), ServiceState::Running);
  EXPECT_EQ(fake.query("UnityAccelerator").value(), ServiceState::NotFound);
  EXPECT_TRUE(fake.kill_process(42));
  // Queries are logged too, even for an unknown name, while set_state and script leave no entry.
  const std::vector<std::string> want = {
      "stop unity-accelerator",  "query unity-accelerator", "start unity-accelerator", "query unity-accelerator",
      "start unity-accelerator", "query unity-accelerator", "query UnityAccelerator",  "kill 42"};
  EXPECT_EQ(fake.calls(), want);
}

}  // namespace

// The harness's own check of a child's end: a program that exits other than
// asked, is killed, hangs, or prints a sanitizer's report fails the test that
// started it, whichever helper started it.
#include "test-support/child_end.hpp"

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "test-support/command.hpp"
#include "test-support/conversation.hpp"
#include "test-support/running_program.hpp"

namespace {

using test_support::Conversation;
using test_support::ExpectedEnd;
using test_support::RunningProgram;

// Runs short shell scripts as children that end in a known way and checks that the helper which
// started them reports it. Conversation, run_command and RunningProgram get the same kinds of end:
// a wrong exit code, a sanitizer's report and, for the first two, a hang. EXPECT_NONFATAL_FAILURE
// passes only when its block raises exactly one non-fatal failure containing the given text, so a
// helper that stays silent, or reports one end twice, fails here. Ends that should be accepted run
// outside that macro, where a failure counts against the test itself.
std::vector<std::string> sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

// The script prints both lines to standard error and exits 0, because its last echo succeeds. With
// a clean exit code, the text alone can make a test fail.
constexpr const char* asan_report =
    "echo '==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010' >&2; "
    "echo 'SUMMARY: AddressSanitizer: heap-use-after-free cancellation_slot.hpp:60' >&2";

// Five of the eight lines must come back, in order and without their newlines.
// "std::runtime_error: io failed" has an underscore where the sanitizer's "runtime error:" has a
// space, and "SUMMARY: everything fine" names no sanitizer. The last line shows that a report is
// found in mid-line and without a closing newline.
TEST(ChildEnd, SanitizerLinesAreFoundAmongOrdinaryOutput) {
  const std::string text =
      "2024-01-01 INFO starting\n"
      "==1==ERROR: LeakSanitizer: detected memory leaks\n"
      "a log line naming std::runtime_error: io failed\n"
      "clock.cpp:129:5: runtime error: member call on address 0x1 which does not point to an object of type 'Clock'\n"
      "WARNING: ThreadSanitizer: data race (pid=7)\n"
      "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior clock.cpp:129:5\n"
      "SUMMARY: everything fine\n"
      "no newline at the end: ==2==ERROR: AddressSanitizer: SEGV";
  const std::string ubsan_line =
      "clock.cpp:129:5: runtime error: member call on address 0x1 which does not point to an object of type 'Clock'";
  EXPECT_EQ(test_support::sanitizer_lines(text),
            (std::vector<std::string>{
                "==1==ERROR: LeakSanitizer: detected memory leaks",
                ubsan_line,
                "WARNING: ThreadSanitizer: data race (pid=7)",
                "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior clock.cpp:129:5",
                "no newline at the end: ==2==ERROR: AddressSanitizer: SEGV",
            }));
  EXPECT_TRUE(test_support::sanitizer_lines("INFO all well\nSUMMARY: 3 files\n").empty());
}

TEST(ChildEnd, AConversationFailsOnAnExitItDidNotAskFor) {
  EXPECT_NONFATAL_FAILURE(
      {
        Conversation c(sh("exit 66"));
        (void)c.finish();
      },
      "sh ended with exit 66, the test expected exit 0");
  // Never finished: its destruction finishes and checks it.
  EXPECT_NONFATAL_FAILURE({ Conversation c(sh("echo '{}'; exit 66")); }, "exit 66");
  // Asked for, the same end passes.
  Conversation asked(sh("exit 66"));
  // The expected end is set before finish(), which is where the end is checked.
  asked.expect_end(ExpectedEnd::exit(66));
  EXPECT_EQ(asked.finish().exit_code, 66);
}

// The inner check on exit code 0 must hold: if it failed too, the block would raise two failures
// and the macro would reject it.
TEST(ChildEnd, AConversationFailsOnASanitizerReportWithACleanExit) {
  EXPECT_NONFATAL_FAILURE(
      {
        Conversation c(sh(asan_report));
        EXPECT_EQ(c.finish().exit_code, 0);
      },
      "ERROR: AddressSanitizer: heap-use-after-free");
  // On standard output too, and whatever end the test asked for.
  EXPECT_NONFATAL_FAILURE(
      {
        Conversation c(sh("echo 'x.cpp:1:2: runtime error: signed integer overflow'; exit 3"));
        c.expect_end(ExpectedEnd::any());
        (void)c.finish();
      },
      "runtime error: signed integer overflow");
}

TEST(ChildEnd, AConversationFailsOnASignalUnlessTheTestKilledIt) {
  EXPECT_NONFATAL_FAILURE(
      {
        Conversation c(sh("kill -SEGV $$"));
        (void)c.finish();
      },
      "signal 11");
  // The loop waits on its input, so the shell is still alive when kill() comes.
  Conversation killed(sh("while read line; do :; done"));
  EXPECT_EQ(killed.kill().end.signal, SIGKILL);
}

// With exec, sleep replaces the shell and is itself the child that gets killed. It would run for
// 600 seconds, far beyond the 300 milliseconds allowed.
TEST(ChildEnd, AChildThatDoesNotEndIsKilledAndFails) {
  EXPECT_NONFATAL_FAILURE(
      {
        // It does not read its input, so closing it does not end it.
        Conversation c(sh("exec sleep 600"));
        const auto r = c.finish(std::chrono::milliseconds(300));
        EXPECT_EQ(r.end.signal, SIGKILL);
      },
      "killed after it did not end in time");
  EXPECT_NONFATAL_FAILURE(
      {
        const auto r =
            test_support::run_command(sh("exec sleep 600"), {}, ExpectedEnd::exit(0), std::chrono::milliseconds(300));
        EXPECT_TRUE(r.end.timed_out);
      },
      "did not end in time");
}

TEST(ChildEnd, RunCommandChecksItsEnd) {
  EXPECT_NONFATAL_FAILURE((void)test_support::run_command(sh("exit 66")), "exit 66");
  EXPECT_NONFATAL_FAILURE((void)test_support::run_command(sh(asan_report)), "reported a fault");
  EXPECT_EQ(test_support::run_command(sh("exit 66"), {}, ExpectedEnd::exit(66)).exit_code, 66);
  // cat ends only when its input does, so this also shows that the input is closed after the text
  // is fed.
  EXPECT_EQ(test_support::run_command({"cat"}, "fed\n").out, "fed\n");
}

TEST(ChildEnd, ARunningProgramIsCheckedWhenItEnds) {
  EXPECT_NONFATAL_FAILURE({ RunningProgram p(sh("echo ready; while read line; do :; done; exit 66")); }, "exit 66");
  EXPECT_NONFATAL_FAILURE(
      { RunningProgram p(sh(std::string("echo ready; read line; ") + asan_report)); }, "heap-use-after-free");
  RunningProgram killed(sh("echo ready; exec sleep 600"));
  // The signal is sent straight to the process and not through the helper, so the test has to
  // declare this end itself. The check comes when the object is destroyed at the end of the test.
  killed.expect_end(ExpectedEnd::signal(SIGKILL));
  ::kill(killed.pid(), SIGKILL);
}

}  // namespace

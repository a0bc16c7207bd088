#pragma once
// How a test's child program ended, and what the test expects of that end.
// Every helper that starts a program checks its end here, so a back end that
// dies or reports a fault fails the test even where the test does not look:
// a program must exit 0 unless the test asks for another end, and its output
// must hold no sanitizer report (a report with a clean exit still fails).
//
//   Conversation c({program_path("orvane-invoke"), "--bogus"});
//   c.expect_end(ExpectedEnd::exit(2));
//   auto r = c.finish();   // fails the test unless it exited 2, report-free

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// An exit code, or the signal that killed it.
struct ChildEnd {
  int code = -1;           // the exit code; -1 when a signal ended it
  int signal = 0;          // the signal that ended it; 0 when it exited
  bool timed_out = false;  // it outlived its time and was killed by us

  static ChildEnd from_wait_status(int status);
  // The shell's encoding: the code, or 128 + the signal.
  int shell_code() const { return signal ? 128 + signal : code; }
  std::string describe() const;  // "exit 66", "signal 9 (Killed)"
};

// What a test allows: exit 0 unless it says otherwise.
class ExpectedEnd {
 public:
  static ExpectedEnd exit(int code);
  static ExpectedEnd signal(int signal);
  // The test reads the end itself (a standard tool asked a question); the
  // output is still checked for sanitizer reports.
  static ExpectedEnd any();

  bool accepts(const ChildEnd& end) const;
  std::string describe() const;

 private:
  enum class Kind { exit, signal, any };
  ExpectedEnd(Kind kind, int value) : kind_(kind), value_(value) {}
  Kind kind_;
  int value_;
};

// The lines of `text` that a sanitizer writes when it finds a fault
// (AddressSanitizer, LeakSanitizer, ThreadSanitizer reports, UBSan's
// "runtime error:", the closing "SUMMARY: ...Sanitizer" line).
std::vector<std::string> sanitizer_lines(std::string_view text);

// Adds a failure to the running test naming `program` when `end` is not what
// `expected` allows or the output holds a sanitizer report; true when it held.
bool check_child_end(std::string_view program, const ChildEnd& end, const ExpectedEnd& expected, std::string_view out,
                     std::string_view err);

// Waits for `pid` to end; past `limit` it is killed (SIGKILL) and reaped, and
// the end says it timed out.
ChildEnd wait_for_end(pid_t pid, std::chrono::milliseconds limit);

// A child's output gathered on a thread of its own while the test goes on,
// so the program never blocks on a full pipe and its reports can be read at
// its end. Takes over both descriptors (either may be -1).
class OutputDrain {
 public:
  OutputDrain(int out, int err);
  ~OutputDrain();
  OutputDrain(const OutputDrain&) = delete;
  OutputDrain& operator=(const OutputDrain&) = delete;
  // Once the child is reaped: what it wrote, read until both pipes end (or
  // two seconds on, when a program it started still holds them).
  struct Output {
    std::string out, err;
  };
  Output finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// How long a child may take to end once its input is closed before it is
// taken as hung: generous, as two loaded cores under a sanitizer need.
inline constexpr std::chrono::seconds default_end_limit{120};

}  // namespace test_support

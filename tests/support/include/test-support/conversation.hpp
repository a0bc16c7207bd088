#pragma once
// A program driven line by line: what it is sent next can depend on what it
// has answered so far (for example orvane-invoke, whose sign-in link must
// carry the state it handed out).
//
//   test_support::Conversation c({test_support::program_path("orvane-invoke")});
//   c.send(R"({"id":1,"cmd":"begin_login"})");
//   auto line = c.wait_for([](const std::string& l) { return l.starts_with(R"({"id":1,)"); });
//   auto result = c.finish();   // closes its input, waits for the end
//
// Its end is checked (test-support/child_end.hpp): it must exit 0 once its
// input is closed, within a time limit, with no sanitizer report, unless the
// test asks for another end first. A conversation the test never finished is
// finished and checked when it is destroyed.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test-support/child_end.hpp"
#include "test-support/command.hpp"

namespace test_support {

class Conversation {
 public:
  explicit Conversation(const std::vector<std::string>& argv);
  ~Conversation();
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  // Writes one line (a line feed is added).
  void send(const std::string& line);
  // The first line of standard output from now on that `pred` accepts, or
  // nothing when the output ends first (or after a minute, so a broken run
  // fails instead of hanging). Lines read meanwhile are kept in `lines()`.
  template <class Pred>
  std::optional<std::string> wait_for(Pred pred) {
    while (auto line = next_line())
      if (pred(*line)) return line;
    return std::nullopt;
  }
  // Waits until its standard error holds `text` (false after a minute).
  bool wait_for_error_text(std::string_view text);
  // The end the test asks for in place of exit 0.
  void expect_end(const ExpectedEnd& expected);
  // Ends its input and waits for it to exit (killed past `limit`): the whole
  // output and the standard error. Fails the test unless it ended as
  // expected with no sanitizer report.
  CommandResult finish(std::chrono::milliseconds limit = default_end_limit);
  // Kills it now (SIGKILL) and reaps it, as a power cut or a crash would end
  // it; that end is then the expected one, and its output is still checked.
  CommandResult kill();
  const std::vector<std::string>& lines() const;

 private:
  std::optional<std::string> next_line();
  std::optional<std::string> next_line(std::chrono::steady_clock::time_point deadline);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace test_support

#pragma once
// Tests of what another user or a reused process id can do run in a child
// process with namespaces of its own, so that nothing reaches the machine's
// /tmp or its process table.
//
//   auto outcome = test_support::in_isolated_child(test_support::Isolation::private_tmp, [] {
//     return test_support::as_user(61001, [] { return std::string(); });  // empty: every check held
//   });
//   if (outcome.skipped) GTEST_SKIP() << *outcome.skipped;
//   EXPECT_EQ(outcome.failure, "");

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace test_support {

enum class Isolation {
  private_tmp,         // a mount namespace with an empty tmpfs on /tmp
  private_pid_and_tmp  // that, and a pid namespace whose first process runs the body (with its own /proc)
};

struct IsolatedOutcome {
  std::optional<std::string> skipped;  // why the namespaces could not be made here
  std::string failure;                 // the body's text: empty when every check held
};

// Runs `body` in a forked child inside the namespaces, as the caller's user.
// Needs root (or the capability to make the namespaces); otherwise skipped.
IsolatedOutcome in_isolated_child(Isolation isolation, const std::function<std::string()>& body);

// In a forked child running as `uid` (its group too, no supplementary
// groups), `body`'s text; "as_user: ..." when the child could not be made.
std::string as_user(uid_t uid, const std::function<std::string()>& body);

// A forked child that runs `body` as `uid` while the caller goes on; `wait`
// gives its text. The child's pid is `pid`.
class UserChild {
 public:
  UserChild(uid_t uid, std::function<std::string()> body);
  ~UserChild();
  UserChild(const UserChild&) = delete;
  UserChild& operator=(const UserChild&) = delete;
  pid_t pid() const { return pid_; }
  std::string wait();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace test_support

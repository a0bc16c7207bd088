// A burst of commands whose work runs on the blocking pool, far more than the
// pool has threads, sent to one back end at once: every one is answered and
// the back end ends when its input does.
#include <charconv>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test-support/build_paths.hpp"
#include "test-support/command.hpp"
#include "test-support/temp_env.hpp"

namespace {

struct Burst {
  const char* cmd;
  const char* args;
  const char* answer_start;
  const char* or_start = nullptr;  // another answer the command may give in a burst
};

TEST(BlockingBurst, TwoThousandCommandsAtOnceAreAllAnswered) {
  test_support::TempEnv env;
  env.set("ORVANE_CREDENTIAL_STORE", "file");
  // Signed out, with nothing installed: each command still goes through its
  // file and process work before it answers.
  const std::vector<Burst> kinds = {
      {"running_games", R"({"gameIds":[]})", R"({"ok":[])"},
      // One install of a game at a time: those that meet a running one wait for it.
      {"install_updates", R"({"gameId":"g","displayName":"G"})", R"({"err":"Not signed in")",
       R"({"err":"Wait for the install of G to finish, then try again.")"},
      {"set_desktop_shortcuts", R"({"enabled":false})", R"({"ok":{)"},
      {"list_peer_access", "{}", R"({"ok":{)"},
  };
  constexpr std::size_t count = 2000;
  std::string input;
  for (std::size_t id = 0; id < count; ++id) {
    const Burst& k = kinds[id % kinds.size()];
    input += fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", id, k.cmd, k.args) + "\n";
  }
  // Bounded from outside, so a back end that never answers fails the test
  // instead of holding it.
  const auto done =
      test_support::run_command({"timeout", "-s", "KILL", "240", test_support::program_path("orvane-invoke")}, input);
  EXPECT_EQ(done.exit_code, 0) << done.err.substr(0, 2000);

  std::map<std::size_t, std::string> answers;
  std::size_t at = 0;
  while (at < done.out.size()) {
    std::size_t end = done.out.find('\n', at);
    if (end == std::string::npos) end = done.out.size();
    const std::string line = done.out.substr(at, end - at);
    at = end + 1;
    constexpr std::string_view head = R"({"id":)";
    if (!line.starts_with(head)) continue;  // an event
    std::size_t id = 0;
    const char* digits = line.data() + head.size();
    const auto [past, ec] = std::from_chars(digits, line.data() + line.size(), id);
    ASSERT_TRUE(ec == std::errc() && *past == ',') << line;
    const std::string prefix = fmt::format(R"({{"id":{},)", id);
    EXPECT_TRUE(answers.emplace(id, "{" + line.substr(prefix.size())).second) << "answered twice: " << line;
  }
  EXPECT_EQ(answers.size(), count);
  for (const auto& [id, answer] : answers) {
    const Burst& k = kinds[id % kinds.size()];
    EXPECT_TRUE(answer.starts_with(k.answer_start) || (k.or_start && answer.starts_with(k.or_start)))
        << k.cmd << ": " << answer.substr(0, 300);
  }
}

}  // namespace

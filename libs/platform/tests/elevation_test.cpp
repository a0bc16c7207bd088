/*
 * Checks how a program is started with raised rights and how an account is given write access to a
 * folder. The command tests inject a runner that records each argument list and returns a prepared
 * outcome, so no prompt ever appears; one test runs the real runner on short commands. The grant
 * tests change real directories and read the result back through getfacl, with a callback that can
 * approve or refuse the resolved path.
 */
#include "platform/elevation.hpp"

#include <gtest/gtest.h>

#include "test-support/command.hpp"
#include "test-support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using platform::ElevatedOutcome;

// Builds an Elevation around a recording runner. The runner copies the outcome but holds only the
// pointer to the list, so the vector behind it must outlive the returned object.
platform::Elevation with(bool root, std::optional<fs::path> pkexec, ElevatedOutcome answer,
                         std::vector<std::vector<std::string>>* seen) {
  auto runner = [=](const std::vector<std::string>& argv) {
    seen->push_back(argv);
    return answer;
  };
  return platform::Elevation(platform::Elevation::Options{runner, root, std::move(pkexec)});
}

TEST(Elevation, UsesPkexecOnlyWhenPresentAndNeeded) {
  std::vector<std::vector<std::string>> seen;
  const ElevatedOutcome ok{ElevatedOutcome::Kind::Exited, 0, {}};
  with(false, "/usr/bin/pkexec", ok, &seen).run_elevated("/opt/worker", {"--orvane-elevated-grant", "/x y", "1000"});
  with(true, "/usr/bin/pkexec", ok, &seen).run_elevated("/opt/worker", {"a"});
  with(false, std::nullopt, ok, &seen).run_elevated("/opt/worker", {"a"});
  ASSERT_EQ(seen.size(), 3u);
  // The prompt program goes in front and each argument stays its own element: "/x y" keeps its
  // space without any quoting.
  EXPECT_EQ(seen[0],
            (std::vector<std::string>{"/usr/bin/pkexec", "/opt/worker", "--orvane-elevated-grant", "/x y", "1000"}));
  EXPECT_EQ(seen[1], (std::vector<std::string>{"/opt/worker", "a"}));
  EXPECT_EQ(seen[2], (std::vector<std::string>{"/opt/worker", "a"}));
}

TEST(Elevation, DismissedOrRefusedPromptIsCancelled) {
  std::vector<std::vector<std::string>> seen;
  // pkexec itself exits with 126 when the dialog is dismissed and 127 when authorization is not
  // obtained, so under a prompt these codes do not belong to the program.
  for (std::uint32_t code : {126u, 127u}) {
    auto prompted = with(false, "/usr/bin/pkexec", {ElevatedOutcome::Kind::Exited, code, {}}, &seen);
    EXPECT_EQ(prompted.run_elevated("/opt/w", {}).kind, ElevatedOutcome::Kind::Cancelled);
    // Without a prompt the same code is just the program's own.
    auto direct = with(true, std::nullopt, {ElevatedOutcome::Kind::Exited, code, {}}, &seen);
    auto r = direct.run_elevated("/opt/w", {});
    EXPECT_EQ(r.kind, ElevatedOutcome::Kind::Exited);
    EXPECT_EQ(r.exit_code, code);
  }
}

TEST(Elevation, UnknownProgramFailsBeforeAnyPrompt) {
  std::vector<std::vector<std::string>> seen;
  // The prepared 127 would be read as Cancelled if the runner were reached. Getting Failed and an
  // empty list shows that the program is looked up first.
  auto e = with(false, "/usr/bin/pkexec", {ElevatedOutcome::Kind::Exited, 127, {}}, &seen);
  auto r = e.run_elevated("orvane-no-such-program", {});
  EXPECT_EQ(r.kind, ElevatedOutcome::Kind::Failed);
  EXPECT_EQ(r.message, "could not start orvane-no-such-program: No such file or directory");
  EXPECT_TRUE(seen.empty());
}

TEST(Elevation, RealRunnerReportsExitCodesAndStartFailures) {
  auto r = platform::run_and_wait({"sh", "-c", "exit 7"});
  EXPECT_EQ(r.kind, ElevatedOutcome::Kind::Exited);
  EXPECT_EQ(r.exit_code, 7u);
  // A failed start is its own kind of outcome; it is not folded into an exit code such as the 127
  // a shell would give.
  auto missing = platform::run_and_wait({"/nonexistent/worker"});
  EXPECT_EQ(missing.kind, ElevatedOutcome::Kind::Failed);
  EXPECT_EQ(missing.message, "could not start /nonexistent/worker: No such file or directory");
}

// Numeric output (-n) keeps uid 4242 as digits even if an account has that number, and -p keeps
// the leading slash of absolute paths.
std::string acl_of(const fs::path& p) { return test_support::run_command({"getfacl", "-p", "-n", p.string()}).out; }

TEST(Elevation, GrantAddsAnInheritedAclEntryAfterCheckingTheRealPath) {
  test_support::TempDir dir;
  // Neither folder exists yet. The grant has to create them, or canonical() below would throw.
  const fs::path target = dir / "Orvane Launcher" / "games";
  std::vector<fs::path> checked;
  auto r = platform::grant_write_access(target, 4242, [&](const fs::path& p) -> std::expected<void, std::string> {
    checked.push_back(p);
    return {};
  });
  // Only a file system without ACL support leads to a skip; any other failure goes on to the
  // assertion.
  if (!r && r.error().cause.find("Operation not supported") != std::string::npos) {
    GTEST_SKIP() << "no POSIX ACLs on this file system";
  }
  ASSERT_TRUE(r) << r.error().full();
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_EQ(checked[0], fs::canonical(target));
  const auto acl = acl_of(target);
  // The leading newline ties the match to the start of a line. Without it, "user:4242:rwx" would
  // also be found inside the "default:user:4242:rwx" entry.
  EXPECT_NE(acl.find("\nuser:4242:rwx"), std::string::npos) << acl;
  // The default entry is the one that files and folders created later inherit.
  EXPECT_NE(acl.find("\ndefault:user:4242:rwx"), std::string::npos) << acl;

  // Granting again leaves one entry.
  ASSERT_TRUE(platform::grant_write_access(target, 4242, nullptr));
  const auto again = acl_of(target);
  // Equal first and last match positions mean the entry was not added a second time.
  EXPECT_EQ(again.find("\nuser:4242:rwx"), again.rfind("\nuser:4242:rwx"));
}

TEST(Elevation, GrantRefusesALinkAndWhatTheCheckRefuses) {
  test_support::TempDir dir;
  fs::create_directories(dir / "real" / "inside");
  fs::create_directory_symlink(dir / "real", dir / "link");

  auto link = platform::grant_write_access(dir / "link", 4242, nullptr);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().message,
            "refusing to grant write access to " + (dir / "link").string() +
                ": it is a link, so the grant would land on whatever it points at rather than on the "
                "directory that was checked");
  EXPECT_EQ(acl_of(dir / "real").find("4242"), std::string::npos);

  // A link higher up is followed, but the check sees where it led.
  fs::path seen;
  // Here the last component is a real directory and only its parent is a link, so the refusal
  // above does not apply.
  auto refused = platform::grant_write_access(dir / "link" / "inside", 4242,
                                              [&](const fs::path& p) -> std::expected<void, std::string> {
                                                seen = p;
                                                return std::unexpected(std::string("refused: protected"));
                                              });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "refused: protected");
  EXPECT_EQ(seen, fs::canonical(dir / "real" / "inside"));
  // The check has to come before the change: after a refusal the directory carries no entry for
  // the account.
  EXPECT_EQ(acl_of(dir / "real" / "inside").find("4242"), std::string::npos);
}

TEST(Elevation, AccountIsANumericUid) {
  EXPECT_EQ(platform::parse_account("1000").value(), 1000u);
  EXPECT_EQ(platform::parse_account("0").value(), 0u);
  // The last value is 2^32 - 1, which as a uid_t is -1, the value chown takes as "leave
  // unchanged", so it cannot name an account. The others fail on characters that are not digits,
  // or on having none.
  for (const char* bad : {"", "S-1-5-21", "12a", "-1", "4294967295"}) {
    auto r = platform::parse_account(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), std::string(bad) + " is not a SID this system can parse");
  }
}

}  // namespace

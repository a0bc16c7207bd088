// A peer's identity read from a real process, and the admission policy and
// always-allowed rule over identities built here.
#include "orvane-ipc/identity.hpp"

#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "logging/capture.hpp"
#include "orvane-ipc/channel.hpp"
#include "orvane-ipc/policy.hpp"
#include "platform/process.hpp"
#include "records/records.hpp"
#include "test-support/build_paths.hpp"

namespace {

namespace identity = orvane_ipc::identity;
namespace policy = orvane_ipc::policy;
using orvane_launcher_core::settings::AllowedProject;

constexpr std::string_view not_signed = R"({"state":"unsigned","reason":"the file is not signed"})";

TEST(PeerIdentity, OfARealPeerProcess) {
  // The peer waits on its standard input; closing our end lets it go. Its
  // first line says it runs (its command line is in place by then).
  auto input = orvane_ipc::channel::create_pipe();
  // In both pairs, first is the read end and second the write end. The child gets the read end of
  // input and the write end of output.
  auto output = orvane_ipc::channel::create_pipe();
  ASSERT_TRUE(input && output);
  platform::SpawnOptions options;
  options.program = test_support::program_path("orvane-ipc-peer");
  // The flag appears twice, in different case and with different values, so the checks below can
  // tell which one is used.
  options.args = {"--control", "--print-fds", "-PROJECTPATH", "/p", "-projectPath", "/later"};
  options.stdin_fd = input->first.get();
  options.stdout_fd = output->second.get();
  auto child = platform::spawn(options);
  ASSERT_TRUE(child) << child.error().message();
  // The child has its own copies by now. If this process kept the write end of output open, the
  // read below would wait forever should the child die without writing, because end of file would
  // never come.
  input->first.reset();
  output->second.reset();
  char first = 0;
  ASSERT_EQ(::read(output->first.get(), &first, 1), 1);

  // The identity has to be read while the child is held at its input; after it exits there is
  // nothing left to read, as the end of this test shows.
  auto peer = identity::PeerIdentity::of_process(static_cast<std::uint32_t>(child->pid));
  ASSERT_TRUE(peer) << peer.error();
  EXPECT_EQ(peer->pid, static_cast<std::uint32_t>(child->pid));
  // Both start times must use the same unit and origin, because pid and start time together name
  // one process.
  EXPECT_EQ(peer->started_at, child->start_time);
  EXPECT_EQ(peer->image_path, test_support::program_path("orvane-ipc-peer"));
  EXPECT_EQ(peer->image_name, "orvane-ipc-peer");
  EXPECT_EQ(peer->command_line, test_support::program_path("orvane-ipc-peer") +
                                    " --control --print-fds -PROJECTPATH /p -projectPath /later");
  EXPECT_EQ(peer->project_path_from_command_line, "/p");  // the first one decides
  EXPECT_TRUE(peer->same_user);
  EXPECT_TRUE(peer->same_logon_session);
  EXPECT_EQ(peer->signature, identity::Signature(identity::SignatureUnsigned{"the file is not signed"}));
  EXPECT_TRUE(identity::still_running(peer->pid, peer->started_at));
  EXPECT_FALSE(identity::still_running(peer->pid, peer->started_at + 1));  // a reused pid

  // The pair is the parent's pid and the image name. This test started the child, so the parent is
  // the test process itself.
  auto entry = identity::process_entry(peer->pid);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->first, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(entry->second, "orvane-ipc-peer");

  input->second.reset();
  // The wait has to come first: until the child has gone, the checks below could still find it
  // running.
  ASSERT_TRUE(platform::wait_for_exit(child->pid));
  EXPECT_FALSE(identity::still_running(peer->pid, peer->started_at));
  EXPECT_FALSE(identity::is_running(peer->pid, peer->started_at));
  auto gone = identity::PeerIdentity::of_process(peer->pid);
  ASSERT_FALSE(gone);
  // Only the beginning is compared; the wording after the colon is left open.
  EXPECT_TRUE(gone.error().starts_with("could not open process " + std::to_string(peer->pid) + ": ")) << gone.error();
}

TEST(PeerIdentity, JsonForm) {
  identity::PeerIdentity peer;
  peer.pid = 42;
  // The largest 64-bit value has to come out as a string. A reader that keeps JSON numbers as
  // doubles is exact only up to 2^53 and would change the start time.
  peer.started_at = 18446744073709551615u;
  peer.signature = identity::SignatureUnsigned{"the file is not signed"};
  // Fields left unset are written as null, not left out, and the two flags default to false, so a
  // record nobody filled in claims nothing about its user or session.
  EXPECT_EQ(records::to_text(peer).value(),
            std::string(R"({"pid":42,"startedAt":"18446744073709551615","imagePath":null,"imageName":null,)") +
                R"("signature":)" + std::string(not_signed) +
                R"(,"commandLine":null,"projectPathFromCommandLine":null,"sameLogonSession":false,"sameUser":false})");
}

TEST(PeerIdentity, ProjectPathArgument) {
  using Args = std::vector<std::string>;
  // The flag is matched whole and without regard to case, and the next argument is its value. The
  // first flag decides even if its value is empty: the fourth row gives nothing although "/q"
  // follows later. The forms with an equals sign or two dashes are not the flag, and a flag with
  // nothing behind it gives no path.
  const std::pair<Args, std::optional<std::string>> cases[] = {
      {{"x", "-projectPath", "/p"}, "/p"},
      {{"-PROJECTPATH", "C:\\Users\\a b\\P"}, "C:\\Users\\a b\\P"},
      {{"-projectPath"}, std::nullopt},
      {{"-projectPath", "", "-projectPath", "/q"}, std::nullopt},
      {{"-projectPath=/p"}, std::nullopt},
      {{"--projectPath", "/p"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [args, want] : cases) EXPECT_EQ(identity::project_path_argument(args), want);
}

TEST(PeerIdentity, NoVerifierHereSoNothingIsSigned) {
  auto file = identity::verify_file_signer(test_support::program_path("orvane-ipc-peer"));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().reason(), "the file is not signed");
  auto own = identity::signer_of(static_cast<std::uint32_t>(::getpid()));
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().reason(), "the file is not signed");
  // The reasons a verifier would give keep their texts.
  using K = identity::SignerFailure::Kind;
  // The status is printed as a signed decimal number, so a negative code keeps its minus sign.
  EXPECT_EQ((identity::SignerFailure{K::Status, -2146762484, {}}.reason()),
            "signature verification failed (status -2146762484)");
  // In this build the user id text is the effective uid in decimal.
  EXPECT_EQ(identity::process_user_sid(static_cast<std::uint32_t>(::getpid())), std::to_string(::geteuid()));
}

// ---- Admission ---------------------------------------------------------------

identity::PeerIdentity admissible() {
  // This peer passes every admission check except the signature, which developer mode has to let
  // through. The tests copy it and change one thing at a time.
  identity::PeerIdentity p;
  // Any pid other than our own will do, since a peer with our own pid is refused first. Adding 1
  // needs no such process to exist, because the policy is handed a filled record.
  p.pid = static_cast<std::uint32_t>(::getpid()) + 1;
  p.started_at = 7;
  p.image_path = "/opt/tool/tool";
  p.same_user = true;
  p.same_logon_session = true;
  p.signature = identity::SignatureUnsigned{"the file is not signed"};
  return p;
}

// Peers that break two rules show which rule is tested first. The peer of another user is also
// unsigned with developer mode off, yet it is refused for the user.
TEST(AdmissionPolicy, RefusesInOrder) {
  const std::string unsigned_text =
      "the connecting program is not signed by a verified publisher (the file is not signed); the launcher only "
      "prompts for signed programs unless developer mode is on";
  // Our own process is refused even with a verified signature and developer mode on.
  auto own = admissible();
  own.pid = static_cast<std::uint32_t>(::getpid());
  own.signature = identity::SignatureVerified{"Orvane"};
  auto other_user = admissible();
  other_user.same_user = false;
  auto other_session = admissible();
  other_session.same_logon_session = false;

  struct Case {
    const char* what;
    identity::PeerIdentity peer;
    bool dev_mode;
    std::optional<std::string> refusal;
  };
  // The row for another session runs with developer mode on, which shows that the mode lifts the
  // signature rule and not the session rule.
  const Case cases[] = {
      {"own process", own, true, "the launcher will not serve itself"},
      {"another user, unsigned too", other_user, false, "the process is not running as the same user as the launcher"},
      {"another session", other_session, true, "the process is in a different logon session from the launcher"},
      {"unsigned", admissible(), false, unsigned_text},
  };
  for (const auto& c : cases) {
    // A fresh capture for each row, so the empty check below speaks of this call alone.
    logging::LogCapture logs;
    auto admitted = policy::admit(c.peer, c.dev_mode);
    ASSERT_FALSE(admitted) << c.what;
    // All four refusals share code 1007; only the text tells them apart.
    EXPECT_EQ(admitted.error(), (policy::Refusal{1007, *c.refusal})) << c.what;
    EXPECT_TRUE(logs.events().empty()) << c.what;
  }
  // The same texts refuse such peers on the session channel.
  EXPECT_EQ(policy::account_mismatch(other_user), "the process is not running as the same user as the launcher");
  EXPECT_EQ(policy::account_mismatch(other_session), "the process is in a different logon session from the launcher");
  // This peer is unsigned and still passes, because this check looks at user and session and not
  // at the signature.
  EXPECT_EQ(policy::account_mismatch(admissible()), std::nullopt);
}

TEST(AdmissionPolicy, DeveloperModeConsidersUnsignedPeers) {
  logging::LogCapture logs;
  EXPECT_TRUE(policy::admit(admissible(), true));
  auto warned = logs.find("developer mode: considering an unsigned peer");
  // The count must be right before warned[0] is read.
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, logging::Level::warn);
  EXPECT_EQ(warned[0].field("pid"), std::to_string(admissible().pid));
  EXPECT_EQ(warned[0].field("image"), "/opt/tool/tool");
  EXPECT_EQ(warned[0].field("reason"), "the file is not signed");

  // Verified and unchecked signatures pass without a word.
  auto verified = admissible();
  verified.signature = identity::SignatureVerified{"Anyone"};
  auto unchecked = admissible();
  // An unchecked signature is admitted here with developer mode off, yet the rule for
  // always-allowed projects below does not accept it.
  unchecked.signature = identity::SignatureUnchecked{"not looked at"};
  EXPECT_TRUE(policy::admit(verified, false));
  EXPECT_TRUE(policy::admit(unchecked, false));
  // The one event is the warning from the first call; the two later calls added none.
  EXPECT_EQ(logs.events().size(), 1u);
}

// ---- Always-allowed projects -------------------------------------------------

TEST(AllowedProjects, MatchingRule) {
  runtime::ManualClock clock;
  const std::int64_t now = policy::unix_now(clock);
  // The expected results hang on exact seconds, so the starting time of the manual clock is pinned
  // down first.
  ASSERT_EQ(now, 1'700'000'000);
  auto peer = admissible();
  peer.signature = identity::SignatureVerified{"Orvane Tools"};
  peer.project_path_from_command_line = "/p/Game";
  AllowedProject entry;
  // The trailing slash is deliberate: the peer's path has none, and the first row expects the two
  // to match.
  entry.project_path = "/p/Game/";
  entry.signer = "Orvane Tools";
  entry.added_at = now - 10;

  // Takes the base by value and returns the changed copy, so one row's change cannot leak into the
  // next.
  auto with = [](auto base, auto change) {
    change(base);
    return base;
  };
  struct Case {
    const char* what;
    identity::PeerIdentity peer;
    AllowedProject entry;
    bool matches;
  };
  // Without an expiry an entry lasts 30 days, or 30 × 86,400 = 2,592,000 seconds: an age of
  // exactly that no longer matches, while 2,591,999 still does. A stated expiry replaces this
  // limit, and the entry is already over in the second it names. The signer must match to the
  // letter, and the peer must be verified and carry the project path on its command line.
  const Case cases[] = {
      {"same project, trailing slash", peer, entry, true},
      {"signer differs in case", peer, with(entry, [](auto& e) { e.signer = "orvane tools"; }), false},
      {"added exactly 30 days ago", peer, with(entry, [&](auto& e) { e.added_at = now - 2'592'000; }), false},
      {"added a second less than 30 days ago", peer, with(entry, [&](auto& e) { e.added_at = now - 2'591'999; }), true},
      {"expired at this second", peer, with(entry, [&](auto& e) { e.expires_at = now; }), false},
      {"expiry later than 30 days", peer,
       with(entry,
            [&](auto& e) {
              // About 104 days old, far past the default 30 days, so only the expiry one second
              // ahead can make this row match.
              e.added_at = now - 9'000'000;
              e.expires_at = now + 1;
            }),
       true},
      {"project only claimed", with(peer, [](auto& p) { p.project_path_from_command_line.reset(); }), entry, false},
      {"unsigned peer",
       with(peer, [](auto& p) { p.signature = identity::SignatureUnsigned{"the file is not signed"}; }), entry, false},
      {"unchecked peer", with(peer, [](auto& p) { p.signature = identity::SignatureUnchecked{"x"}; }), entry, false},
      {"another project", with(peer, [](auto& p) { p.project_path_from_command_line = "/p/game"; }), entry, false},
  };
  for (const auto& c : cases) EXPECT_EQ(policy::allowed_project_matches(c.peer, c.entry, clock), c.matches) << c.what;
}

TEST(AllowedProjects, PathComparison) {
  // Doubled slashes, dots and a step into x and back out all fold away, so "/p/./Game/x/.." equals
  // "/p/Game". Letter case counts, and a backslash is an ordinary character here, not a separator.
  const std::tuple<std::string_view, std::string_view, bool> cases[] = {
      {"/p/Game/", "/p/Game", true},       {"/p/Game", "/p/game", false},       {"/p//Game", "/p/Game", true},
      {"/p/./Game/x/..", "/p/Game", true}, {"C:\\P\\Game", "C:/P/Game", false},
  };
  for (const auto& [a, b, same] : cases) EXPECT_EQ(policy::same_project_path(a, b), same) << a << " " << b;
  EXPECT_EQ(policy::normalize_separators("/p/Game///"), "/p/Game");
}

}  // namespace

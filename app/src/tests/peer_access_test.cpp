// Access requests of local programs: the prompt, the user's answers through
// the page commands, cool-downs, withdrawals on the injected clock, the
// always-allowed list in the real settings file, and grants across sign-ins.
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app-test-support/eventually.hpp"
#include "app-test-support/invoke_ask.hpp"
#include "auth/account.hpp"
#include "auth/login.hpp"
#include "boundary/ipc_records.hpp"
#include "boundary/session_records.hpp"
#include "ipc/access.hpp"
#include "ipc/tests/ipc_wire.hpp"
#include "orvane-ipc/policy.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "peer_access_fixture.hpp"
#include "records/records.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/files.hpp"

namespace {

namespace fs = std::filesystem;
namespace settings = orvane_launcher_core::settings;
using namespace std::chrono_literals;
using orvane::ipc::Refusal;
using peer_test::Peer;
using peer_test::start_peer;
using Outcome = std::expected<void, Refusal>;

using app_test::eventually;

// Refusals are compared whole, so a test that uses this checks the code 1006 as well as the exact
// message.
Refusal refused(std::string message) { return Refusal{1006, std::move(message)}; }

// A waiting call gets this text both when its prompt expires and when its program exits; the two
// cases are told apart by the reason in the withdrawal event.
constexpr std::string_view not_answered = "the request was not answered in the launcher";

// Time stands still here until a test advances the clock, so a prompt expires or a cool-down ends
// at a chosen moment.
struct PeerAccess : peer_test::PeerAccessFixture {
  runtime::ManualClock clock;
  std::shared_ptr<ipc_test::Wire> wire = std::make_shared<ipc_test::Wire>();
  // Guards keep_above: the observer can be called from the threads that ask() starts while the
  // test body reads the list.
  std::mutex shell_mutex;
  std::vector<std::string> keep_above;

  PeerAccess() {
    // inputs() dereferences state->clock at each call, so from here on the access state is handed
    // the manual clock.
    state->clock = &clock;
    shell::HeadlessShell::Observer observer;
    observer.recorded = [this](std::string_view what, const std::string& detail) {
      std::lock_guard lock(shell_mutex);
      if (what == "keep_above") keep_above.push_back(detail);
    };
    app->set_observer(std::move(observer));
  }
  // A connection of the program, as the session channel attaches it.
  orvane::ipc::Client connect(const Peer& p, const std::string& name) {
    // p.shared() copies the identity, so a test that alters p.identity must do so before
    // connecting. The name is the key under which wire->of() later returns what this connection
    // was sent.
    return state->part<orvane::ipc::IpcParts>().sessions->attach("orvane-ipc-peer", p.shared(), {}, wire->sink(name));
  }
  // The program's call, on a thread of its own as its reader thread makes it.
  std::future<Outcome> ask(orvane::ipc::Client client, const Peer& p, boundary::RequestAccessParams params = {}) {
    // The identity is copied into the thread, so the test may end or change the peer while the
    // call waits. The future of std::async blocks in its destructor until the call returns, so a
    // test has to answer, expire or end every prompt it raises, or it hangs on leaving.
    return std::async(std::launch::async, [this, client, identity = p.identity, params] {
      return access().request_access(state->events(), inputs(), client, identity, params);
    });
  }
  // The decision goes into the JSON unescaped, so pass plain words here. Doubled braces are fmt's
  // escape: respond(0, "once") sends {"requestId":0,"decision":"once"}.
  shell::CommandReply respond(std::uint64_t id, std::string_view decision) {
    return command("respond_peer_access", fmt::format(R"({{"requestId":{},"decision":"{}"}})", id, decision));
  }
  std::string view() {
    // Listing also drops the grants of programs that have exited, so calling this can change the
    // state under test. The check is an EXPECT because ASSERT macros cannot be used in a function
    // that returns a value.
    auto reply = command("list_peer_access");
    EXPECT_TRUE(reply.ok) << reply.json;
    return reply.json;
  }
};

// Request ids count prompts from 0 in the order they are raised: a is 0, b is 1, c is 2 and d is
// 3. The calls are started one by one so that this order is fixed; the answers further down rely
// on it.
TEST_F(PeerAccess, OnePromptPerProcessFourAtATimeAndCoolDownsThatGrow) {
  Peer a = start_peer(), b = start_peer(), c = start_peer(), d = start_peer(), e = start_peer();
  auto a1 = connect(a, "a1"), a2 = connect(a, "a2");
  boundary::RequestAccessParams params;
  params.purpose = std::string(150, 'x');
  for (int i = 0; i < 60; ++i) *params.purpose += "\xc3\xa9";  // 210 characters
  params.client = boundary::ClientInfo{"Forest Tools", "2.1"};
  params.project = boundary::ProjectInfo{"/claimed/Forest", "Forest"};
  // Each call is waiting (its one-second alarm set) before the next one asks.
  auto first = ask(a1, a, params);
  // The argument is the number of calls asleep on the clock. It rises by one with each call left
  // waiting, joined calls included, so it runs ahead of the number of prompts.
  clock.wait_for_sleepers(1);
  auto second = ask(a2, a);
  clock.wait_for_sleepers(2);
  ASSERT_EQ(events(boundary::peer_access_request_event.name).size(), 1u) << "two calls of one process, one prompt";

  // Both identities are changed before connect() and ask() copy them: b has no file name to show,
  // and c has one with direction overrides and a zero-width space.
  b.identity.image_name.reset();
  c.identity.image_name = "\u202ErotidE ytinU\u202C\u200B";
  auto bf = ask(connect(b, "b"), b);
  clock.wait_for_sleepers(3);
  auto cf = ask(connect(c, "c"), c);
  clock.wait_for_sleepers(4);
  auto df = ask(connect(d, "d"), d);
  clock.wait_for_sleepers(5);
  // The fifth program is turned away at once, so get() returns although the clock has not moved.
  // It raises no prompt and uses up no request id.
  EXPECT_EQ(ask(connect(e, "e"), e).get(),
            std::unexpected(refused("too many programs are waiting for approval in the launcher")));
  EXPECT_EQ(logs.find("refusing an access request: too many prompts already waiting")[0].field("pending"), "4");

  // The prompt: its view, the desktop notice and the window raised.
  const auto prompts = events(boundary::peer_access_request_event.name);
  ASSERT_EQ(prompts.size(), 4u);
  // The purpose is cut to 200 characters, not bytes: 150 single-byte letters and 50 of the 60
  // two-byte ones, 250 bytes in all. A cut at 200 bytes would have left 25 of them.
  std::string purpose = std::string(150, 'x');
  for (int i = 0; i < 50; ++i) purpose += "\xc3\xa9";
  // The details are those of the first call; the second call joined with empty parameters and did
  // not replace them. What the program claims about its project stays in fields of its own, apart
  // from the identity built by the test.
  EXPECT_EQ(prompts[0], fmt::format(R"({{"requestId":0,"identity":{},"purpose":"{}","clientName":"Forest Tools",)"
                                    R"("clientVersion":"2.1","projectPathClaimed":"/claimed/Forest",)"
                                    R"("projectNameClaimed":"Forest","canAlwaysAllow":true,"receivedAt":1700000000}})",
                                    records::to_text(a.identity).value(), purpose));
  EXPECT_NE(prompts[1].find(R"("requestId":1,)"), std::string::npos) << prompts[1];
  const auto notices = app->notifications();
  ASSERT_EQ(notices.size(), 4u);
  EXPECT_EQ(notices[0].first, "A program wants to use your Orvane session");
  // The notice names the program by its file, never by the name it claims,
  // with characters that would reorder or hide the name shown as escapes.
  EXPECT_EQ(notices[0].second, "orvane-ipc-peer is asking for access. Open the launcher to allow or refuse it.");
  EXPECT_EQ(notices[2].second,
            "[U+202E]rotidE ytinU[U+202C][U+200B] is asking for access. Open the launcher to allow or refuse it.");
  // With no file name known, the notice falls back to the process id.
  EXPECT_EQ(notices[1].second,
            fmt::format("process {} is asking for access. Open the launcher to allow or refuse it.", b.identity.pid));
  {
    std::lock_guard lock(shell_mutex);
    // Each of the four prompts puts the window above the others and then lets it go again, which
    // makes two records a prompt and eight in all.
    ASSERT_EQ(keep_above.size(), 8u);
    EXPECT_EQ(keep_above[0], R"({"above":true,"window":"main"})");
    EXPECT_EQ(keep_above[1], R"({"above":false,"window":"main"})");
  }
  EXPECT_NE(view().find(R"("pending":[{"requestId":0,)"), std::string::npos);

  // One answer for both calls; every connection of the process is granted.
  ASSERT_TRUE(respond(0, "once").ok);
  EXPECT_EQ(first.get(), Outcome{});
  EXPECT_EQ(second.get(), Outcome{});
  EXPECT_TRUE(a1->granted() && a2->granted());
  // The withdrawal belongs to the prompt and not to the calls, so two released calls still give
  // one event.
  EXPECT_EQ(events(boundary::peer_access_withdrawn_event.name),
            std::vector<std::string>{R"({"requestId":0,"reason":"decided"})"});
  EXPECT_EQ(events(boundary::peers_changed_event.name).size(), 1u);
  // The first answer used up the request, so a late second answer gets an error and cannot turn
  // the grant into a refusal.
  EXPECT_EQ(respond(0, "deny").json, R"("That request is no longer waiting")");

  // A refusal cools the program down: 30 s, then 60 s after the next one.
  ASSERT_TRUE(respond(1, "deny").ok);
  EXPECT_EQ(bf.get(), std::unexpected(refused("access was declined in the launcher")));
  auto b_client = connect(b, "b2");
  // During a cool-down the call returns at once without a prompt, and the message carries the time
  // left.
  EXPECT_EQ(ask(b_client, b).get(), std::unexpected(refused("access was declined in the launcher; ask again in 30s")));
  // 29.5 s of the 30 have passed; the half second left is rounded up, so the program is told 1s
  // and not 0s.
  clock.advance(29s + 500ms);
  EXPECT_EQ(ask(b_client, b).get(), std::unexpected(refused("access was declined in the launcher; ask again in 1s")));
  // Exactly 30 s have now passed, and the cool-down is over at that moment, not after it.
  clock.advance(500ms);
  auto again = ask(b_client, b);
  // Waits for the event instead of counting sleepers, because the calls of c and d are still
  // asleep on the same clock and wake as it advances.
  ASSERT_TRUE(eventually([&] { return events(boundary::peer_access_request_event.name).size() == 5; }));
  // Id 4 follows d's 3 directly, since the refused fifth program and the calls made during the
  // cool-down took none.
  EXPECT_NE(events(boundary::peer_access_request_event.name)[4].find(R"("requestId":4,)"), std::string::npos);
  ASSERT_TRUE(respond(4, "deny").ok);
  EXPECT_EQ(again.get(), std::unexpected(refused("access was declined in the launcher")));
  // The second refusal doubles the wait from 30 s to 60 s, counted from that refusal.
  EXPECT_EQ(ask(b_client, b).get(), std::unexpected(refused("access was declined in the launcher; ask again in 60s")));
  EXPECT_FALSE(b_client->granted());

  ASSERT_TRUE(respond(2, "deny").ok);
  ASSERT_TRUE(respond(3, "once").ok);
  EXPECT_FALSE(cf.get());
  EXPECT_TRUE(df.get());
  const auto decided = logs.find("access request decided by the user");
  // Five answers took effect: once for a, deny for b twice, deny for c and once for d. The late
  // answer to request 0 is not logged as a decision.
  ASSERT_EQ(decided.size(), 5u);
  EXPECT_EQ(decided[0].field("decision"), "once");
  EXPECT_EQ(decided[0].field("pid"), std::to_string(a.identity.pid));
}

// The user's answer grants the connections that asked, not every client
// that claims the same process: another connection of it asks again. A
// standing grant lets in another connection of the same verified signer.
TEST_F(PeerAccess, AnAnswerGrantsTheConnectionsThatAsked) {
  Peer a = start_peer();
  // Both connections exist before the prompt, but quiet does not ask, so the answer must pass it
  // by even though its process is the same.
  auto asker = connect(a, "asker"), quiet = connect(a, "quiet");
  auto asked = ask(asker, a);
  clock.wait_for_sleepers(1);
  ASSERT_TRUE(respond(0, "once").ok);
  EXPECT_EQ(asked.get(), Outcome{});
  EXPECT_TRUE(asker->granted());
  EXPECT_FALSE(quiet->granted());
  // The same identity is passed in both checks and just the connection id differs, which shows
  // that a grant given once is tied to the connection.
  EXPECT_TRUE(access().standing_grant(inputs(), asker->id(), a.identity)) << "the connection that asked";
  EXPECT_FALSE(access().standing_grant(inputs(), quiet->id(), a.identity));
  auto again = ask(quiet, a);
  ASSERT_TRUE(eventually([&] { return events(boundary::peer_access_request_event.name).size() == 2; }))
      << "the other connection is prompted";
  ASSERT_TRUE(respond(1, "always").ok);
  EXPECT_EQ(again.get(), Outcome{});
  EXPECT_TRUE(quiet->granted());

  auto third = connect(a, "third");
  EXPECT_TRUE(access().standing_grant(inputs(), third->id(), a.identity)) << "standing, same signer";
  // Moving the peer keeps the same running process, pid and start time; with the signer as the one
  // difference, the refusal below can have no other cause.
  peer_test::Peer resigned = std::move(a);
  resigned.identity.signature = orvane_ipc::identity::SignatureVerified{"Someone Else"};
  EXPECT_FALSE(access().standing_grant(inputs(), 998, resigned.identity)) << "standing, another signer";
}

TEST_F(PeerAccess, AlwaysNeedsAVerifiedProject) {
  // With dev_mode on, the unsigned program does get a prompt, but without the offer to always
  // allow it.
  state->settings.lock_blocking()->dev_mode = true;
  // The project path is the same as in the tests where always is offered; a path from the command
  // line does not count as verified when the signature is not.
  Peer p = start_peer("/work/projects/Forest", orvane_ipc::identity::SignatureUnsigned{"the file is not signed"});
  auto call = ask(connect(p, "p"), p);
  clock.wait_for_sleepers(1);
  EXPECT_NE(events(boundary::peer_access_request_event.name)[0].find(R"("canAlwaysAllow":false)"), std::string::npos);
  // A refused answer must leave the prompt as it was: still listed, no withdrawal sent, and open
  // to another decision. The deny below uses the same request id.
  EXPECT_EQ(respond(0, "always").json,
            R"("This program's project could not be verified, so it cannot be always allowed")");
  EXPECT_NE(view().find(R"("pending":[{"requestId":0,)"), std::string::npos) << "still waiting";
  EXPECT_TRUE(events(boundary::peer_access_withdrawn_event.name).empty());
  ASSERT_TRUE(respond(0, "deny").ok);
  EXPECT_FALSE(call.get());
}

TEST_F(PeerAccess, ACallEndsWhenItsProgramExitsOrNobodyAnswers) {
  Peer gone = start_peer();
  auto call = ask(connect(gone, "gone"), gone);
  clock.wait_for_sleepers(1);
  gone.end();
  // The waiting call looks at its process when its one-second alarm rings, so one second is enough
  // for it to notice the exit.
  clock.advance(1s);
  EXPECT_EQ(call.get(), std::unexpected(refused(std::string(not_answered))));
  EXPECT_EQ(events(boundary::peer_access_withdrawn_event.name),
            std::vector<std::string>{R"({"requestId":0,"reason":"exited"})"});
  EXPECT_EQ(logs.find("access request withdrawn")[0].field("reason"), "exited");

  Peer idle = start_peer();
  auto waiting = ask(connect(idle, "idle"), idle);
  // Stepping by single seconds proves the call waits the whole time: the last check finds it
  // asleep after 599 s, and the step to 600 s ends it. One jump of 600 s would not show an early
  // end.
  for (int second = 0; second < 600; ++second) {
    clock.wait_for_sleepers(1);  // still waiting after `second` seconds
    clock.advance(1s);
  }
  EXPECT_EQ(waiting.get(), std::unexpected(refused(std::string(not_answered))));
  EXPECT_EQ(events(boundary::peer_access_withdrawn_event.name).back(), R"({"requestId":1,"reason":"expired"})");
  EXPECT_NE(view().find(R"("pending":[],)"), std::string::npos);
}

// Two connections of one running program ask 5 s apart: one prompt. When it
// goes unanswered, both calls end at once with one withdrawal, the later call
// released by the prompt's end and not by its own deadline 5 s on.
TEST_F(PeerAccess, BothCallsOfOneProgramEndWithTheirPrompt) {
  struct Ending {
    const char* reason;
    std::function<void(Peer&)> end;  // brings the prompt's end, from 5 s after the first call asked
  };
  // The two endings reach the same result by different routes: the clock passing the prompt's
  // deadline, or the process being gone at the next look.
  const Ending endings[] = {
      {"expired", [&](Peer&) { clock.advance(595s); }},  // the first call's 600 s, the second's 595 s
      {"exited",
       [&](Peer& p) {
         p.end();
         clock.advance(1s);
       }},
  };
  // Ids and recorded events carry over from one round to the next, so this is both the id of the
  // round's prompt and the number of prompts before it.
  std::uint64_t request = 0;
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.reason);
    Peer p = start_peer();
    auto first = ask(connect(p, "first"), p);
    clock.wait_for_sleepers(1);
    // The gap separates the deadlines: the first call's falls at 600 s and the second's own at 605
    // s. In the expiry round the clock stops at 600 s, so the second call can return there just
    // because the prompt ended.
    clock.advance(5s);
    auto second = ask(connect(p, "second"), p);
    clock.wait_for_sleepers(2);
    ASSERT_EQ(events(boundary::peer_access_request_event.name).size(), request + 1) << "one prompt";

    ending.end(p);
    // A wait of zero polls the future without taking its result, which get() still needs below.
    const auto ended = [](std::future<Outcome>& f) { return f.wait_for(0s) == std::future_status::ready; };
    EXPECT_TRUE(eventually([&] { return ended(first) && ended(second); }))
        << "a call still waits after its prompt went";
    if (!ended(second)) clock.advance(5s);  // its own deadline frees it, so the test can end
    EXPECT_EQ(first.get(), std::unexpected(refused(std::string(not_answered))));
    EXPECT_EQ(second.get(), std::unexpected(refused(std::string(not_answered))));
    const auto withdrawn = events(boundary::peer_access_withdrawn_event.name);
    ASSERT_EQ(withdrawn.size(), request + 1) << "one withdrawal";
    EXPECT_EQ(withdrawn.back(), fmt::format(R"({{"requestId":{},"reason":"{}"}})", request, ending.reason));
    ++request;
  }
  EXPECT_NE(view().find(R"("pending":[],)"), std::string::npos);
}

TEST_F(PeerAccess, AnswerForAProgramThatHasExited) {
  Peer p = start_peer();
  auto call = ask(connect(p, "p"), p);
  clock.wait_for_sleepers(1);
  p.end();  // before the call's next look at its process
  // The clock has not moved since the exit, so the waiting call cannot have noticed it; answering
  // checks the process itself and grants nothing to one that is gone.
  EXPECT_EQ(respond(0, "once").json, R"("That program has exited")");
  // The answer that failed also releases the call, again with no advance of the clock.
  EXPECT_EQ(call.get(), std::unexpected(refused(std::string(not_answered))));
  EXPECT_EQ(events(boundary::peer_access_withdrawn_event.name),
            std::vector<std::string>{R"({"requestId":0,"reason":"exited"})"});
  EXPECT_NE(view().find(R"("granted":[],)"), std::string::npos);
}

TEST_F(PeerAccess, AlwaysLetsTheProjectBackInUntilItIsRemoved) {
  Peer p = start_peer();
  auto client = connect(p, "p");
  auto call = ask(client, p);
  clock.wait_for_sleepers(1);
  auto answer = respond(0, "always");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(call.get(), Outcome{});
  // The entry lasts 30 days: 1700000000 + 2592000 s = 1702592000. No project was claimed in this
  // call, so the name Forest comes from the last part of the path.
  const std::string entry =
      R"({"projectPath":"/work/projects/Forest","projectName":"Forest","signer":"Orvane Creator Tools",)"
      R"("imageName":"orvane-ipc-peer","addedAt":1700000000,"expiresAt":1702592000,"lastUsedAt":1700000000})";
  EXPECT_NE(answer.json.find(R"("allowedProjects":[)" + entry + "]"), std::string::npos) << answer.json;
  EXPECT_NE(answer.json.find(R"("standing":true,"expiresAt":1702592000,"connected":true)"), std::string::npos);
  // Reads the file back from disk, since the reply alone would not show that the entry outlives
  // the launcher.
  auto saved = settings::read_file(settings::settings_path());
  ASSERT_TRUE(std::holds_alternative<settings::Settings>(saved));
  ASSERT_EQ(std::get<settings::Settings>(saved).allowed_projects.size(), 1u);
  EXPECT_EQ(logs.find("project added to the always-allowed list").size(), 1u);

  // The program started again with the same project: in without a prompt.
  clock.advance(10s);
  // A new process has another pid and start time, so it can get in through the saved project and
  // signer, not through the first process's grant.
  Peer restarted = start_peer();
  auto again = connect(restarted, "again");
  // Called on the test's own thread: if this raised a prompt, nobody would answer it or advance
  // the clock, and the test would hang here.
  EXPECT_EQ(access().request_access(state->events(), inputs(), again, restarted.identity, {}), Outcome{});
  EXPECT_TRUE(again->granted());
  EXPECT_EQ(events(boundary::peer_access_request_event.name).size(), 1u);
  EXPECT_NE(view().find(R"("lastUsedAt":1700000010})"), std::string::npos);
  // Another signer or another project is not covered.
  Peer other = start_peer("/work/projects/Desert");
  EXPECT_FALSE(access().standing_grant(inputs(), 999, other.identity));

  // Removing the project ends the standing grants of both processes.
  auto removed = command("remove_allowed_project", R"({"projectPath":"/work//projects/./Forest"})");
  // The path is sent with a doubled slash and a dot segment and still removes
  // /work/projects/Forest, so paths are compared in normalised form.
  ASSERT_TRUE(removed.ok) << removed.json;
  EXPECT_NE(removed.json.find(R"("granted":[],"allowedProjects":[]})"), std::string::npos) << removed.json;
  // Sending is queued, so the queue is drained before the wire is read.
  ipc_test::drain(*state->part<orvane::ipc::IpcParts>().sessions);
  const std::string ended = R"({"jsonrpc":"2.0","method":"session/ended","params":{"reason":"access-revoked"}})";
  // The whole list is compared, so each connection must get exactly one frame: the end of its
  // session and nothing before it.
  EXPECT_EQ(wire->of("p"), std::vector<std::string>{ended});
  EXPECT_EQ(wire->of("again"), std::vector<std::string>{ended});
  EXPECT_EQ(logs.find("access grant revoked by the user").size(), 2u);
  EXPECT_EQ(command("remove_allowed_project", R"({"projectPath":"/work/projects/Forest"})").json,
            R"("That project is not on the list")");
}

TEST_F(PeerAccess, AlwaysThatCannotBeSavedAllowsOnce) {
  // The settings folder is a plain file: no save can succeed.
  const fs::path folder = settings::settings_path().parent_path();
  // A file in place of the folder makes saving fail whoever runs the test; taking away write
  // permission would not stop a privileged user.
  fs::remove_all(folder);
  test_support::write_file(folder, "not a folder");
  // Saving once here obtains the system's own error text, so the message expected below is not
  // tied to one platform's wording.
  const auto expected = settings::save(settings::Settings{});
  ASSERT_FALSE(expected);

  Peer p = start_peer();
  auto client = connect(p, "p");
  auto call = ask(client, p);
  clock.wait_for_sleepers(1);
  // The page is told that saving failed, yet the user did say yes, so the call still succeeds with
  // a grant that is not standing and leaves the list empty.
  EXPECT_EQ(respond(0, "always").json, shell::json_quote(expected.error().message()));
  EXPECT_EQ(call.get(), Outcome{});
  EXPECT_TRUE(client->granted());
  const std::string listed = view();
  EXPECT_NE(listed.find(R"("standing":false)"), std::string::npos) << listed;
  EXPECT_NE(listed.find(R"("allowedProjects":[]})"), std::string::npos) << listed;
  EXPECT_EQ(events(boundary::peer_access_withdrawn_event.name),
            std::vector<std::string>{R"({"requestId":0,"reason":"decided"})"});
  EXPECT_EQ(events(boundary::peers_changed_event.name).size(), 1u);
}

// A grant of a process that has exited is dropped silently by the next listing.
TEST_F(PeerAccess, ListingDropsGrantsOfProgramsThatExited) {
  Peer p = start_peer();
  auto call = ask(connect(p, "p"), p);
  clock.wait_for_sleepers(1);
  ASSERT_TRUE(respond(0, "once").ok);
  ASSERT_TRUE(call.get());
  EXPECT_EQ(view().find(R"("granted":[],)"), std::string::npos);
  // Counted before the exit, so that the last check can show that the clean-up raised no further
  // event.
  const auto changes = events(boundary::peers_changed_event.name).size();
  p.end();
  EXPECT_NE(view().find(R"("granted":[],)"), std::string::npos);
  EXPECT_EQ(events(boundary::peers_changed_event.name).size(), changes);
}

// Without the page ever listing, the tables keep only what can still
// matter: the connections that are open and the programs that run.
TEST_F(PeerAccess, TheTablesHoldOnlyOpenConnectionsAndRunningPrograms) {
  auto& sessions = *state->part<orvane::ipc::IpcParts>().sessions;
  Peer editor = start_peer();
  auto first = connect(editor, "first");
  auto call = ask(first, editor);
  clock.wait_for_sleepers(1);
  ASSERT_TRUE(respond(0, "always").ok);
  ASSERT_EQ(call.get(), Outcome{});
  // A program that reconnects all day: each connection comes and goes.
  for (int i = 0; i < 200; ++i) {
    auto c = connect(editor, "again");
    // The check comes before the removal because it is what makes the access state record the new
    // connection; without it the loop would leave nothing to clean up.
    ASSERT_TRUE(access().standing_grant(inputs(), c->id(), editor.identity)) << i;
    sessions.remove(c->id());
  }
  // The bound leaves room for the open connection and one more, against the 201 that have been
  // seen.
  EXPECT_LE(access().held().connections, 2u);
  EXPECT_TRUE(access().standing_grant(inputs(), first->id(), editor.identity)) << "the open one is still granted";

  // Programs that ask, are answered and exit.
  std::uint64_t request = 1;
  for (int i = 0; i < 24; ++i) {
    // Without a project these programs cannot match the editor's always-allowed entry, so each one
    // has to be prompted.
    Peer p = start_peer(std::nullopt);
    auto asked = ask(connect(p, "p"), p);
    // Starts at 1 because the editor took request 0; one more event than the id means that this
    // program's prompt is up and can be answered.
    ASSERT_TRUE(eventually([&] { return events(boundary::peer_access_request_event.name).size() == request + 1; }));
    ASSERT_TRUE(respond(request++, i % 2 ? "deny" : "once").ok);
    (void)asked.get();
    p.end();
  }
  const auto held = access().held();
  EXPECT_LE(held.grants, 2u) << "the editor's and the last program's at most";
  // Odd rounds are denied, the last one included, so one cool-down may remain; the twelve denials
  // must not pile up.
  EXPECT_LE(held.cool_downs, 1u);
}

TEST(PeerAccessArguments, DecisionsAndStartTimes) {
  EXPECT_EQ(orvane::ipc::parse_decision("always"), orvane::ipc::Decision::Always);
  // Decisions are matched with their case, and the text that was sent is quoted in the error with
  // its own quotes escaped.
  EXPECT_EQ(orvane::ipc::parse_decision("Once").error(), R"(Unknown decision "Once"; expected once, always, or deny)");
  EXPECT_EQ(orvane::ipc::parse_decision("a\"b").error(), R"(Unknown decision "a\"b"; expected once, always, or deny)");
  // One leading plus is accepted, and the largest value is the top of the unsigned 64-bit range,
  // 2^64 - 1.
  for (auto [text, value] : {std::pair{"+123", 123ULL}, {"0", 0ULL}, {"18446744073709551615", 18446744073709551615ULL}})
    EXPECT_EQ(orvane::ipc::parse_started_at(text), value) << text;
  // The last entry is 2^64, one past the range, and must be an error instead of wrapping round to
  // 0.
  for (const char* bad : {"-5", "", "+", "12a", "++1", " 1", "123456789012345678901", "18446744073709551616"})
    EXPECT_EQ(orvane::ipc::parse_started_at(bad).error(), "startedAt is not a process start time") << bad;
}

// The commands as the page sends them, through the back end without a window.
TEST(PeerAccessInvoke, RevokeAndRespondArguments) {
  test_support::TempEnv env;
  // Set before the program starts, because a change to the environment does not reach a process
  // that is already running.
  env.set("ORVANE_CREDENTIAL_STORE", "file");
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  const std::string empty =
      R"({"ok":{"channel":{"enabled":false,"address":null,"error":null},"pending":[],"granted":[],"allowedProjects":[]}})";
  EXPECT_EQ(ask(invoke, 1, "list_peer_access"), empty);
  // Revoking a grant that does not exist is no error: the reply is the current listing, and the
  // peers-changed event is sent all the same.
  EXPECT_EQ(ask(invoke, 2, "revoke_peer_access", R"({"pid":4242,"startedAt":"+123"})"), empty);
  const auto& lines = invoke.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), R"({"event":"peers-changed","payload":null})"), lines.end());
  for (const char* bad : {"-5", "12a"})
    EXPECT_EQ(ask(invoke, 3, "revoke_peer_access", fmt::format(R"({{"pid":1,"startedAt":"{}"}})", bad)),
              R"({"err":"startedAt is not a process start time"})");
  // Request 0 is not waiting either, but the error is about the decision, so the decision is
  // parsed before the request is looked up. The next call has a valid decision and gets as far as
  // the id.
  EXPECT_EQ(ask(invoke, 4, "respond_peer_access", R"({"requestId":0,"decision":"Once"})"),
            R"({"err":"Unknown decision \"Once\"; expected once, always, or deny"})");
  EXPECT_EQ(ask(invoke, 5, "respond_peer_access", R"({"requestId":0,"decision":"once"})"),
            R"({"err":"That request is no longer waiting"})");
  EXPECT_EQ(invoke.finish().exit_code, 0);
}

// Grants belong to the account: a sign-in to another one drops them.
struct AccountGrants : peer_test::PeerAccessFixture {
  std::shared_ptr<ipc_test::Wire> wire = std::make_shared<ipc_test::Wire>();

  // The registration that follows a sign-in gets a 503, which leaves a log line that the
  // destructor can wait for.
  AccountGrants() { svc.reply_graphql("RegisterLauncherSession", "", 503); }
  ~AccountGrants() override {
    // The registration each sign-in starts must be answered before the runtime goes.
    (void)eventually([&] { return !logs.find("could not register this install's session").empty(); });
  }

  // A program granted once while "ada" is signed in; then she signs out and
  // `handle` signs in. The program's connection and its wire name.
  orvane::ipc::Client granted_then_sign_in_as(std::string_view handle, const Peer& p) {
    sign_in();
    // Records whose grants these are; the later sign-in is measured against this name.
    access().note_account("ada");
    auto client =
        state->part<orvane::ipc::IpcParts>().sessions->attach("orvane-ipc-peer", p.shared(), {}, wire->sink("peer"));
    // Captures by reference, which holds because call.get() below joins the thread before client
    // goes out of scope.
    auto call = std::async(std::launch::async,
                           [&] { return access().request_access(state->events(), inputs(), client, p.identity, {}); });
    EXPECT_TRUE(eventually([&] { return !events(boundary::peer_access_request_event.name).empty(); }));
    EXPECT_TRUE(command("respond_peer_access", R"({"requestId":0,"decision":"once"})").ok);
    EXPECT_EQ(call.get(), Outcome{});

    // Each reply is set up before the request that will use it, since the request is made inside
    // the call that follows.
    svc.reply_graphql("Logout", R"({"data":{"identity":{"logout":true}}})");
    EXPECT_TRUE(run(orvane::auth::logout(*state)));
    // The username is the one part that differs between the two tests below, so it alone decides
    // whether the grant is kept.
    svc.reply_graphql(
        "RedeemLoginCode",
        fmt::format(R"({{"data":{{"identity":{{"redeemLoginCode":{{"session_token":"ovs_next",)"
                    R"("expires_at":"2030-01-01T00:00:00Z","user":{{"id":"u-2","username":"{}"}}}}}}}}}})",
                    handle));
    svc.reply_graphql(
        "CreateChildSession",
        R"({"data":{"identity":{"createChildSession":{"token":"ovc_next","expires_at":"2099-01-01T00:00:00Z"}}}})");
    // complete_login is given the state from begin_login's page, so the two steps belong to the
    // same login attempt.
    auto page = records::from_text<boundary::LoginPageState>(command("begin_login").json).value();
    run(orvane::auth::complete_login(*state, "code-1", page.state));
    // Without draining, a count of zero token pushes could just mean that they had not been
    // delivered yet.
    ipc_test::drain(*state->part<orvane::ipc::IpcParts>().sessions);
    return client;
  }
  std::size_t token_pushes() {
    std::size_t n = 0;
    for (const auto& f : wire->of("peer")) n += f.find("session/tokenUpdated") != std::string::npos;
    return n;
  }
};

TEST_F(AccountGrants, AnotherAccountDropsThem) {
  Peer p = start_peer();
  auto client = granted_then_sign_in_as("bea", p);
  // The dropped connection must not be sent the new account's token, not even once before its
  // grant goes.
  EXPECT_EQ(token_pushes(), 0u);
  EXPECT_FALSE(client->granted());
  EXPECT_NE(command("list_peer_access").json.find(R"("granted":[],)"), std::string::npos);
  EXPECT_EQ(events(boundary::peers_changed_event.name).size(), 2u) << "the answer, then the sign-in";
}

TEST_F(AccountGrants, TheSameAccountKeepsThem) {
  Peer p = start_peer();
  auto client = granted_then_sign_in_as("ada", p);
  // Exactly one push: the kept connection learns of the new session's token without asking again.
  EXPECT_EQ(token_pushes(), 1u);
  EXPECT_TRUE(client->granted());
  // The grant is still listed and is still a one-time grant; signing in again does not make it
  // standing.
  EXPECT_NE(command("list_peer_access").json.find(R"("standing":false)"), std::string::npos);
}

}  // namespace

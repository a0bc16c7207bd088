// The methods local programs call and the notices they get, over real
// socket pairs: the launcher-started game (no identity) and identified peers
// (an editor with a project on its command line, unsigned as every program
// is here), against the loopback service, real project folders and a listing
// cache filled from a loopback registry.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <fmt/format.h>

#include "app-test-support/eventually.hpp"
#include "boundary/ipc_records.hpp"
#include "ipc/access.hpp"
#include "ipc/attach.hpp"
#include "ipc/methods.hpp"
#include "ipc/notices.hpp"
#include "ipc/parts.hpp"
#include "kpm/commands/repositories.hpp"
#include "peer_access_fixture.hpp"
#include "platform/process.hpp"
#include "test-support/files.hpp"
#include "test-support/listing_builder.hpp"
#include "test-support/unity_project.hpp"

namespace {

using namespace std::chrono_literals;
namespace ipc = orvane::ipc;
namespace identity = orvane_ipc::identity;
using test_support::HttpRequest;
using test_support::HttpResponse;

// The far end of a client's socket pair, as the program holds it.
struct Program {
  platform::UniqueFd fd;

  // Adds the line feed that ends a frame and expects a single write to take it whole. A failed
  // ASSERT here leaves only this function, so the test goes on and fails again at its next read.
  void send(std::string_view line) const {
    const std::string framed = std::string(line) + "\n";
    ASSERT_EQ(::write(fd.get(), framed.data(), framed.size()), static_cast<ssize_t>(framed.size()));
  }
  // The next frame the launcher wrote, without its line feed.
  std::string next() const {
    // Reads byte by byte, so a second frame already waiting stays in the socket. A timeout, error
    // or hang-up gives "<nothing>", which matches no frame and shows up readably in a failed
    // comparison.
    std::string line;
    char c;
    for (;;) {
      pollfd p{fd.get(), POLLIN, 0};
      if (::poll(&p, 1, 60'000) <= 0 || ::read(fd.get(), &c, 1) != 1) return "<nothing>";
      if (c == '\n') return line;
      line.push_back(c);
    }
  }
  // Returns the next frame, whichever it is: a notice written before the answer comes back in its
  // place, and the answer is then left for next().
  std::string ask(std::string_view request) const {
    send(request);
    return next();
  }
  // A hello round trip: whatever was queued before it comes first.
  std::string next_after_hello() const {
    // The id "h" sets this answer apart from those to request(), which uses 7. If the frame
    // returned starts like hello_reply_start, nothing was queued ahead of it, which is how the
    // tests show that no notice was sent without waiting for a timeout.
    send(R"({"jsonrpc":"2.0","id":"h","method":"session/hello"})");
    return next();
  }
};

// Puts params in as raw JSON, so they may be an object, an array or something malformed on
// purpose; empty leaves the member out. For example, "[true]" yields "params":[true]. Doubled
// braces are literal ones to fmt.
std::string request(std::string_view method, std::string_view params = {}) {
  if (params.empty()) return fmt::format(R"({{"jsonrpc":"2.0","id":7,"method":"{}"}})", method);
  return fmt::format(R"({{"jsonrpc":"2.0","id":7,"method":"{}","params":{}}})", method, params);
}
// Builds the whole expected frame for id 7. The message goes through the JSON writer, so quotes or
// backslashes in it are escaped as in a real answer.
std::string error(int code, std::string_view message) {
  return fmt::format(R"({{"jsonrpc":"2.0","id":7,"error":{{"code":{},"message":{}}}}})", code,
                     records::to_text(std::string(message)).value());
}
std::string result(std::string_view json) { return fmt::format(R"({{"jsonrpc":"2.0","id":7,"result":{}}})", json); }
std::string quoted_path(const std::filesystem::path& p) { return records::to_text(p.string()).value(); }

using app_test::eventually;

// Just the beginning, so the tests that use it don't depend on which methods hello lists.
constexpr std::string_view hello_reply_start = R"({"jsonrpc":"2.0","id":"h","result":{"methods":)";

// Adds a hand-driven clock, a loopback package registry and socket-pair clients to the peer access
// fixture. Tests attach clients, set developer mode and sign in as they need; at the start no
// package listing is cached.
struct IpcMethods : peer_test::PeerAccessFixture {
  runtime::ManualClock clock;
  test_support::HttpServer registry;
  std::vector<std::shared_ptr<void>> keep;

  IpcMethods() {
    platform::ignore_sigpipe();
    // The state keeps a bare pointer to this fixture's member, so the destructor has to take it
    // back before the clock goes away.
    state->clock = &clock;
    // Moves kpm's files under the test's own root and clears the variables below, so that the
    // settings of whoever runs the tests have no say in the results.
    env.set("KPM_HOME", (env.root() / "kpm").string());
    for (const char* name : {"KPM_API_KEY", "KPM_NO_KEYRING", "KPM_REPO_HEADERS"}) env.set(name, std::nullopt);
    orvane::config::AppConfig config;
    config.kpm.registry_url = registry.url("/reg");
    config.content.game_id = "game";
    state->config = std::make_shared<const orvane::config::AppConfig>(std::move(config));
    state->installed = orvane::core::InstalledStore();
  }
  // Work still running after the test reads the time from the real clock.
  ~IpcMethods() override {
    // Members of this class are destroyed before those of its base, and the state lives in the
    // base. Without the swap, work still running there would read a clock that no longer exists.
    state->clock = &runtime::SystemClock::instance();
    // The context is built anew after the swap, so that the ipc parts don't go on with one made
    // while the manual clock was set.
    state->part<orvane::ipc::IpcParts>().connect(ipc::ipc_context(*state));
  }

  // The lock lasts for this one statement, so it is free again before a request handler needs the
  // settings.
  void set_dev_mode(bool on) { state->settings.lock_blocking()->dev_mode = on; }

  // Without arguments the client is the launcher-started game, marked by its null identity; with
  // an identity it is a peer. The launcher side gets fds[1] and a dup of it, one owner for each
  // descriptor, and the caller holds fds[0]. The returned Program must be kept for as long as the
  // client should stay connected.
  Program attach(std::shared_ptr<const identity::PeerIdentity> peer = nullptr, std::string label = "tolmek") {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    namespace session = orvane_ipc::session;
    ipc::attach_channel(state->events(), state->shared_part<orvane::ipc::IpcParts>(), std::move(label), std::move(peer),
                        {}, session::fd_source(platform::UniqueFd(fds[1])),
                        session::fd_sink(platform::UniqueFd(::dup(fds[1]))));
    return Program{platform::UniqueFd(fds[0])};
  }

  // An editor of this user and login session with `-projectPath <project>`;
  // nobody signs programs here.
  static std::shared_ptr<const identity::PeerIdentity> editor_of(std::optional<std::string> project,
                                                                 std::uint32_t pid = 4242) {
    // Everything but the signature speaks for the editor, so developer mode decides whether it is
    // admitted. Tests that attach several editors give each its own pid, as separate processes
    // would have. A project of nullopt stands for a command line without the option.
    auto id = std::make_shared<identity::PeerIdentity>();
    id->pid = pid;
    id->started_at = 77;
    id->image_path = "/opt/Unity/Editor/Unity";
    id->image_name = "Unity";
    id->signature = identity::SignatureUnsigned{"the file is not signed"};
    id->project_path_from_command_line = std::move(project);
    id->same_user = true;
    id->same_logon_session = true;
    return id;
  }

  // The registry offers com.a 1.0.0 and 1.1.0; the listing is cached once.
  void cache_listing() {
    test_support::ListingBuilder listing;
    for (const char* v : {"1.0.0", "1.1.0"}) listing.version("com.a", v, "https://cdn.example/a.zip", "zip");
    // The handler holds its own copy of the body, since the builder is gone when this function
    // returns.
    registry.route("GET", "/reg/kpm.json",
                   [body = listing.json()](const HttpRequest&) { return HttpResponse::json(body); });
    // The fetch ends before this returns, so a test may clear the registry's request log
    // afterwards and count only later traffic. As in send(), a failed ASSERT leaves only the
    // helper.
    ASSERT_TRUE(run(orvane::kpm::repositories(orvane::kpm::launcher_parts(*state), true)).has_value());
  }
};

// ---- session/getToken

TEST_F(IpcMethods, TheGameGetsACredentialWhileSignedInAndNoSessionOtherwise) {
  const Program game = attach();
  EXPECT_EQ(game.ask(request("session/getToken")), error(1001, "launcher has no session"));

  sign_in();
  svc.reply_graphql(
      "CreateChildSession",
      R"({"data":{"identity":{"createChildSession":{"token":"ovc_game","expires_at":"2030-01-01T00:00:00Z"}}}})");
  // The service's timestamp reaches the game as Unix seconds: 2030-01-01T00:00:00Z is 21,915 days
  // after the epoch, times 86,400, which makes 1893456000.
  EXPECT_EQ(game.ask(request("session/getToken")), result(R"({"credential":"ovc_game","expiresAt":1893456000})"));
  // The game's child is cached: asked again it is served without a mint;
  // "rejected" (as a member or the only array element) mints anew, and a
  // string there is no rejection and no error.
  svc.reply_graphql(
      "CreateChildSession",
      R"({"data":{"identity":{"createChildSession":{"token":"ovc_again","expires_at":"2030-01-01T00:00:00Z"}}}})");
  // The service would now hand out ovc_again, so getting ovc_game back proves that the cached
  // child was used and "yes" was not taken for true.
  EXPECT_EQ(game.ask(request("session/getToken", R"({"rejected":"yes"})")),
            result(R"({"credential":"ovc_game","expiresAt":1893456000})"));
  EXPECT_EQ(game.ask(request("session/getToken", "[true]")),
            result(R"({"credential":"ovc_again","expiresAt":1893456000})"));
  // Other operations may be among the recorded calls, so only the mints are counted: one for the
  // first request after signing in and one for [true].
  std::size_t mints = 0;
  for (const auto& call : svc.graphql_calls()) mints += call.operation_name == "CreateChildSession";
  EXPECT_EQ(mints, 2u);
  EXPECT_EQ(logs.find("client reports its credential was refused; re-minting").size(), 1u);
  EXPECT_TRUE(logs.find("handed a live credential to a granted peer").empty()) << "the game is no identified peer";
}

TEST_F(IpcMethods, AMintPastItsDeadlineAnswersTimedOutAndHandsNothingOutLater) {
  sign_in();
  svc.on_graphql("CreateChildSession", [](const HttpRequest&) {
    HttpResponse never = HttpResponse::json(R"({"data":{"identity":{"createChildSession":{"token":"ovc_late",)"
                                            R"("expires_at":"2030-01-01T00:00:00Z"}}}})");
    // The reply holds a valid credential but is held back far longer than the test runs, so only
    // the deadline can produce an answer.
    never.stall = 10min;  // cut short when the service stops
    return never;
  });
  const Program game = attach();
  game.send(request("session/getToken"));
  // The mint must be under way before the clock moves. Advanced too early, the clock would already
  // show the later time when the deadline is set, and it would not pass.
  ASSERT_TRUE(svc.server().wait_for_requests(1));
  clock.advance(ipc::method_deadline);
  EXPECT_EQ(game.next(), error(1005, "timed out producing a credential"));
  // A late credential or a second answer would come before the hello reply and fail this check.
  EXPECT_TRUE(game.next_after_hello().starts_with(hello_reply_start)) << "nothing came after the answer";
  ASSERT_EQ(logs.find("ipc getToken exceeded its deadline").size(), 1u);
  // The log field pins the length of the deadline: 35 seconds of the manual clock, none of them
  // really waited for.
  EXPECT_EQ(logs.find("ipc getToken exceeded its deadline")[0].field("deadline_secs"), "35");
}

TEST_F(IpcMethods, EveryMintErrorIsAnsweredWithItsCodeAndMessage) {
  sign_in();
  const Program game = attach();
  struct Case {
    // An empty answer marks a case whose message ends in transport detail; only its fixed
    // beginning is compared.
    const char* label;
    std::string reply;
    int status;
    std::string answer;
  };
  const std::string down = "down for maintenance";
  const Case cases[] = {
      {"refused",
       R"({"errors":[{"message":"client name too long","extensions":{"code":"BAD_USER_INPUT","reason":"bad_client"}}]})",
       200, error(-32603, "Internal error: the api refused to mint a session for this client: client name too long")},
      {"unreachable", down, 503, ""},
  };
  for (const auto& c : cases) {
    // Each call replaces the reply set before it for this operation, so the cases must run one
    // after the other.
    svc.reply_graphql("CreateChildSession", c.reply, c.status);
    // "rejected" asks for a new mint, so no cached credential can answer in place of the error
    // under test.
    const std::string got = game.ask(request("session/getToken", R"({"rejected":true})"));
    if (c.answer.empty()) {
      EXPECT_TRUE(got.starts_with(
          R"({"jsonrpc":"2.0","id":7,"error":{"code":1005,"message":"could not reach the api to mint a session for this client: )"))
          << c.label << ": " << got;
    } else {
      EXPECT_EQ(got, c.answer) << c.label;
    }
  }
  // A ban signs the launcher out: the game hears its session ended, then
  // the answer, and from then on there is no session.
  svc.reply_graphql("CreateChildSession",
                    R"({"errors":[{"message":"no","extensions":{"code":"FORBIDDEN","reason":"account_banned"}}]})");
  // The ask returns the notice because it is written first; the answer with id 7 is the next
  // frame. Swapping the two would fail both checks.
  EXPECT_EQ(game.ask(request("session/getToken", R"({"rejected":true})")),
            R"({"jsonrpc":"2.0","method":"session/ended","params":{"reason":"banned"}})");
  EXPECT_EQ(game.next(), error(1004, "this account is not allowed to sign in"));
  EXPECT_EQ(game.ask(request("session/getToken")), error(1001, "launcher has no session"));
}

TEST_F(IpcMethods, AnEditorWithoutAGrantIsAskedForFirstAndADeclineIsTheAnswer) {
  // Developer mode lets the unsigned editor past admission, so the missing grant is what holds its
  // request up.
  set_dev_mode(true);
  auto peer = peer_test::start_peer("/work/projects/Forest", identity::SignatureUnsigned{"the file is not signed"});
  const Program editor = attach(peer.shared(), "Unity");
  // Sent without waiting for the answer, which comes only after the decision below; ask() would
  // block here and the decision would not be made.
  editor.send(request("session/getToken"));
  ASSERT_TRUE(eventually([&] { return !events(boundary::peer_access_request_event.name).empty(); }));
  // Request ids count from 0, and this is the first request of a fresh state.
  EXPECT_TRUE(command("respond_peer_access", R"({"requestId":0,"decision":"deny"})").ok);
  EXPECT_EQ(editor.next(), error(1006, "access was declined in the launcher"));
  EXPECT_EQ(logs.find("getToken refused").size(), 1u);
}

// ---- session/requestAccess and chat/open

TEST_F(IpcMethods, TheGameIsGrantedAtOnce) {
  const Program game = attach();
  // A number is no sensible purpose, yet the game is granted all the same, and the check below
  // shows that nobody was asked.
  EXPECT_EQ(game.ask(request("session/requestAccess", R"({"purpose":5})")), result(R"({"granted":true})"));
  EXPECT_TRUE(events(boundary::peer_access_request_event.name).empty());
}

TEST_F(IpcMethods, ChatOpenChecksItsTargetAndTheSessionThenOpensThePanel) {
  const Program game = attach();
  struct Case {
    const char* params;
    std::string answer;
  };
  // All four run signed out, which fixes the order of the checks: a bad target is answered with
  // -32602 before the session matters, and only the valid "c-1" gets as far as 1001. Two blanks
  // count as no target, like missing params.
  const Case refused[] = {
      {R"({"conversationId":"  "})", error(-32602, "Invalid params: set conversationId or userId")},
      {"", error(-32602, "Invalid params: set conversationId or userId")},
      {R"({"conversationId":"c-1","userId":"u-1"})",
       error(-32602, "Invalid params: set conversationId or userId, not both")},
      {R"({"conversationId":"c-1"})", error(1001, "the launcher has no session to open a chat as")},
  };
  for (const auto& c : refused) EXPECT_EQ(game.ask(request("chat/open", c.params)), c.answer) << c.params;
  // A value of the wrong type fails while the params are read, and the message ends in the
  // reader's own words, so only its start is compared.
  const std::string unreadable = game.ask(request("chat/open", R"({"userId":5})"));
  EXPECT_TRUE(unreadable.starts_with(R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Invalid params: )"))
      << unreadable;
  EXPECT_TRUE(events(boundary::chat_open_event.name).empty());

  sign_in();
  EXPECT_EQ(game.ask(request("chat/open", R"({"userId":"u-9"})")), result(R"({"opened":true})"));
  // The blank userId counts as not set, so this isn't the "not both" case; still, the event below
  // passes it on as it was sent.
  EXPECT_EQ(game.ask(request("chat/open", R"({"conversationId":"c-1","userId":" "})")), result(R"({"opened":true})"));
  EXPECT_EQ(events(boundary::chat_open_event.name),
            (std::vector<std::string>{R"({"userId":"u-9"})", R"({"conversationId":"c-1","userId":" "})"}));
  EXPECT_EQ(logs.find("ipc chat/open").size(), 2u);
}

TEST_F(IpcMethods, MethodNamesMatchExactly) {
  const Program game = attach();
  // One name with a wrong capital, one with a trailing space and one all in lower case: none is
  // trimmed or folded into a known method, and the error repeats the name as sent.
  for (const char* name : {"Session/getToken", "chat/open ", "kpm/projectstatus"})
    EXPECT_EQ(game.ask(request(name)), error(-32601, fmt::format("Method not found: {}", name)));
}

TEST_F(IpcMethods, OnceTheLauncherIsStoppingEveryMethodIsRefusedButHelloAndUnknownNames) {
  // Signed in, so that a refusal below can't come from a missing session.
  sign_in();
  const Program game = attach();
  state->part<orvane::ipc::IpcParts>().stop();
  // Before the stop these would get other answers: chat/open without a target gives -32602 and
  // kpm/projectStatus from the game gives 1008. The same -32603 for all three shows that stopping
  // is checked ahead of either.
  for (const char* method : {"session/getToken", "chat/open", "kpm/projectStatus"})
    EXPECT_EQ(game.ask(request(method)), error(-32603, "Internal error: the launcher is stopping")) << method;
  // An unknown name is still reported as unknown, so the method is looked up before the stopping
  // check.
  EXPECT_EQ(game.ask(request("chat/close")), error(-32601, "Method not found: chat/close"));
  EXPECT_TRUE(game.next_after_hello().starts_with(hello_reply_start));
}

// ---- kpm/projectStatus and kpm/checkUpdates

TEST_F(IpcMethods, ProjectQueriesNeedAnAdmittedPeerThatNamesAProject) {
  const Program game = attach();
  for (const char* method : {"kpm/projectStatus", "kpm/checkUpdates"})
    EXPECT_EQ(game.ask(request(method)), error(1008, "a game the launcher started has no Unity project"));

  test_support::UnityProject project;
  const Program editor = attach(editor_of(project.path().string()), "Unity");
  // The folder is a real project, so the refusal comes from the missing signature alone. It has
  // its own code, 1007, where a peer without a usable project gets 1008.
  const std::string refused = editor.ask(request("kpm/projectStatus"));
  EXPECT_TRUE(refused.starts_with(
      R"({"jsonrpc":"2.0","id":7,"error":{"code":1007,"message":"the connecting program is not signed)"))
      << refused << " (developer mode is off)";

  // Takes effect for the requests that follow; from here on unsigned editors are admitted and the
  // project itself is examined.
  set_dev_mode(true);
  // A path of blanks is treated as if the option were missing and not looked up as a folder.
  const Program blank = attach(editor_of("  ", 4343), "Unity");
  EXPECT_EQ(blank.ask(request("kpm/checkUpdates")), error(1008, "the process's command line names no -projectPath"));
  // An existing but empty folder, so what fails is the project check and not a missing path.
  test_support::TempDir plain;
  const Program elsewhere = attach(editor_of(plain.path().string(), 4444), "Unity");
  const std::string not_project = elsewhere.ask(request("kpm/projectStatus"));
  EXPECT_TRUE(not_project.starts_with(R"({"jsonrpc":"2.0","id":7,"error":{"code":1008,"message":)")) << not_project;
  EXPECT_NE(not_project.find("is not a Unity project (no "), std::string::npos) << not_project;
  // The updates query tells "not a project" from a failure by the kind kpm gives.
  const std::string no_updates = elsewhere.ask(request("kpm/checkUpdates"));
  EXPECT_TRUE(no_updates.starts_with(R"({"jsonrpc":"2.0","id":7,"error":{"code":1008,"message":)")) << no_updates;
  // All six requests of this test end in an error, but only four leave this line; a request added
  // above may change the count.
  EXPECT_EQ(logs.find("kpm call refused").size(), 4u);
}

TEST_F(IpcMethods, ProjectStatusListsLockedPackagesFirstThenRequestedOnes) {
  set_dev_mode(true);
  test_support::UnityProject managed;
  // Three packages cover the combinations: com.a is requested and locked, com.dep is locked only,
  // as a dependency of another would be, and com.b is requested only. The manifest names com.b
  // first, so the order below can't simply be the file's.
  managed.editor_version("2022.3.22f1", "887be4894c44")
      .kpm_manifest(R"({"dependencies":{"com.b":{"version":"^2.0.0"},"com.a":{"version":"^1.0.0"}},)"
                    R"("locked":{"com.a":{"version":"1.0.0"},"com.dep":{"version":"0.3.0"}}})")
      .package("com.a", "1.0.0")
      .package("com.dep", "0.3.0");
  const Program editor = attach(editor_of(managed.path().string()), "Unity");
  const std::string status = editor.ask(request("kpm/projectStatus"));
  auto parsed = records::parse(status);
  ASSERT_TRUE(parsed && parsed->find("result")) << status;
  const records::Value& r = *parsed->find("result");
  // Locked packages come first, com.a then com.dep, with "requested" null where the project didn't
  // ask for one itself. The requested but unlocked com.b follows with a null version.
  EXPECT_EQ(records::to_text(*r.find("packages")).value(),
            R"([{"name":"com.a","requested":"^1.0.0","version":"1.0.0"},)"
            R"({"name":"com.dep","requested":null,"version":"0.3.0"},)"
            R"({"name":"com.b","requested":"^2.0.0","version":null}])");
  EXPECT_EQ(r.find("managed")->as_bool(), true);
  EXPECT_EQ(r.find("needsMigration")->as_bool(), false);
  EXPECT_EQ(r.find("unityVersion")->as_string(), "2022.3.22f1");
  EXPECT_EQ(r.find("projectPath")->as_string(), managed.path().string());
  // The wording of the problem is left open; that one is reported is what counts.
  EXPECT_FALSE(r.find("problems")->as_array().empty()) << "com.b is requested but neither locked nor installed";
  EXPECT_TRUE(
      status.starts_with(R"({"jsonrpc":"2.0","id":7,"result":{"managed":true,"needsMigration":false,"packages":)"))
      << "members in key order: " << status;

  test_support::UnityProject unmanaged;
  // With a manifest of the other kind and none of kpm's, the project is unmanaged and due for
  // migration. No editor version was written, hence the null at the end of the answer.
  unmanaged.mpm_manifest(R"({"dependencies":{}})");
  const Program old = attach(editor_of(unmanaged.path().string(), 4343), "Unity");
  EXPECT_EQ(old.ask(request("kpm/projectStatus")),
            result(fmt::format(R"({{"managed":false,"needsMigration":true,"packages":[],"problems":[],)"
                               R"("projectPath":{},"unityVersion":null}})",
                               quoted_path(unmanaged.path()))));
}

TEST_F(IpcMethods, CheckUpdatesAnswersFromTheListingCache) {
  cache_listing();
  // Forgets the fetch that filled the cache, so that the count of 0 at the end covers only the
  // editor's attaching and its query.
  registry.clear_requests();
  set_dev_mode(true);
  test_support::UnityProject project;
  project.kpm_manifest(R"({"dependencies":{"com.a":{"version":"^1.0.0"}},"locked":{"com.a":{"version":"1.0.0"}}})");
  const Program editor = attach(editor_of(project.path().string()), "Unity");
  (void)editor.next();  // told on attaching, see below
  // The notice sent on attaching has to be read first, or ask() would return it in place of the
  // report.
  const std::string report = editor.ask(request("kpm/checkUpdates"));
  auto parsed = records::parse(report);
  ASSERT_TRUE(parsed && parsed->find("result")) << report;
  const records::Value& r = *parsed->find("result");
  EXPECT_TRUE(r.find("checkedAt")->is_string()) << report;
  // The range ^1.0.0 admits 1.1.0, so the wanted version and the latest are the same here, while
  // the lock still holds 1.0.0.
  EXPECT_EQ(records::to_text(*r.find("updates")).value(),
            R"([{"installed":"1.0.0","latest":"1.1.0","name":"com.a","wanted":"1.1.0"}])");
  EXPECT_EQ(registry.request_count(), 0u);
}

// ---- kpm/updatesAvailable

TEST_F(IpcMethods, AnEditorHearsOfItsProjectsUpdatesOnAttachingOnlyInDeveloperMode) {
  cache_listing();
  test_support::UnityProject project, current;
  // Both projects ask for ^1.0.0; this one is locked at 1.0.0 and has an update to 1.1.0, the
  // other is locked at 1.1.0 already and has none.
  project.kpm_manifest(R"({"dependencies":{"com.a":{"version":"^1.0.0"}},"locked":{"com.a":{"version":"1.0.0"}}})");
  current.kpm_manifest(R"({"dependencies":{"com.a":{"version":"^1.0.0"}},"locked":{"com.a":{"version":"1.1.0"}}})");

  // Developer mode off: the unsigned editor is not admitted and hears nothing.
  const Program refused = attach(editor_of(project.path().string(), 4141), "Unity");
  // The check has finished when run returns, so a notice it sent would be ahead of the hello
  // reply.
  run(ipc::notify_updates_if_connected(ipc::ipc_context(*state), state->part<orvane::ipc::IpcParts>().sessions));
  EXPECT_TRUE(refused.next_after_hello().starts_with(hello_reply_start));

  set_dev_mode(true);
  // Developer mode must be on before this attach: the notice is tied to attaching, and no trigger
  // is run for it here.
  const Program editor = attach(editor_of(project.path().string()), "Unity");
  EXPECT_EQ(editor.next(),
            fmt::format(R"({{"jsonrpc":"2.0","method":"kpm/updatesAvailable","params":{{"projectPath":{},)"
                        R"("updates":[{{"installed":"1.0.0","latest":"1.1.0","name":"com.a","wanted":"1.1.0"}}]}}}})",
                        quoted_path(project.path())));
  EXPECT_TRUE(editor.next_after_hello().starts_with(hello_reply_start)) << "told once";
  // A project without updates gets no notice, nor does the game.
  const Program up_to_date = attach(editor_of(current.path().string(), 4343), "Unity");
  const Program game = attach();
  run(ipc::notify_updates_if_connected(ipc::ipc_context(*state), state->part<orvane::ipc::IpcParts>().sessions));
  EXPECT_TRUE(up_to_date.next_after_hello().starts_with(hello_reply_start));
  EXPECT_TRUE(game.next_after_hello().starts_with(hello_reply_start));
  // Each trigger tells every admitted editor again, the first one too now.
  EXPECT_NE(editor.next().find("kpm/updatesAvailable"), std::string::npos);
  // This editor attached while developer mode was off and has not reconnected, so admission is
  // judged anew at each trigger and not fixed on attaching.
  EXPECT_NE(refused.next().find("kpm/updatesAvailable"), std::string::npos);
  // One notice for the editor on attaching, then one each for it and the formerly refused one on
  // the trigger: three in all.
  EXPECT_EQ(logs.find("told a peer about package updates").size(), 3u);
}

// ---- chat/show

TEST_F(IpcMethods, ChatShowInGameReachesGamesOnly) {
  const Program editor = attach(editor_of("/work/projects/Forest"), "Unity");
  // With only an editor connected there is no game to show the chat in; that is a plain false, not
  // an error.
  EXPECT_EQ(command("chat_show_in_game", R"({"conversationId":"c-1"})").json, "false");
  const Program game = attach();
  // The null userId is left out of the notice instead of being passed on as null.
  EXPECT_EQ(command("chat_show_in_game", R"({"conversationId":"c-1","userId":null})").json, "true");
  EXPECT_EQ(game.next(), R"({"jsonrpc":"2.0","method":"chat/show","params":{"conversationId":"c-1"}})");
  // The tab is blank, so userId is the one target, but the blank member is forwarded unchanged.
  // The notice lists members in key order, conversationId ahead of userId, whatever order the page
  // used.
  EXPECT_EQ(command("chat_show_in_game", R"({"userId":"u-1","conversationId":"\t"})").json, "true");
  EXPECT_EQ(game.next(), R"({"jsonrpc":"2.0","method":"chat/show","params":{"conversationId":"\t","userId":"u-1"}})");
  EXPECT_TRUE(editor.next_after_hello().starts_with(hello_reply_start)) << "an editor never gets chat/show";

  struct Case {
    const char* args;
    const char* error;
  };
  for (const auto& c : {Case{R"({"conversationId":"\u3000"})", "set conversationId or userId"},
                        Case{"{}", "set conversationId or userId"},
                        Case{R"({"conversationId":"c","userId":"u"})", "set conversationId or userId, not both"}}) {
    const auto reply = command("chat_show_in_game", c.args);
    EXPECT_FALSE(reply.ok) << c.args;
    // The reply may wrap the message in other text, so it is searched for and not compared whole.
    // For two of the cases the expected text is also the start of the longer "not both" message.
    EXPECT_NE(reply.json.find(c.error), std::string::npos) << c.args << " " << reply.json;
  }
}

}  // namespace

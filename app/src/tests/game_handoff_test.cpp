// Handing calls and instance joins to the game, and the anti-cheat hand-off
// list that lets the game in on the session channel.
#include <unistd.h>

#include <mutex>

#include <gtest/gtest.h>

#include "boundary/peer_records.hpp"
#include "game/handoff.hpp"
#include "ipc/access.hpp"
#include "ipc/handoff.hpp"
#include "ipc/tests/ipc_wire.hpp"
#include "peer_access_fixture.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/running_program.hpp"

namespace {

using namespace std::chrono_literals;
namespace ipc = orvane::ipc;

// The fixture puts this id in the config and game() attaches under it by default, so a client
// counts as the configured game unless a test passes another label.
constexpr std::string_view game_id = "TolmekVr0Catalogue0Id";

boundary::LaunchOutcome started() {
  boundary::LaunchOutcome out;
  out.spawned = true;
  return out;
}

// The game launch, played by the test: records each request and answers what it is told.
struct LaunchStandIn {
  // Held by the launch coroutine while it records a request and copies the answer. The tests read
  // requests and change answer without it, so they may do so only once a command has answered.
  std::mutex m;
  std::vector<std::pair<std::string, boundary::LaunchRequest>> requests;
  orvane::game::HandoffLaunch::Result answer = started();
};

struct GameHandoff : peer_test::PeerAccessFixture {
  std::shared_ptr<ipc_test::Wire> wire = std::make_shared<ipc_test::Wire>();
  std::shared_ptr<LaunchStandIn> launches = std::make_shared<LaunchStandIn>();

  GameHandoff() {
    // state->config points to a const object, so the game id goes into a fresh config that
    // replaces the old one whole.
    orvane::config::AppConfig config;
    config.content.game_id = std::string(game_id);
    state->config = std::make_shared<const orvane::config::AppConfig>(config);
    auto stand_in = std::make_shared<orvane::game::HandoffLaunch>();
    // A coroutine lambda reads its captures from the closure, not from its own frame. The
    // HandoffLaunch that stores this closure must therefore outlive each call that is still
    // running.
    stand_in->launch =
        [l = launches](shell::Poster, orvane::game::LaunchParts, std::string id,
                       boundary::LaunchRequest request) -> boost::asio::awaitable<orvane::game::HandoffLaunch::Result> {
      std::lock_guard lock(l->m);
      l->requests.emplace_back(std::move(id), std::move(request));
      co_return l->answer;
    };
    state->add_stand_in(stand_in);
    app->set_command_handler(orvane::invoke_handler(*app, command_parts()));
  }
  // Gives back only the reply's text, so a test tells a refusal from a success by the wording.
  std::string answer_call(std::string_view id) {
    return command("answer_call", fmt::format(R"({{"callId":{}}})", shell::json_quote(id))).json;
  }
  // The label is spliced in as raw JSON, which lets a test send null as well as a quoted string.
  // The id is quoted here.
  std::string join(std::string_view id, std::string_view label_json) {
    return command("join_instance", fmt::format(R"({{"instanceId":{},"label":{}}})", shell::json_quote(id), label_json))
        .json;
  }
  // Attached without a peer identity, which is what makes it count as a game. The tests may drop
  // the returned client: the session still receives notices, and they are read back from the wire
  // under `name`.
  orvane::ipc::Client game(const std::string& name, std::string label = std::string(game_id)) {
    return state->part<orvane::ipc::IpcParts>().sessions->attach(std::move(label), nullptr, {}, wire->sink(name));
  }
};

TEST_F(GameHandoff, ChecksComeFirstAndNeedASignIn) {
  // Nobody is signed in yet, so getting the message about the argument shows that the id is
  // checked before the sign-in. The last id has 21 digits.
  for (auto bad : {"12a", "", "  ", "123456789012345678901"})
    EXPECT_EQ(answer_call(bad), R"("set callId to a call id")") << bad;
  EXPECT_EQ(join(" \t", "null"), R"("set instanceId")");
  // A game is connected, so the empty wire below means the calls were refused, not that there was
  // nobody to tell.
  game("game");
  EXPECT_EQ(answer_call("123"), R"("Sign in to answer a call.")");
  EXPECT_EQ(join("wrld_1", "null"), R"("Sign in to join a friend.")");
  // Drained first, so that a notice still on its way would show up and fail the next check.
  ipc_test::drain(*state->part<orvane::ipc::IpcParts>().sessions);
  EXPECT_TRUE(wire->of("game").empty());
  EXPECT_TRUE(launches->requests.empty());
}

TEST_F(GameHandoff, ConnectedGamesGetTheNotice) {
  sign_in();
  game("one");
  game("two");
  // It carries the right label but also an identity, and it must get nothing: the label alone
  // doesn't make a client the game.
  auto tool = std::make_shared<boundary::PeerIdentity>();
  state->part<orvane::ipc::IpcParts>().sessions->attach(std::string(game_id), tool, {},
                                                        wire->sink("tool"));  // an identified peer
  game("other", "AnotherGame");
  // Ids and labels are trimmed before they are sent: " 123 " arrives as "123". A label of blanks
  // only arrives as null, just as a null label does.
  EXPECT_EQ(answer_call(" 123 "), R"("sent")");
  EXPECT_EQ(join(" wrld_1 ", R"("  Ada's room  ")"), R"("sent")");
  EXPECT_EQ(join("wrld_2", R"("   ")"), R"("sent")");
  EXPECT_EQ(join("wrld_3", "null"), R"("sent")");
  ipc_test::drain(*state->part<orvane::ipc::IpcParts>().sessions);
  // The messages have no id, which makes them JSON-RPC notifications. Both games get all four, in
  // the order of the commands.
  const std::vector<std::string> expected = {
      R"({"jsonrpc":"2.0","method":"call/answer","params":{"callId":"123"}})",
      R"({"jsonrpc":"2.0","method":"instance/join","params":{"instanceId":"wrld_1","label":"Ada's room"}})",
      R"({"jsonrpc":"2.0","method":"instance/join","params":{"instanceId":"wrld_2","label":null}})",
      R"({"jsonrpc":"2.0","method":"instance/join","params":{"instanceId":"wrld_3","label":null}})"};
  EXPECT_EQ(wire->of("one"), expected);
  EXPECT_EQ(wire->of("two"), expected);
  EXPECT_TRUE(wire->of("tool").empty());
  EXPECT_TRUE(wire->of("other").empty());
  // Two of the four attached clients count: the identified peer and the other game's client are
  // left out.
  EXPECT_EQ(logs.find("ipc call/answer")[0].field("clients"), "2");
  EXPECT_TRUE(launches->requests.empty());
}

TEST_F(GameHandoff, WithoutAGameTheGameIsStartedWithTheRequest) {
  sign_in();
  // No client is attached in this test, so each request falls through to the launch.
  EXPECT_EQ(answer_call(" 123 "), R"("launched")");
  EXPECT_EQ(join("wrld_1", R"("Ada")"), R"("launched")");
  ASSERT_EQ(launches->requests.size(), 2u);
  EXPECT_EQ(launches->requests[0].first, game_id);
  // The request is compared whole, so nothing but the trimmed id is passed on. The label "Ada" of
  // the join has no place in it.
  EXPECT_EQ(launches->requests[0].second, (boundary::LaunchRequest{std::nullopt, {"--answer-call=123"}}));
  EXPECT_EQ(launches->requests[1].second, (boundary::LaunchRequest{std::nullopt, {"--join-instance=wrld_1"}}));
  EXPECT_EQ(logs.find("launched Tolmek to answer a call").size(), 1u);
  EXPECT_EQ(logs.find("launched Tolmek to join an instance").size(), 1u);

  // A launch that failed or started nothing.
  struct Case {
    orvane::game::HandoffLaunch::Result answer;
    std::string expected;
  };
  boundary::LaunchOutcome noted;
  noted.note = "The game isn't installed.";
  // An answer is chosen in this order: the failure's own text, then the outcome's note, then a
  // fixed sentence when nothing started and there is no note.
  const Case cases[] = {{orvane::core::fail(orvane::game::GameFailure::start_failed, "could not start x: denied"),
                         R"("could not start x: denied")"},
                        {noted, R"("The game isn't installed.")"},
                        {boundary::LaunchOutcome{}, R"("Tolmek is not installed yet.")"}};
  for (const auto& c : cases) {
    launches->answer = c.answer;
    EXPECT_EQ(answer_call("7"), c.expected);
  }
}

// The hand-off list against a real process whose parent is this test.
struct HandoffList : ::testing::Test {
  // Members are built in the order they are declared, so the clock has to stand before the list
  // that is constructed with it.
  runtime::ManualClock clock;
  ipc::Handoffs handoffs{clock};
  test_support::RunningProgram game{{test_support::program_path("orvane-ipc-peer"), "--print-fds", "--control"}};
  std::uint32_t pid() const { return static_cast<std::uint32_t>(game.pid()); }
  std::uint32_t parent() const { return static_cast<std::uint32_t>(::getpid()); }
};

TEST_F(HandoffList, MatchesParentAndExecutableInRecordingOrder) {
  // Neither of the first two entries fits the child: one has the wrong parent, the other the wrong
  // program. They are passed over without blocking those behind them, and the name matches in any
  // letter case.
  handoffs.push(parent() + 1, "orvane-ipc-peer", "wrong-parent");
  handoffs.push(parent(), "other.exe", "wrong-name");
  handoffs.push(parent(), "ORVANE-IPC-PEER", "first");
  handoffs.push(parent(), "orvane-ipc-peer", "second");
  // This process is the recorded parent, not its child, so it gets nothing, and asking uses up no
  // entry: "first" is still there for the next call.
  EXPECT_EQ(handoffs.take_for(parent()), std::nullopt) << "the launcher process itself";
  EXPECT_EQ(handoffs.take_for(pid()), "first");
  EXPECT_EQ(handoffs.take_for(pid()), "second");
  EXPECT_EQ(handoffs.take_for(pid()), std::nullopt);
}

TEST_F(HandoffList, RecordsLastThreeHundredSeconds) {
  handoffs.push(parent(), "orvane-ipc-peer", "kept");
  // The limit is exclusive: an entry is still good after 299 seconds and gone at exactly 300.
  clock.advance(299s);
  EXPECT_EQ(handoffs.take_for(pid()), "kept");
  handoffs.push(parent(), "orvane-ipc-peer", "lapsed");
  clock.advance(300s);
  EXPECT_EQ(handoffs.take_for(pid()), std::nullopt);
  // Times relative to now are 0, +1 and -1 second. Only the second entry stays, so one whose time
  // is exactly now has already expired.
  std::vector<ipc::Handoff> list = {
      {"a", "1", clock.now(), 1}, {"b", "2", clock.now() + 1s, 1}, {"c", "3", clock.now() - 1s, 1}};
  ipc::retain_unexpired(list, clock.now());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].game_id, "2");
}

}  // namespace

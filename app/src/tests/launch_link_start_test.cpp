// Launch links that come with a start: --handle-launch-link on the
// launcher's own command line, and a second start carrying it.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "calls/call_links.hpp"
#include "core/shell_events.hpp"
#include "game/commands.hpp"
#include "game/vr/link_task.hpp"
#include "links/routes.hpp"
#include "logging/capture.hpp"
#include "runtime/runtime.hpp"
#include "setup.hpp"
#include "shell/headless_shell.hpp"
#include "steamvr/launch_link.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/files.hpp"
#include "test-support/running_program.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace vr = orvane::steamvr;
using Args = std::vector<std::string>;

// The launch task's line for a link naming a game that is not installed.
constexpr std::string_view task_line = "launch link names a game that is not installed; ignored";

// The option is a bare switch and need not stand next to the link. In the third case the call link
// is skipped and g2 wins over the later g1. An option written with "=1" does not count, and a link
// without the option gives nothing.
TEST(LaunchLinkStart, TheOptionTakesTheFirstLaunchLinkAnywhere) {
  const std::string link = "k-launcher://launch/g1?mode=vr";
  const std::pair<Args, std::optional<std::string>> cases[] = {
      {{"l", "--handle-launch-link", link}, "g1"},
      {{"l", link, "--handle-launch-link"}, "g1"},
      {{"l", "k-launcher://call/1", "--handle-launch-link", "k-launcher://launch/g2", link}, "g2"},
      {{"l", "--handle-launch-link"}, std::nullopt},
      {{"l", "--handle-launch-link", "k-launcher://auth?code=1&state=2"}, std::nullopt},
      {{"l", link}, std::nullopt},
      {{"l", "--handle-launch-link=1", link}, std::nullopt},
  };
  for (const auto& [args, game] : cases) {
    auto got = vr::handled_launch_link(args);
    // Turns the result into an optional game id, so "no link" and "this game" are compared in one
    // step. The last argument labels a failure.
    EXPECT_EQ(got ? std::optional(got->game) : std::nullopt, game) << args.back();
  }
}

// Both rounds run the route listener and the start link's hand-over on the same command line, with
// one log capture across them. The final count of one shows that the bare option logs nothing and
// that the two paths together do not handle the link twice.
TEST(LaunchLinkStart, ListenerHandsTheStartLinkToTheTaskOnce) {
  test_support::TempEnv env;
  logging::LogCapture logs;
  // Without a link first: had it started anything, two lines would show.
  for (const Args& args :
       {Args{"l", "--handle-launch-link"}, Args{"l", "k-launcher://launch/g1", "--handle-launch-link"}}) {
    // Declared before the runtime, so the runtime is destroyed first even if something throws on
    // the way.
    shell::HeadlessShell app(shell::build_app_context({}), args);
    // The runtime ends (its task with it) before the shell does.
    auto rt = std::make_unique<runtime::Runtime>(2);
    // A shared pointer with an empty owner: it points at the runtime but does not keep it alive.
    // With real ownership here, the reset below would not end the runtime while the shell still
    // held it.
    app.manage<runtime::Runtime>(std::shared_ptr<runtime::Runtime>(std::shared_ptr<void>(), rt.get()));
    auto state = orvane::make_app_state(std::make_shared<orvane::core::ShellEvents>(app), *rt);
    // An empty store, so g1 is not installed and the task logs the line this test counts.
    state->installed = orvane::core::InstalledStore();
    auto routes = orvane::link_routes(state, std::make_shared<orvane::calls::PendingCallLink>());
    orvane::links::listen(app, std::make_shared<const orvane::links::RouteTable>(std::move(routes)));
    orvane::game::vr::take_handled_launch_link({app.poster(), app.context().identity.identifier},
                                               orvane::game::link_context(*state), app.process_args());
    // Only the round with a link has three arguments, and only there is a line expected. The wait
    // lasts at most 5000 times 2 ms, about ten seconds.
    if (args.size() == 3)
      for (int i = 0; i < 5000 && logs.find(task_line).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Ends this round's tasks before the shell goes and before the next round begins.
    rt.reset();
  }
  EXPECT_EQ(logs.find(task_line).size(), 1u);
}

// The link arrives as a second start in a back end that already runs. Its handling has to reach
// the launch task, yet leave the hidden main window hidden.
TEST(LaunchLinkStart, SecondStartWithTheOptionReachesTheTaskWithoutShowing) {
  test_support::TempEnv env;
  env.set("ORVANE_CREDENTIAL_STORE", "file");
  // A game that runs already: the task leaves it alone and shows nothing.
  const auto dir = env.root() / "games" / "g7";
  orvane::state::LauncherState registry;
  ASSERT_TRUE(orvane::state::register_installed_app(registry, "g7", "Game 7", dir, "1.0"));
  test_support::write_file(dir / "run.sh", test_support::waiting_script);
  // The script is named relative to the game's folder, which is also the working directory. It has
  // to be running before the link is sent, as the test waits for the message about a running game.
  test_support::RunningProgram game({"/bin/sh", "run.sh"}, dir);

  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  // Hidden first, and the answer awaited, so that an invisible window at the end says something
  // about the link.
  invoke.send(R"({"id":1,"cmd":"plugin:window|hide","args":{"label":"main"}})");
  ASSERT_TRUE(invoke.wait_for([](const std::string& l) { return l.starts_with(R"({"id":1,)"); }));
  // This message has no id, so there is no answer to wait for; the task's error text below is the
  // sign that the link was handled.
  invoke.send(
      R"({"second_instance":{"args":["/x/orvane-launcher","--handle-launch-link","k-launcher://launch/g7"],"cwd":"/"}})");
  // Without this wait the visibility question could be answered before the link had been dealt
  // with, and the test would pass for nothing.
  ASSERT_TRUE(invoke.wait_for_error_text("steamvr launch: the game is already running"));
  invoke.send(R"({"id":2,"cmd":"plugin:window|is_visible","args":{"label":"main"}})");
  auto visible = invoke.wait_for([](const std::string& l) { return l.starts_with(R"({"id":2,)"); });
  // If no answer comes in time the value is empty, which differs from this text, so a timeout
  // fails here too.
  EXPECT_EQ(visible, R"({"id":2,"ok":false})");
  invoke.finish();
}

}  // namespace

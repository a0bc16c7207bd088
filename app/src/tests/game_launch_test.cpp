// Starting games as the page asks for it: a store game from the profiles
// recorded in its install folder, a custom game, and the exit that brings the
// window back. The games are small "#!" scripts that report what they got.
#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/launch_fixture.hpp"
#include "app_fixture.hpp"
#include "dispatch.hpp"
#include "game/launch.hpp"
#include "kdist-core/update/state.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "records/records.hpp"
#include "state/launcher_state.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/files.hpp"

namespace {

namespace fs = std::filesystem;
using kdist_core::LaunchProfile;
using kdist_core::Platform;

// Writes what it was started with to $REPORT, waits for $GATE when set, then
// ends as its first argument says: an exit code, or "kill" for SIGKILL.
constexpr std::string_view game_script = R"sh(#!/bin/sh
for a in "$@"; do last=$a; done
{
  echo "args:$*"
  echo "cwd:$(pwd)"
  echo "env:$GAME_ENV"
  case "$last" in --orvane-launcher-ipc=*)
    fds=${last#--orvane-launcher-ipc=}
    if [ -e /proc/$$/fd/${fds%,*} ] && [ -e /proc/$$/fd/${fds#*,} ]; then echo "fds:open"; else echo "fds:closed"; fi;;
  esac
} > "$REPORT.tmp"
mv "$REPORT.tmp" "$REPORT"
if [ -n "$GATE" ]; then while [ ! -e "$GATE" ]; do sleep 0.02; done; fi
[ "$1" = kill ] && kill -9 $$
exit "$1"
)sh";

void write_script(const fs::path& p) {
  test_support::write_file(p, game_script);
  // The execute bit is needed for the script to be started directly as a program.
  fs::permissions(p, fs::perms::owner_all);
}

// The profiles are marked Windows although the games here are shell scripts, because a folder with
// only a Linux profile is answered as unavailable. The working directory is relative to the
// install folder.
LaunchProfile profile(std::string id, std::string exe, std::map<std::string, std::string> env) {
  LaunchProfile p;
  p.id = std::move(id);
  p.name = p.id;
  p.platform = Platform::Windows;
  p.executable = std::move(exe);
  p.env = std::move(env);
  p.working_dir = "bin";
  return p;
}

using launch_fixture::write_kxsync;

struct GameLaunch : AppFixture {
  fs::path library = env.root() / "library";
  fs::path report = env.root() / "report";
  fs::path gate = env.root() / "gate";

  GameLaunch() {
    auto settings = orvane_launcher_core::settings::Settings::defaults();
    // install_dir() builds its paths from this same library, so the folders the tests fill are the
    // ones the launch looks in.
    settings.default_install_dir = library;
    state->settings = orvane::core::SettingsStore(settings);
    state->installed = orvane::core::InstalledStore();
    app->set_command_handler(orvane::invoke_handler(*app, command_parts()));
  }
  ~GameLaunch() override {
    // Any game still waiting is let go and its exit seen before the shell goes.
    test_support::write_file(gate, "");
    // Waits until each launch counted in `started` has its exit event. Only `gate` is opened here,
    // so a test that gives a game another gate must open that one itself.
    app->pump([&] { return exits_seen() == started; });
  }

  fs::path install_dir(std::string_view game = "g") {
    return orvane_launcher_core::paths::app_install_dir(library, game);
  }
  // A store game whose one profile runs bin/game.sh (or `exe`).
  fs::path install_game(std::string exe = "bin\\game.sh") {
    const fs::path dir = install_dir();
    // The script goes to bin/game.sh whatever `exe` says, so a test that names another executable
    // must write it too.
    write_script(dir / "bin/game.sh");
    // The script finds its report and gate through the profile's environment. The default path
    // uses a backslash, which the launch turns into a folder below the install folder.
    write_kxsync(dir, {profile("desktop", exe, {{"REPORT", report.string()}, {"GATE", gate.string()}})});
    return dir;
  }
  void sign_in() {
    // Fills the session in memory, with no call to a service.
    auto s = state->session.lock_blocking();
    s->schema = 2;
    s->token = "ovs_signed-in";
    s->user_handle = "ada";
  }
  void settings(const std::function<void(orvane::AppState::SettingsRecord&)>& change) {
    // The lock is a temporary that lives until the whole statement ends, so `change` runs under it
    // and must not start a launch or call settings() again.
    change(*state->settings.lock_blocking());
  }

  // Counts only games that really started, since only those send an exit event for the destructor
  // to wait for.
  std::size_t started = 0;
  shell::CommandReply launch(std::string_view game, std::string_view req = "{}") {
    auto reply = app->invoke_sync("main", "launch_game", fmt::format(R"({{"gameId":"{}","req":{}}})", game, req));
    // The test is on the text, so it relies on "spawned" being the reply's first member. A reply
    // that is ok but started nothing, with a note instead, isn't counted.
    if (reply.ok && reply.json.starts_with(R"({"spawned":true)")) ++started;
    return reply;
  }
  std::size_t exits_seen() { return events("game-exited").size(); }
  // The game writes its report without the shell hearing of it: look again
  // now and then (for at most about a minute).
  std::string wait_report() {
    // The script writes to a .tmp name and then renames it, so a report that exists is complete
    // and can be read at once.
    for (int i = 0; i < 6000 && !fs::exists(report); ++i) {
      app->pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(fs::exists(report));
    return test_support::read_file(report);
  }
  // Lets the running games end and waits for `n` exits in all.
  void release_and_wait(std::size_t n) {
    // The gate file stays, so games started later with the same gate no longer wait. `n` counts
    // exits from the start of the test, not from this call.
    test_support::write_file(gate, "");
    app->pump([&] { return exits_seen() >= n; });
  }
  bool window_visible() { return app->window_state("main")->visible; }
  bool worker_paused() { return state->installs.pause().lock_blocking()->is_paused(); }
};

// Bad JSON is recorded as a failure with its text. The value returned is a copy, so it may outlive
// the reply.
records::Value parsed(const shell::CommandReply& r) {
  auto v = records::parse(r.json);
  EXPECT_TRUE(v) << r.json;
  return v ? *v : records::Value();
}

TEST_F(GameLaunch, StartsWatchesAndRestores) {
  sign_in();
  settings([](auto& s) { s.pause_during_gameplay = true; });
  const fs::path dir = install_game();

  // The script's first argument is its exit code, so "0" asks for a clean end.
  auto reply = launch("g", R"({"extra_args":["0"]})");
  ASSERT_TRUE(reply.ok) << reply.json;
  auto out = parsed(reply);
  EXPECT_EQ(out.find("spawned")->as_bool(), true);
  EXPECT_EQ(out.find("executable")->as_string(), (dir / "bin/game.sh").string());
  EXPECT_EQ(out.find("working_dir")->as_string(), (dir / "bin").string());
  EXPECT_EQ(out.find("profile_id")->as_string(), "desktop");
  EXPECT_TRUE(out.find("note")->is_null());
  const auto& args = out.find("args")->as_array();
  // The launcher adds its channel argument after those of the request. The script looks for it in
  // last place.
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0].as_string(), "0");
  EXPECT_TRUE(args[1].as_string().starts_with("--orvane-launcher-ipc=")) << args[1].as_string();

  const std::string seen = wait_report();
  // The child must have received exactly what the reply reported, with nothing in between or
  // after.
  EXPECT_NE(seen.find("args:0 " + args[1].as_string() + "\n"), std::string::npos) << seen;
  // The argument names two descriptors parted by a comma. The script looks both up in its own
  // /proc entry, which shows that they stayed open across the start.
  EXPECT_NE(seen.find("fds:open"), std::string::npos) << seen;
  EXPECT_NE(seen.find("cwd:" + (dir / "bin").string() + "\n"), std::string::npos) << seen;

  // While it runs: hidden, the worker paused, the game's channel attached.
  EXPECT_FALSE(window_visible());
  // The game is held at its gate, so these checks can't race with its exit.
  EXPECT_TRUE(worker_paused());
  // Kept apart from the pause itself: this flag marks the pause as made for the game, and it is
  // cleared along with the pause on exit.
  EXPECT_TRUE(state->installs.paused_for_game().load());
  EXPECT_EQ(state->part<orvane::ipc::IpcParts>().sessions->clients().size(), 1u);

  release_and_wait(1);
  EXPECT_EQ(events("game-exited"), std::vector<std::string>{R"({"exit_code":0,"crashed":false})"});
  EXPECT_TRUE(window_visible());
  EXPECT_FALSE(worker_paused());
  EXPECT_FALSE(state->installs.paused_for_game().load());
  EXPECT_TRUE(state->part<orvane::ipc::IpcParts>().sessions->clients().empty());
  EXPECT_EQ(logs.find("resumed update worker after game exit (auto-pause)").size(), 1u);
}

TEST_F(GameLaunch, FirstExitResumesTheWorker) {
  sign_in();
  settings([](auto& s) { s.pause_during_gameplay = true; });
  install_game();
  // With one shared gate both games would end together, and the moment when one has ended and the
  // other still runs could not be seen.
  const fs::path second_gate = env.root() / "gate2";
  // The second game waits on its own gate.
  settings([&](auto& s) {
    // The argument "3" becomes the exit code. Its own report path keeps it from satisfying
    // wait_report(), which must wait for the store game.
    s.custom_games.push_back({"c-1",
                              "Mine",
                              install_dir() / "bin/game.sh",
                              {"3"},
                              std::nullopt,
                              {{"REPORT", (env.root() / "report2").string()}, {"GATE", second_gate.string()}}});
  });
  ASSERT_TRUE(launch("g", R"({"extra_args":["0"]})").ok);
  ASSERT_TRUE(launch("c-1").ok);
  ASSERT_EQ(started, 2u);
  wait_report();
  release_and_wait(1);
  EXPECT_FALSE(worker_paused());  // although the custom game still runs
  EXPECT_TRUE(window_visible());
  // The destructor doesn't open this gate, so the test has to let the second game go.
  test_support::write_file(second_gate, "");
  app->pump([&] { return exits_seen() == 2; });
  // An exit code other than zero is reported as a crash, here 3.
  EXPECT_EQ(events("game-exited")[1], R"({"exit_code":3,"crashed":true})");
  // Still one entry after two exits: the second finds nothing left to resume.
  EXPECT_EQ(logs.find("resumed update worker after game exit (auto-pause)").size(), 1u);
}

TEST_F(GameLaunch, CustomGamesNeedNoSignIn) {
  // sign_in() is not called in this test, so the custom game starts without a session.
  const fs::path exe = env.root() / "custom/run.sh";
  write_script(exe);
  settings([&](auto& s) {
    s.custom_games.push_back({"c-1", "Mine", exe, {"0"}, std::nullopt, {{"REPORT", report.string()}}});
    s.custom_games.push_back({"c-2", "Gone", env.root() / "nowhere.sh", {}, std::nullopt, {}});
  });
  // Arguments of the request follow the stored ones: "0" then "x".
  auto reply = launch("c-1", R"({"extra_args":["x"]})");
  ASSERT_TRUE(reply.ok) << reply.json;
  // The whole text is compared, so the order of the members counts too. The env holds only what
  // the game's entry sets, and the working directory falls back to the executable's folder when
  // the entry gives none.
  EXPECT_EQ(reply.json, fmt::format(R"({{"spawned":true,"executable":{0},"args":["0","x"],"env":{{"REPORT":{1}}},)"
                                    R"("working_dir":{2},"profile_id":null,"note":null}})",
                                    shell::json_quote(exe.string()), shell::json_quote(report.string()),
                                    shell::json_quote(exe.parent_path().string())));
  // The line ends right after "x", so no argument was added behind it.
  EXPECT_NE(wait_report().find("args:0 x\n"), std::string::npos);  // no channel
  app->pump([&] { return exits_seen() == 1; });
  EXPECT_TRUE(window_visible());

  // A missing file is something the user can mend, so the reply is a normal one with a note, not
  // an error.
  auto missing = parsed(launch("c-2"));
  EXPECT_FALSE(missing.find("spawned")->as_bool());
  EXPECT_TRUE(missing.find("executable")->is_null());
  EXPECT_EQ(missing.find("note")->as_string(), fmt::format("Executable not found: {}. Edit the game to fix its path.",
                                                           (env.root() / "nowhere.sh").string()));
  EXPECT_EQ(logs.find("launch blocked: custom game executable not found").size(), 1u);

  // A store game is another matter.
  install_game();
  // The game's files are in place, so the sign-in is all that is lacking, and this time the reply
  // is an error.
  auto store = launch("g");
  EXPECT_FALSE(store.ok);
  EXPECT_EQ(store.json, shell::json_quote("Not signed in"));
}

TEST_F(GameLaunch, FixableFailuresAnswerANote) {
  sign_in();
  // Taken from the launcher's own table of texts, so a change of wording there doesn't break the
  // cases.
  const std::string unavailable(orvane_launcher_core::game::status_text(orvane::game::LaunchStatus::Unavailable));
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string note;
    const char* log;
  };
  // Each case prepares an install folder that has just been wiped. Settings are not reset between
  // cases, so the override set by the last one would carry over to any case added after it.
  const Case cases[] = {
      {"no .kxsync", [&] { fs::create_directories(install_dir()); }, std::string(orvane::game::not_fully_installed),
       "launch blocked: no launch profile for this platform in cached config and no custom executable set"},
      {"only a linux profile",
       [&] {
         auto p = profile("l", "game.sh", {});
         p.platform = Platform::Linux;
         write_kxsync(install_dir(), {p});
       },
       unavailable,
       "launch blocked: no launch profile for this platform in cached config and no custom executable set"},
      {"escaping executable", [&] { write_kxsync(install_dir(), {profile("d", "..\\x.exe", {})}); }, unavailable,
       "launch blocked: profile executable escapes the install directory"},
      {"missing executable", [&] { write_kxsync(install_dir(), {profile("d", "bin\\gone.sh", {})}); },
       "Game files are incomplete - run an update or verify files.",
       "launch blocked: profile executable not found on disk (incomplete install)"},
      {"missing custom executable",
       [&] {
         // bin\game.sh isn't on disk either, yet the note speaks of the custom executable: an
         // override is judged in place of the profile's own file.
         write_kxsync(install_dir(), {profile("d", "bin\\game.sh", {})});
         settings([&](auto& s) { s.launch_overrides["g"]["d"].executable = (env.root() / "gone.sh").string(); });
       },
       "The custom executable set in Launch options wasn't found on disk - check its path.",
       "launch blocked: custom executable from launch options not found on disk"},
  };
  for (const auto& c : cases) {
    // Removes what the case before left behind, so each failure comes from its own preparation.
    fs::remove_all(install_dir());
    c.prepare();
    auto out = parsed(launch("g", R"({"extra_args":["e"]})"));
    // Each of these replies is a normal one with a note, and its executable is null even where a
    // profile was found.
    EXPECT_FALSE(out.find("spawned")->as_bool()) << c.what;
    EXPECT_TRUE(out.find("executable")->is_null()) << c.what;
    EXPECT_EQ(out.find("note")->as_string(), c.note) << c.what;
    // Nothing resolved carries nothing of the request either.
    EXPECT_EQ(out.find("args")->as_array().size(), out.find("profile_id")->is_null() ? 0u : 1u) << c.what;
    EXPECT_FALSE(logs.find(c.log).empty()) << c.what;
  }
  EXPECT_TRUE(window_visible());
  EXPECT_EQ(started, 0u);
}

TEST_F(GameLaunch, AntiCheatRouteGetsNoChannel) {
  sign_in();
  const fs::path dir = install_game("EACLauncher.EXE");
  // install_game() only names this file in the profile. Without it on disk the launch would stop
  // at the missing executable.
  write_script(dir / "EACLauncher.EXE");
  // The log below gives only the last part of this path: bin\TolmekVR.exe becomes TolmekVR.exe.
  test_support::write_file(dir / "EasyAntiCheat/Settings.json",
                           R"({"productid":"x","executable":"bin\\TolmekVR.exe"})");
  auto out = parsed(launch("g", R"({"extra_args":["0"]})"));
  ASSERT_TRUE(out.find("spawned")->as_bool());
  // Only the "0" of the request is left: no channel argument is added for this launcher.
  ASSERT_EQ(out.find("args")->as_array().size(), 1u);
  // The script prints a "fds:" line only when its last argument is the channel's, so the absence
  // of one confirms it from the child's side.
  EXPECT_EQ(wait_report().find("fds:"), std::string::npos);
  auto logged = logs.find("started the game through Easy Anti-Cheat; expecting it on the session channel");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].field("game"), "TolmekVR.exe");
  EXPECT_TRUE(state->part<orvane::ipc::IpcParts>().sessions->clients().empty());
  release_and_wait(1);
}

TEST(GameLaunchHelpers, AntiCheatSettingsAndNames) {
  test_support::TempDir dir;
  // There is no settings file yet, and the default name is the answer.
  EXPECT_EQ(orvane::game::eac_game_executable(dir.path()), "Tolmek.exe");
  // Only a string under "executable" is used, and it comes back with its folders. A number, a
  // missing key, an array or broken JSON gives the default name instead of an error.
  const std::pair<const char*, const char*> files[] = {
      {R"({"executable":"Game\\Bin\\T.exe"})", "Game\\Bin\\T.exe"},
      {R"({"executable":5})", "Tolmek.exe"},
      {R"({"other":"x"})", "Tolmek.exe"},
      {R"(["executable"])", "Tolmek.exe"},
      {"{not json", "Tolmek.exe"},
  };
  for (const auto& [text, want] : files) {
    test_support::write_file(dir / "EasyAntiCheat/Settings.json", text);
    EXPECT_EQ(orvane::game::eac_game_executable(dir.path()), want) << text;
  }
  // Both kinds of slash part the names on any platform, and one at the end is ignored, so "a/b/"
  // gives "b".
  EXPECT_EQ(orvane::game::file_name_text("Game\\Bin\\T.exe"), "T.exe");
  EXPECT_EQ(orvane::game::file_name_text("a/b/"), "b");
  EXPECT_EQ(orvane::game::file_name_text("T.exe"), "T.exe");
  EXPECT_EQ(orvane::game::file_name_text(".."), "..");
  // Only the last part of the path counts, in any letter case, and it must match as a whole: a
  // further ".sh" rules it out.
  EXPECT_TRUE(orvane::game::is_eac_launcher("/g/EACLauncher.EXE"));
  EXPECT_TRUE(orvane::game::is_eac_launcher("bin\\eaclauncher.exe"));
  EXPECT_FALSE(orvane::game::is_eac_launcher("/g/EACLauncher.exe.sh"));
}

TEST_F(GameLaunch, OnlyProgramsAndScriptsStart) {
  sign_in();
  const fs::path dir = install_game();
  // The text has no "#!" line, so the system can't run it. It must not be handed to a shell
  // instead, as execvp would do.
  test_support::write_file(dir / "bin/game.sh", "MZ not a program here");
  // With the execute bit set, the start fails because of the contents and not for lack of
  // permission.
  fs::permissions(dir / "bin/game.sh", fs::perms::owner_all);
  auto reply = launch("g");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json, shell::json_quote("Exec format error"));
  // A failed start must leave things as they were: the window still shown and no channel attached.
  EXPECT_TRUE(window_visible());
  EXPECT_TRUE(state->part<orvane::ipc::IpcParts>().sessions->clients().empty());
}

// ---- Through the harness --------------------------------------------------

bool is_answer(const std::string& line, int id) { return line.starts_with(fmt::format(R"({{"id":{},)", id)); }

TEST(GameLaunchThroughInvoke, ExitStatusesReachThePage) {
  test_support::TempEnv env;
  // The environment is set before the session is saved and the harness started, because the
  // harness is a process of its own and has to find that session.
  env.set("ORVANE_CREDENTIAL_STORE", "file");
  test_support::FakeService svc;
  env.set("TOLMEK__API__BASE_URL", svc.base_url());
  // The variable above is for the harness; this call sets the same address for the code that runs
  // in this process.
  orvane_launcher_core::session::set_api_base_url(svc.base_url());
  orvane_launcher_core::session::Session session;
  session.schema = 2;
  session.token = "ovs_stored";
  session.user_handle = "ada";
  session.registered = true;
  ASSERT_TRUE(orvane_launcher_core::session::save(session));

  const fs::path dir = env.root() / "Games/T";
  const fs::path report = env.root() / "report";
  write_script(dir / "bin/game.sh");
  write_script(dir / "EACLauncher.EXE");
  // Both profiles run the same script. A request without a profile_id gets "desktop", while "eac"
  // has to be asked for by id.
  write_kxsync(dir, {profile("desktop", "bin/game.sh", {{"REPORT", report.string()}}),
                     profile("eac", "EACLauncher.EXE", {{"REPORT", report.string()}})});
  orvane::state::LauncherState registry;
  // The folder is found through this entry, so it must be recorded before the first launch.
  ASSERT_TRUE(orvane::state::register_installed_app(registry, "g", "T", dir, "1.0"));

  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  struct Case {
    const char* req;
    const char* exited;
    bool channel;
  };
  // A game ended by a signal reports the negated signal number: SIGKILL is 9, hence -9, and it
  // counts as a crash.
  const Case cases[] = {
      {R"({"extra_args":["0"]})", R"({"exit_code":0,"crashed":false})", true},
      {R"({"extra_args":["3"]})", R"({"exit_code":3,"crashed":true})", true},
      {R"({"extra_args":["kill"]})", R"({"exit_code":-9,"crashed":true})", true},
      {R"({"profile_id":"eac","extra_args":["0"]})", R"({"exit_code":0,"crashed":false})", false},
  };
  int id = 0;
  for (const auto& c : cases) {
    // Without this, a round could read the report of the one before.
    fs::remove(report);
    ++id;
    invoke.send(fmt::format(R"({{"id":{},"cmd":"launch_game","args":{{"gameId":"g","req":{}}}}})", id, c.req));
    // A quick game may exit before its launch is answered.
    std::optional<std::string> answer, exited;
    // Takes the two lines in whichever order they come and stores each in its own slot. If no line
    // arrives, the loop ends and the assertion after it fails.
    while (!answer || !exited) {
      auto l = invoke.wait_for(
          [&](const std::string& l) { return is_answer(l, id) || l.starts_with(R"({"event":"game-exited")"); });
      if (!l) break;
      (is_answer(*l, id) ? answer : exited) = *l;
    }
    ASSERT_TRUE(answer && exited) << c.req;
    auto line = records::parse(*answer);
    ASSERT_TRUE(line && line->find("ok")) << *answer;
    const records::Value& out = *line->find("ok");
    EXPECT_TRUE(out.find("spawned")->as_bool());
    const auto& args = out.find("args")->as_array();
    const std::string& last = args.back().as_string();
    EXPECT_EQ(*exited, fmt::format(R"({{"event":"game-exited","payload":{}}})", c.exited));
    // No waiting is needed: the script puts its report in place before it exits, and the exit
    // event has already arrived.
    const std::string seen = test_support::read_file(report);
    if (c.channel) {
      ASSERT_EQ(args.size(), 2u) << *answer;
      EXPECT_TRUE(last.starts_with("--orvane-launcher-ipc=")) << last;
      // The value has the form "A,B", and the text before the comma must not be empty.
      const auto fds = last.substr(last.find('=') + 1);
      const auto comma = fds.find(',');
      ASSERT_NE(comma, std::string::npos);
      EXPECT_FALSE(fds.substr(0, comma).empty());
      EXPECT_NE(seen.find("fds:open"), std::string::npos) << seen;
    } else {
      EXPECT_EQ(args.size(), 1u) << *answer;
      EXPECT_EQ(seen.find("fds:"), std::string::npos) << seen;
    }
  }
  // All four launches ran in one harness process, which must still end cleanly after them.
  const auto run = invoke.finish();
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

}  // namespace

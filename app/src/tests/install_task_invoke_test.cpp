// Installing, pausing, discarding, uninstalling and moving games as the page
// asks for it, through the command harness against the loopback service and
// CDN, with real programs running from install folders.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/invoke_ask.hpp"
#include "app-test-support/update_fixture.hpp"
#include "installed_registry.hpp"
#include "state/launcher_state.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/files.hpp"
#include "test-support/helper_program.hpp"
#include "test-support/running_program.hpp"

namespace {

namespace fs = std::filesystem;
namespace kc = kdist_core;
using test_support::Bytes;
using test_support::random_bytes;
using update_fixture::install_args;
using installed_registry::registered;
using installed_registry::registry;
using update_fixture::Invoke;

// Gives the text as a JSON string with its quotes and escapes, so the {} that receives it in an
// expected answer must have no quotes of its own.
std::string quoted(const std::string& s) { return records::to_text(records::Value(s)).value(); }

// Keeps one depot for the whole test, so that its files stay the same while the offered version
// may change.
struct InstallTask : update_fixture::UpdateFixture {
  test_support::Depot depot = test_support::make_depot("d1", 1024, 1);

  // d1: a large file and a small one.
  void publish(std::string version = "1.0.0") {
    // Fills the depot only while it is empty: a second publish offers the same files under another
    // version, and a depot that a test has already filled is left as it is.
    if (depot.manifest.files.empty()) {
      // A test that checks the installed file calls random_bytes again with 64 KiB and 1, so these
      // arguments must stay the same in both places.
      depot.add(cdn, "large.bin", random_bytes(std::size_t{64} * 1024, 1));
      depot.add(cdn, "small.bin", random_bytes(100, 2));
    }
    offer(std::move(version), depot);
  }
  // Lists the .kxpart files at any depth below the root. A root that does not exist gives an empty
  // list, so an empty result does not tell whether the folder is there.
  static std::vector<fs::path> part_files(const fs::path& root) {
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code forms report a failed open or step in ec instead of throwing, and the loop
    // looks at ec before it uses the iterator again.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().string().ends_with(".kxpart")) out.push_back(it->path());
    return out;
  }
  // Starts install_updates, waits until the large file downloads, cancels.
  std::string cancelled_install(Invoke& invoke, bool discard) {
    // Sent instead of called, because the answer comes only after the cancel below; the last wait
    // finds it by its id 100.
    invoke.send(fmt::format(R"({{"id":100,"cmd":"install_updates","args":{}}})", install_args()));
    // Waiting for the start of large.bin puts the cancel inside a running download. Callers set
    // trickle(depot) beforehand, or the install could finish before the cancel arrives.
    auto started = invoke.wait_for([](const std::string& l) {
      return l.find(R"("kind":"file_started","path":"large.bin")") != std::string::npos;
    });
    EXPECT_TRUE(started);
    // The cancel has an answer of its own, which is null; how the install ended is told in the
    // answer to id 100.
    EXPECT_EQ(invoke.call("cancel_install", fmt::format(R"({{"discard":{}}})", discard)), R"({"ok":null})");
    auto answer = invoke.wait_for([](const std::string& l) { return l.starts_with(R"({"id":100,)"); });
    // Drops the id so that the rest reads like an answer of call: {"id":100,"ok":{}} becomes
    // {"ok":{}}. A missing answer gives a text that equals no expected outcome, so the caller's
    // comparison fails instead of reading an empty optional.
    return answer ? "{" + answer->substr(std::string(R"({"id":100,)").size()) : "(no answer)";
  }
  // The whole answer of a cancelled install. Version is empty and installed_version_after is null,
  // even where an older version is on record, and exactly one of paused and discarded is true.
  std::string paused_outcome(bool discarded) const {
    return fmt::format(R"({{"ok":{{"version":"","branch":"main","install_dir":{},"up_to_date_before":false,)"
                       R"("installed_version_after":null,"paused":{},"discarded":{}}}}})",
                       quoted(game_dir("g").string()), !discarded, discarded);
  }
};

TEST_F(InstallTask, RefusedWhileAProgramRunsFromTheFolder) {
  sign_in();
  publish();
  const fs::path dir = game_dir("g");
  {
    // Two programs of the same name run from different folders of one game, so the refusal has two
    // processes to choose from.
    test_support::RunningCopy one(dir / "bin" / "game");
    test_support::RunningCopy two(dir / "tools" / "game");
    // The refusal names a single process, the one with the lowest PID. Numbers can wrap around, so
    // the copy started first need not have the lower one: with 812 and 815 the answer must say PID
    // 812.
    const pid_t lowest = std::min(one.pid(), two.pid());
    Invoke invoke;
    EXPECT_EQ(invoke.call("install_updates", install_args()),
              fmt::format(R"({{"err":"Tolmek is still running (game, PID {}). Close it, or end it in Task Manager if )"
                          R"(it has stopped responding, then try again."}})",
                          lowest));
    // The answer keeps the order and the repeats of the question: g asked twice comes back twice,
    // and other, from which nothing runs, is left out.
    EXPECT_EQ(invoke.call("running_games", R"({"gameIds":["other","g","g"]})"), R"({"ok":["g","g"]})");
    invoke.finish();
  }
  // A script run by its interpreter counts as well.
  test_support::write_file(dir / "run.sh", test_support::waiting_script);
  // The running program is /bin/sh, which lies outside the game's folder; only its argument run.sh
  // and its working directory lead back to the game.
  test_support::RunningProgram script({"/bin/sh", "run.sh"}, dir);
  Invoke invoke;
  const std::string refused = invoke.call("install_updates", install_args());
  EXPECT_TRUE(refused.starts_with(R"({"err":"Tolmek is still running ()")) << refused;
  // The bracket after the number keeps a short PID from matching the start of a longer one, as 81
  // would match 812.
  EXPECT_NE(refused.find(fmt::format("PID {})", script.pid())), std::string::npos) << refused;
  EXPECT_EQ(invoke.call("running_games", R"({"gameIds":[]})"), R"({"ok":[]})");
  invoke.finish();
  // The check for running programs comes before any traffic, so neither the CDN nor the manifest
  // service may have been asked for anything.
  EXPECT_EQ(cdn.requests(), 0u);
  EXPECT_TRUE(manifest_requests().empty());
}

TEST_F(InstallTask, SignedOutAfterTheFolderWasPrepared) {
  Invoke invoke;
  EXPECT_EQ(invoke.call("install_updates", install_args()), R"({"err":"Not signed in"})");
  invoke.finish();
  // Looks at the library folder, the parent of the game's own: it has to exist although the
  // install got no further than the sign-in check.
  EXPECT_TRUE(fs::is_directory(game_dir("g").parent_path()));
  EXPECT_TRUE(manifest_requests().empty());
}

// The answer and the log line of a failed install carry the whole cause.
TEST_F(InstallTask, AFailedInstallIsAnsweredAndLoggedWithItsCause) {
  sign_in();
  // The depot is published by hand because its entry has to be changed before it is offered. The
  // files do reach the CDN, so it is only the fetch of the manifest that fails.
  depot.add(cdn, "small.bin", random_bytes(100, 2));
  auto entry = depot.publish(cdn);
  entry.manifest_url = cdn.base_url() + "/manifests/gone";
  offer("1.0.0", {entry});
  Invoke invoke;
  const std::string answer = invoke.call("install_updates", install_args());
  const auto run = invoke.finish();
  // The cause is a chain: first the step that failed, with its depot, then the request with its
  // full URL and status. Losing either part on the way to the answer fails the test.
  const std::string cause =
      "fetch encrypted manifest for depot d1: GET " + *entry.manifest_url + " returned 404 Not Found";
  EXPECT_EQ(answer, R"({"err":)" + quoted(cause) + "}");
  std::string logged;
  // Cuts the log from the words "install: failed" to the end of that line. The body runs at most
  // once, since the text it cuts is never empty. Without a match, logged stays empty and the check
  // below prints the whole log.
  for (std::size_t at = run.log.find("install: failed"); at != std::string::npos && logged.empty();)
    logged = run.log.substr(at, run.log.find('\n', at) - at);
  EXPECT_NE(logged.find(cause), std::string::npos) << run.log;
}

TEST_F(InstallTask, InstallsRegistersAndResumesAPausedInstall) {
  sign_in();
  publish();
  trickle(depot);
  Invoke invoke;
  EXPECT_EQ(cancelled_install(invoke, false), paused_outcome(false));
  // A paused first install is not in the registry yet; the entry is expected only after the second
  // install has completed.
  EXPECT_FALSE(registered("g"));

  // Lifts the trickle so that the second install can run to its end. The same harness process goes
  // on, so a paused install must leave nothing behind in it that blocks the next.
  cdn.clear_behaviour();
  const std::string done = invoke.call("install_updates", install_args());
  EXPECT_EQ(done,
            fmt::format(R"({{"ok":{{"version":"1.0.0","branch":"main","install_dir":{},"up_to_date_before":false,)"
                        R"("installed_version_after":"1.0.0","paused":false,"discarded":false}}}})",
                        quoted(game_dir("g").string())));
  invoke.finish();
  ASSERT_TRUE(registered("g"));
  EXPECT_EQ(registered("g")->display_name, "Tolmek");
  EXPECT_EQ(registered("g")->installed_version, "1.0.0");
  // A completed install leaves no .kxpart files, neither its own nor those of the paused one.
  EXPECT_TRUE(part_files(game_dir("g")).empty());
}

// An update stopped once it began changing files leaves a tree of two
// versions under the old record: it is not launched until an update completes.
TEST_F(InstallTask, AnUnfinishedUpdateIsNotLaunchedUntilTheNextOneCompletes) {
  sign_in();
  registry({{"g", "Tolmek"}});
  record_installed("g", "0.9.0", {});
  // The offered depot has no dropped.bin, so the update has to remove it. That it is gone after
  // the cancel proves that the tree had already begun to change.
  test_support::write_file(game_dir("g") / "dropped.bin", "only in 0.9.0");
  publish("1.0.0");
  trickle(depot);
  // This file marks a tree whose update has begun but not completed: it is there after the cancel
  // and gone after the next full install.
  const fs::path mark = game_dir("g") / ".kxsync.updating";
  const std::string incomplete = R"("note":"Game files are incomplete - run an update or verify files.")";
  Invoke invoke;
  EXPECT_EQ(cancelled_install(invoke, false), paused_outcome(false));
  EXPECT_FALSE(fs::exists(game_dir("g") / "dropped.bin"));  // cleaned before the stop
  EXPECT_TRUE(fs::exists(mark));
  // The record still says 0.9.0, so the version alone would make the mixed tree look like a whole
  // install; the mark beside it is what tells them apart.
  EXPECT_EQ(kc::update::installed_version(kc::update::Updater(game_dir("g"), kc::Platform::Windows)), "0.9.0");

  // Both commands answer ok with spawned false and give the reason in the note, so a caller must
  // not take ok to mean that a game started.
  for (const char* cmd : {"launch_game", "dry_run_launch"}) {
    const std::string answer = invoke.call(cmd, R"({"gameId":"g","req":{}})");
    EXPECT_TRUE(answer.starts_with(R"({"ok":{"spawned":false,)")) << answer;
    EXPECT_NE(answer.find(incomplete), std::string::npos) << cmd << ": " << answer;
  }
  const std::string check = invoke.call("check_for_updates", R"({"gameId":"g"})");
  // Offered as an unfinished install (Repair), not as an update from 0.9.0.
  EXPECT_NE(check.find(R"("kind":"available","installed_version":null,"available_version":"1.0.0")"), std::string::npos)
      << check;

  cdn.clear_behaviour();
  const std::string done = invoke.call("install_updates", install_args());
  EXPECT_NE(done.find(R"("installed_version_after":"1.0.0")"), std::string::npos) << done;
  EXPECT_FALSE(fs::exists(mark));
  // Only this note has to be gone. The rest of the answer is not compared, as the depot holds two
  // files of random bytes and nothing to launch.
  const std::string after = invoke.call("dry_run_launch", R"({"gameId":"g","req":{}})");
  EXPECT_EQ(after.find(incomplete), std::string::npos) << after;
  invoke.finish();
  // The whole content is compared, since a file resumed from a partial download could have the
  // right size and still hold wrong bytes.
  const std::string large = test_support::read_file(game_dir("g") / "large.bin");
  EXPECT_TRUE(Bytes(large.begin(), large.end()) == random_bytes(std::size_t{64} * 1024, 1));
}

// The game's folder is a 16 KiB disk of its own (a tmpfs in a private mount
// namespace) that the 64 KiB file cannot fit: the answer says the disk is
// full, not that a program holds the file. The files are written side by
// side, so which of them meets the full disk first is up to timing.
TEST_F(InstallTask, AFullDiskIsNamedInTheAnswer) {
  // Tries the same flags the test needs. The result is nonzero as well when unshare is not
  // installed, so such a machine skips the test instead of failing it.
  if (std::system("unshare -Urm true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "this machine allows no private mount namespace to make a small disk in";
  sign_in();
  publish();
  // The mount needs an existing folder as its mount point. The small disk is seen only inside the
  // new namespace and goes away with the processes in it.
  fs::create_directories(game_dir("g"));
  // After sh -c and its script, the first argument becomes $0 and the second $1: here the harness
  // program and the game's folder. Mapping the user to root in the namespace is what permits the
  // mount. The harness starts only if the mount succeeded, and exec puts it in the shell's place
  // on the same input and output.
  test_support::Conversation invoke({"unshare", "-Urm", "sh", "-c",
                                     R"(mount -t tmpfs -o size=16k none "$1" && exec "$0")",
                                     test_support::program_path("orvane-invoke"), game_dir("g").string()});
  const std::string answer = ask(invoke, 1, "install_updates", install_args());
  invoke.finish();
  EXPECT_TRUE(answer.starts_with(R"({"err":"Couldn't replace large.bin ()") ||
              answer.starts_with(R"({"err":"Couldn't replace small.bin ()"))
      << answer;
  EXPECT_TRUE(answer.ends_with(R"(: the disk is full. Free some space, then choose Repair."})")) << answer;
  // The system's own error text has to stay in the answer beside the plain advice.
  EXPECT_NE(answer.find("No space left on device"), std::string::npos) << answer;
}

TEST_F(InstallTask, DiscardRemovesAFirstInstallButOnlyPartFilesOfAnInstalledGame) {
  sign_in();
  publish("1.0.0");
  trickle(depot);
  {
    Invoke invoke;
    EXPECT_EQ(cancelled_install(invoke, true), paused_outcome(true));
    invoke.finish();
    EXPECT_FALSE(fs::exists(game_dir("g")));
  }
  struct Case {
    const char* what;
    std::function<void()> prepare;
  };
  // Both cases leave a .kxsync file in the folder, the second one not valid JSON. A record that
  // cannot be read must protect the folder just as a good one does, because it does not show that
  // this is a first install.
  const Case cases[] = {
      {"an installed game", [&] { record_installed("g", "0.9.0", {}); }},
      {"a damaged state file", [&] { test_support::write_file(game_dir("g") / ".kxsync", "{not json"); }},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty folder, so that nothing the one before left can decide the
    // result. The trickle set at the top still holds, so these installs are cancelled midway too.
    fs::remove_all(game_dir("g"));
    fs::create_directories(game_dir("g"));
    c.prepare();
    Invoke invoke;
    EXPECT_EQ(cancelled_install(invoke, true), paused_outcome(true)) << c.what;
    invoke.finish();
    EXPECT_TRUE(fs::exists(game_dir("g") / ".kxsync")) << c.what;
    EXPECT_TRUE(fs::exists(game_dir("g") / "small.bin") || fs::exists(game_dir("g") / "large.bin") ||
                fs::is_directory(game_dir("g")))
        << c.what;
    EXPECT_TRUE(part_files(game_dir("g")).empty()) << c.what;
  }
  // The empty id's folder would be the library itself: nothing is touched.
  fs::remove(game_dir("g") / ".kxsync");
  Invoke invoke;
  // The answer is null whether or not anything was removed, so the folder itself is checked
  // afterwards. With its .kxsync just deleted, no record would protect it if the discard did reach
  // the library.
  EXPECT_EQ(invoke.call("discard_partial_install", R"({"gameId":""})"), R"({"ok":null})");
  invoke.finish();
  EXPECT_TRUE(fs::is_directory(game_dir("g")));
}

TEST_F(InstallTask, UninstallRemovesTheFolderAndAnswersTheRemainingGames) {
  registry({{"a", "Alpha"}, {"b", "Beta"}});
  test_support::write_file(game_dir("a") / "data" / "locked.bin", "read only");
  fs::permissions(game_dir("a") / "data" / "locked.bin", fs::perms::owner_read);
  // Deleting a file needs write permission on the folder that holds it, so data, left readable and
  // searchable only, would stop a plain removal. The uninstall has to lift that first.
  fs::permissions(game_dir("a") / "data", fs::perms::owner_read | fs::perms::owner_exec);
  // These five bytes come back as "size_bytes":5 in the list of remaining games that the uninstall
  // of a answers.
  test_support::write_file(game_dir("b") / "b.bin", "12345");
  // Game c is not in the registry: its id alone leads to the folder, and with no display name
  // known the refusal speaks of "The game".
  test_support::RunningCopy running(game_dir("c") / "game");

  Invoke invoke;
  EXPECT_EQ(invoke.call("uninstall_app", R"({"appId":""})"), R"({"err":"Game id cannot be empty"})");
  const std::string refused = invoke.call("uninstall_app", R"({"appId":"c"})");
  EXPECT_TRUE(refused.starts_with(R"({"err":"The game is still running (game, PID )")) << refused;
  const std::string left = invoke.call("uninstall_app", R"({"appId":"a"})");
  EXPECT_TRUE(left.starts_with(R"({"ok":[{"app_id":"b","display_name":"Beta",)")) << left;
  EXPECT_NE(left.find(R"("exists":true,"size_bytes":5})"), std::string::npos) << left;
  EXPECT_EQ(left.find(R"("app_id":"a")"), std::string::npos) << left;
  invoke.finish();
  EXPECT_FALSE(fs::exists(game_dir("a")));
  EXPECT_TRUE(fs::exists(game_dir("c") / "game"));
}

// Two ids that name one folder ("a.b" and "a_b"): the game the registry
// gives it to keeps it whole, and the other is neither removed with it nor
// installed into it, but gets a folder of its own.
TEST_F(InstallTask, TwoGamesNeverShareAFolder) {
  sign_in();
  registry({{"a_b", "Alpha"}});
  record_installed("a_b", "1.0.0", {});
  test_support::write_file(game_dir("a_b") / "keep.bin", "kept");
  // Alpha has no large.bin, so the folder in which this file turns up is the one Beta was
  // installed into.
  depot.add(cdn, "large.bin", random_bytes(std::size_t{64} * 1024, 1));
  test_support::serve_version_manifest(
      svc, test_support::version_manifest("a.b", "main", "1.0.0", {depot.publish(cdn)}, cdn.base_url()));
  // Both ids map to the folder name a_b. It is taken, so a.b gets the same name with -2 added:
  // a_b-2.
  const fs::path own = game_dir("a_b").string() + "-2";
  // Run after each step that could reach Alpha's folder. The ASSERT leaves only this lambda, which
  // is enough to keep the line after it from reading an entry that does not exist; the test itself
  // goes on.
  auto alpha_untouched = [&] {
    EXPECT_EQ(test_support::read_file(game_dir("a_b") / "keep.bin"), "kept");
    EXPECT_FALSE(fs::exists(game_dir("a_b") / "large.bin"));
    ASSERT_TRUE(registered("a_b"));
    EXPECT_EQ(registered("a_b")->install_dir, game_dir("a_b"));
  };

  Invoke invoke;
  // The proposed folder must be the one the install below then uses, or the page would show a path
  // where the game does not end up.
  EXPECT_EQ(invoke.call("proposed_install_dir", R"({"appId":"a.b"})"),
            fmt::format(R"({{"ok":{}}})", quoted(own.string())));
  // Nothing of a.b is installed yet. The uninstall still answers with the remaining games, and
  // must not fall back on a_b, the folder its id maps to.
  const std::string uninstalled = invoke.call("uninstall_app", R"({"appId":"a.b"})");
  EXPECT_TRUE(uninstalled.starts_with(R"({"ok":[{"app_id":"a_b",)")) << uninstalled;
  alpha_untouched();
  const std::string installed = invoke.call("install_updates", install_args("a.b", "Beta"));
  EXPECT_NE(installed.find(fmt::format(R"("install_dir":{})", quoted(own.string()))), std::string::npos) << installed;
  alpha_untouched();
  EXPECT_TRUE(fs::exists(own / "large.bin"));
  ASSERT_TRUE(registered("a.b"));
  EXPECT_EQ(registered("a.b")->install_dir, own);

  // Each uninstall then takes its own folder only.
  const std::string left = invoke.call("uninstall_app", R"({"appId":"a.b"})");
  EXPECT_TRUE(left.starts_with(R"({"ok":[{"app_id":"a_b",)")) << left;
  invoke.finish();
  EXPECT_FALSE(fs::exists(own));
  alpha_untouched();
}

// A registry entry naming the home folder (a damaged state.json), with the
// library outside it: neither uninstalling nor moving the game removes it.
TEST_F(InstallTask, NoRemovalTakesTheHomeFolder) {
  const fs::path home = env.home();
  {
    // Puts the entry into the state by a direct call before the harness starts, so that the
    // commands below meet it as already recorded.
    orvane::state::LauncherState st;
    ASSERT_TRUE(orvane::state::register_installed_app(st, "h", "Home", home, "1.0.0"));
  }
  test_support::write_file(home / "notes.txt", "mine");
  const fs::path elsewhere = env.root() / "elsewhere";

  // The move is refused in the words of a removal, because moving a game ends with removing its
  // old folder; both commands must give the same text.
  const std::string refused = fmt::format(
      R"({{"err":"Could not remove {}: refusing to remove a system, home or launcher folder"}})", home.string());
  Invoke invoke;
  EXPECT_EQ(
      invoke.call("relocate_installed_app", fmt::format(R"({{"appId":"h","parentDir":"{}"}})", elsewhere.string())),
      refused);
  EXPECT_EQ(invoke.call("uninstall_app", R"({"appId":"h"})"), refused);
  // The discard answers null here too, so only the notes file below shows that it removed nothing.
  EXPECT_EQ(invoke.call("discard_partial_install", R"({"gameId":"h"})"), R"({"ok":null})");
  invoke.finish();
  EXPECT_EQ(test_support::read_file(home / "notes.txt"), "mine");
  // A refused removal keeps the entry, so the game is not forgotten while its folder still stands.
  EXPECT_TRUE(registered("h"));
  EXPECT_FALSE(fs::exists(elsewhere / "OrvaneLibrary" / "h"));
}

// Ids that name no folder of their own would reach the library folder (or
// one beside the games): every command that takes a game id refuses them and
// the game installed beside them is left whole.
TEST_F(InstallTask, IdsThatNameNoFolderAreRefusedByEveryCommand) {
  sign_in();
  publish();
  registry({{"g", "Tolmek"}});
  record_installed("g", "1.0.0", {});
  test_support::write_file(game_dir("g") / "keep.bin", "kept");
  const fs::path library = game_dir("g").parent_path();
  const fs::path elsewhere = env.root() / "elsewhere";

  // Two kinds of id are refused: empty or blank ones, and the names . and .., which joined to the
  // library path would mean the library itself and its parent.
  const struct {
    const char* id;
    // Written as it stands inside the JSON answer, with its quotation marks already escaped, since
    // it is pasted into the expected line unchanged.
    const char* refusal;
  } ids[] = {
      {"", "Game id cannot be empty"},
      {"  ", "Game id cannot be empty"},
      {".", R"(\".\" is not a valid game id)"},
      {"..", R"(\"..\" is not a valid game id)"},
  };
  // In the question to running_games the valid id g stands beside the refused one: a single bad id
  // fails the whole question instead of being left out of the answer.
  const struct {
    const char* cmd;
    const char* args;  // {0}: the id
  } commands[] = {
      {"install_updates", R"({{"gameId":"{0}","displayName":"X"}})"},
      {"check_for_updates", R"({{"gameId":"{0}"}})"},
      {"uninstall_app", R"({{"appId":"{0}"}})"},
      {"launch_game", R"({{"gameId":"{0}","req":{{}}}})"},
      {"dry_run_launch", R"({{"gameId":"{0}","req":{{}}}})"},
      {"relocate_installed_app", R"({{"appId":"{0}","parentDir":"{1}"}})"},
      {"running_games", R"({{"gameIds":["g","{0}"]}})"},
      {"proposed_install_dir", R"({{"appId":"{0}"}})"},
  };
  Invoke invoke;
  for (const auto& id : ids) {
    for (const auto& c : commands) {
      SCOPED_TRACE(fmt::format("{} with \"{}\"", c.cmd, id.id));
      // The template is picked in the loop, so fmt can only read it at run time. Doubled braces
      // come out single: {{"gameId":"{0}"}} with the id .. gives {"gameId":".."}. The target
      // folder is {1}, used by the move alone; fmt ignores an argument that a template does not
      // use.
      EXPECT_EQ(invoke.call(c.cmd, fmt::format(fmt::runtime(c.args), id.id, elsewhere.string())),
                fmt::format(R"({{"err":"{}"}})", id.refusal));
    }
    SCOPED_TRACE(id.id);
    // Discarding never fails; it does nothing here.
    EXPECT_EQ(invoke.call("discard_partial_install", fmt::format(R"({{"gameId":"{}"}})", id.id)), R"({"ok":null})");
  }
  invoke.finish();
  EXPECT_EQ(test_support::read_file(game_dir("g") / "keep.bin"), "kept");
  EXPECT_TRUE(fs::exists(game_dir("g") / ".kxsync"));
  EXPECT_TRUE(registered("g"));
  EXPECT_FALSE(fs::exists(elsewhere));
  // The launcher's state.json lies in the library as well and is allowed there; anything else
  // beside the game would have been made by a command that should have refused.
  for (const auto& entry : fs::directory_iterator(library))
    EXPECT_TRUE(entry.path() == game_dir("g") || entry.path().filename() == "state.json") << entry.path();
  EXPECT_TRUE(manifest_requests().empty());
}

struct Relocation : InstallTask {
  // `n` files in the game's folder.
  static void install_files(const std::string& id, std::size_t n, std::size_t size = 10) {
    // Spreads the files over two subfolders, so that a move has to rebuild the tree and not just a
    // flat list: with n = 3, f0 and f2 go into sub0 and f1 into sub1.
    for (std::size_t i = 0; i < n; ++i)
      test_support::write_file(game_dir(id) / fmt::format("sub{}/f{}.bin", i % 2, i), std::string(size, 'x'));
  }
};

TEST_F(Relocation, CopiesVerifiesAndReportsEveryStage) {
  registry({{"g", "Tolmek"}});
  install_files("g", 3);
  test_support::TempDir target;
  Invoke invoke;
  // The spaces around the path are deliberate: the expected folder is built from the path without
  // them, so the command has to trim what it is given.
  const std::string answer = invoke.call("relocate_installed_app",
                                         fmt::format(R"({{"appId":"g","parentDir":" {} "}})", target.path().string()));
  // The game does not go straight into the chosen folder but into OrvaneLibrary below it.
  const fs::path moved = orvane_launcher_core::paths::app_install_dir(target / "OrvaneLibrary", "g");
  EXPECT_EQ(answer, fmt::format(R"({{"ok":{}}})", quoted(moved.string())));
  const auto run = invoke.finish();
  std::vector<std::string> stages;
  // An event without a readable stage is listed as "?" instead of being dropped, so the comparison
  // below fails visibly.
  for (const auto& e : run.events("relocate-progress")) {
    auto v = records::parse(e);
    stages.push_back(v && v->find("stage") ? v->find("stage")->as_string() : "?");
  }
  // Three files give three copying events but four verifying ones, the last of them a closing
  // event with no current file. The cleaning stage comes after all of these, so the old folder is
  // not removed before the copy has been checked.
  EXPECT_EQ(stages, (std::vector<std::string>{"preparing", "copying", "copying", "copying", "verifying", "verifying",
                                              "verifying", "verifying", "cleaning", "done"}));
  const auto events = run.events("relocate-progress");
  // Three files of 10 bytes make total_bytes 30. Index 7 below is that closing verifying event,
  // after one preparing, three copying and three verifying.
  EXPECT_EQ(events[0], R"({"stage":"preparing","app_id":"g","total_files":3,"total_bytes":30})");
  EXPECT_EQ(events[7], R"({"stage":"verifying","app_id":"g","files_done":3,"total_files":3,"current_file":""})");
  EXPECT_FALSE(fs::exists(game_dir("g")));
  EXPECT_EQ(test_support::read_file(moved / "sub1/f1.bin"), std::string(10, 'x'));
  // Reads the state from the disk again, to show that the new folder was saved and not merely
  // answered.
  const auto st = orvane::state::read_state_at(orvane::state::state_path());
  ASSERT_TRUE(st);
  EXPECT_EQ(st->installed_apps.at("g").install_dir, moved);
}

TEST_F(Relocation, RefusalsAreAnsweredAndSentAsErrors) {
  registry({{"g", "Tolmek"}, {"h", "Other"}});
  // Twenty files of 4 MiB make 80 MiB a game, enough to keep the first move busy until the second
  // request arrives.
  install_files("g", 20, 4 << 20);
  install_files("h", 20, 4 << 20);
  test_support::TempDir a, b;
  Invoke invoke;
  EXPECT_EQ(invoke.call("relocate_installed_app", R"({"appId":"g","parentDir":"   "})"),
            R"({"err":"Destination directory cannot be empty"})");
  EXPECT_EQ(invoke.call("relocate_installed_app", R"({"appId":"g","parentDir":"relative/x"})"),
            R"({"err":"relative/x is not an absolute path"})");
  // The folder that holds the game now.
  const std::string default_dir = orvane_launcher_core::settings::Settings::defaults().default_install_dir.string();
  // Choosing the folder that already holds the game must not add another OrvaneLibrary below it,
  // so the target comes out as the present folder.
  EXPECT_EQ(
      invoke.call("relocate_installed_app", fmt::format(R"({{"appId":"g","parentDir":{}}})", quoted(default_dir))),
      R"({"err":"relocate: destination is the same as the current install location"})");
  // Two at once: one moves its game, the other is refused at once.
  invoke.send(fmt::format(R"({{"id":201,"cmd":"relocate_installed_app","args":{{"appId":"g","parentDir":{}}}}})",
                          quoted(a.path().string())));
  invoke.send(fmt::format(R"({{"id":202,"cmd":"relocate_installed_app","args":{{"appId":"h","parentDir":{}}}}})",
                          quoted(b.path().string())));
  std::map<int, std::string> answers;
  // Either request may win and either answer may come first, so they are sorted by id; the prefix
  // matches both 201 and 202. If a wait brings nothing, the loop ends and the checks below fail on
  // the missing answer.
  while (answers.size() < 2) {
    auto l = invoke.wait_for([](const std::string& l) { return l.starts_with(R"({"id":20)"); });
    if (!l) break;
    answers[l->starts_with(R"({"id":201,)") ? 201 : 202] = *l;
  }
  const auto run = invoke.finish();
  const std::string refusal = R"("err":"another relocation is already in progress")";
  // A refusal of 202 means that g moved; otherwise h must have. The two checks after this then
  // demand one refusal and one success, so two successes or two refusals both fail.
  const bool g_moved = answers[202].find(refusal) != std::string::npos;
  EXPECT_NE(answers[g_moved ? 202 : 201].find(refusal), std::string::npos) << answers[201] << answers[202];
  EXPECT_NE(answers[g_moved ? 201 : 202].find(R"("ok":)"), std::string::npos) << answers[201] << answers[202];
  std::vector<std::string> errors;
  for (const auto& e : run.events("relocate-progress"))
    if (e.starts_with(R"({"stage":"error")")) errors.push_back(e);
  // The empty and the relative destination were refused in their answers only. Error events come
  // from the same-folder refusal, always for g, and then from whichever game lost the race.
  EXPECT_EQ(
      errors,
      (std::vector<std::string>{
          R"({"stage":"error","app_id":"g","message":"relocate: destination is the same as the current install location"})",
          fmt::format(R"({{"stage":"error","app_id":"{}","message":"another relocation is already in progress"}})",
                      g_moved ? "h" : "g")}));
}

TEST_F(Relocation, AGoneFolderOnlyMovesTheEntry) {
  registry({{"h", "Other"}});
  test_support::TempDir b;
  Invoke invoke;
  const fs::path moved = orvane_launcher_core::paths::app_install_dir(b / "OrvaneLibrary", "h");
  EXPECT_EQ(invoke.call("relocate_installed_app",
                        fmt::format(R"({{"appId":"h","parentDir":{}}})", quoted(b.path().string()))),
            fmt::format(R"({{"ok":{}}})", quoted(moved.string())));
  const auto run = invoke.finish();
  // With nothing to copy or verify, the done event is the only one sent.
  EXPECT_EQ(run.events("relocate-progress"),
            std::vector<std::string>{
                fmt::format(R"({{"stage":"done","app_id":"h","new_install_dir":{}}})", quoted(moved.string()))});
  // No empty folder is made at the target, so the new location does not exist on the disk, just as
  // the old one did not.
  EXPECT_FALSE(fs::exists(moved));
}

}  // namespace

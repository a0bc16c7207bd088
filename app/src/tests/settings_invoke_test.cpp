// The settings screen's commands as the page uses them, through the back end
// without a window, against real folders and a real settings file.
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/invoke_ask.hpp"
#include "app-test-support/invoke_fixture.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "platform/known_folders.hpp"
#include "records/records.hpp"
#include "state/launcher_state.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/files.hpp"
#include "test-support/planted_fifo.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
namespace settings = orvane_launcher_core::settings;

// Starts the orvane-invoke program, sends it numbered commands as JSON and compares the answers
// with the files on disk. Most tests prepare settings, state and folders first, so that the
// program finds them when it runs, then hold one Conversation whose finish() gives the exit code
// and the error output. member() and json_text() both produce JSON text, so a value in an answer
// and a path on disk can be compared directly, quotes included. Tests that look at the saved
// settings read the file again from outside the program.
struct SettingsInvoke : invoke_fixture::ServiceMachine {
  SettingsInvoke() {}
};

// The text of one member of an answer's result.
std::string member(const std::string& answer, std::string_view key) {
  const records::Value v = ok_value(answer);
  const records::Value* m = v.find(key);
  // Strings keep their quotes here, and a member that is null gives "null", while one that is not
  // there gives "absent".
  return m ? records::to_text(*m).value() : "absent";
}

std::string json_text(const fs::path& p) { return records::to_text(p.string()).value(); }

TEST_F(SettingsInvoke, TheViewMeasuresTheCacheAndListsTheApps) {
  const fs::path game = env.root() / "games" / "g";
  test_support::write_file(game / "data.bin", "12345");
  boundary::LauncherState installed;
  installed.installed_apps["g"] = {"Game", game, "1.0.0", {}, {}};
  // Saved before the program starts, so that both get_settings and list_apps have an app to show.
  ASSERT_TRUE(orvane::state::save_state(installed));
  const fs::path cache = settings::default_ugc_cache_dir();
  fs::remove_all(cache);

  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  const std::string view = ask(invoke, 1, "get_settings");
  std::size_t at = 0;
  for (std::string_view key :
       {"default_install_dir", "installed_apps", "settings_file_path", "log_dir", "ugc_cache_dir",
        "ugc_cache_size_bytes", "bandwidth_cap_bytes_per_sec", "pause_during_gameplay", "steamvr_library",
        "desktop_shortcuts", "start_menu_shortcuts", "notifications", "log_level", "dev_mode", "dev_api_base_url"}) {
    // Each search starts where the previous key was found, so a key that is there but out of order
    // fails as well.
    const auto found = view.find(fmt::format(R"("{}":)", key), at);
    ASSERT_NE(found, std::string::npos) << key << " in order in " << view;
    at = found;
  }
  // A cache folder that does not exist has no size: null, not 0. Once the empty folder is made
  // further down, the answer becomes 0.
  EXPECT_EQ(member(view, "ugc_cache_size_bytes"), "null");
  EXPECT_EQ(member(view, "ugc_cache_dir"), json_text(cache));
  EXPECT_EQ(member(view, "settings_file_path"), json_text(settings::settings_path()));
  EXPECT_EQ(member(view, "dev_api_base_url"), "null");
  const std::string apps = records::to_text(orvane::state::installed_apps(installed)).value();
  // member() parses and rewrites the view, so the expected text takes the same route before the
  // two are compared. list_apps below is compared with the text as first written.
  EXPECT_EQ(member(view, "installed_apps"), records::to_text(*records::parse(apps)).value());
  EXPECT_EQ(ask(invoke, 2, "list_apps"), R"({"ok":)" + apps + "}");

  fs::create_directories(cache);
  EXPECT_EQ(member(ask(invoke, 3, "get_settings"), "ugc_cache_size_bytes"), "0");
  test_support::write_file(cache / "a", "123");
  test_support::write_file(cache / "sub" / "b", "12345678");
  fs::create_symlink(game / "data.bin", cache / "link");  // counted as nothing
  // 3 bytes in "a" and 8 in "sub/b" make 11. Following the link to the 5-byte data.bin would give
  // 16.
  EXPECT_EQ(member(ask(invoke, 4, "get_settings"), "ugc_cache_size_bytes"), "11");
  EXPECT_EQ(invoke.finish().exit_code, 0);
}

TEST_F(SettingsInvoke, PlainSettersCheckSaveAndAnswerTheView) {
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  const std::string cap_text = R"({"err":"Bandwidth cap must be at least 16 KiB/s; pass null for unlimited"})";
  // 16 KiB is 16384 bytes, so 16383 is the largest value refused and 16384 the smallest accepted.
  // Zero is refused like any other low value, since null is what stands for no limit.
  EXPECT_EQ(ask(invoke, 1, "set_bandwidth_cap", R"({"bytesPerSec":16383})"), cap_text);
  EXPECT_EQ(ask(invoke, 2, "set_bandwidth_cap", R"({"bytesPerSec":0})"), cap_text);
  EXPECT_EQ(member(ask(invoke, 3, "set_bandwidth_cap", R"({"bytesPerSec":16384})"), "bandwidth_cap_bytes_per_sec"),
            "16384");
  EXPECT_EQ(member(ask(invoke, 4, "set_bandwidth_cap", R"({"bytesPerSec":null})"), "bandwidth_cap_bytes_per_sec"),
            "null");
  EXPECT_EQ(member(ask(invoke, 5, "set_log_level", R"({"level":" \u3000DEBUG\n"})"), "log_level"), R"("debug")");
  // The expected text contains a closing bracket followed by a quote, which would end a plain raw
  // string early; the x delimiter prevents that.
  EXPECT_EQ(ask(invoke, 6, "set_log_level", R"({"level":"verbose"})"),
            R"x({"err":"Unknown log level 'verbose' (expected error/warn/info/debug/trace)"})x");
  EXPECT_EQ(member(ask(invoke, 7, "set_notification_settings", R"({"updateAvailable":false,"downloadComplete":true})"),
                   "notifications"),
            R"({"download_complete":true,"update_available":false})");
  // The branch is trimmed but the app id is not, so " g " and "g" are two different apps.
  EXPECT_EQ(ask(invoke, 8, "set_selected_branch", R"({"appId":" g ","branch":"  beta "})"), R"({"ok":"beta"})");
  EXPECT_EQ(ask(invoke, 9, "set_selected_branch", R"({"appId":"g","branch":" \t"})"),
            R"({"err":"Branch cannot be empty"})");
  EXPECT_EQ(ask(invoke, 10, "get_selected_branch", R"({"appId":" g "})"), R"({"ok":"beta"})");
  // The branch was stored under " g " and the blank one for "g" was refused, so "g" still has the
  // default "main".
  EXPECT_EQ(ask(invoke, 11, "get_selected_branch", R"({"appId":"g"})"), R"({"ok":"main"})");
  EXPECT_EQ(ask(invoke, 12, "set_selected_profile", R"({"appId":"g","profileId":""})"),
            R"({"err":"Launch profile cannot be empty"})");
  // An app without a chosen profile answers null, where an app without a chosen branch answers
  // "main".
  EXPECT_EQ(ask(invoke, 13, "get_selected_profile", R"({"appId":"g"})"), R"({"ok":null})");
  EXPECT_EQ(ask(invoke, 14, "set_selected_profile", R"({"appId":"g","profileId":" vr "})"), R"({"ok":"vr"})");
  EXPECT_EQ(ask(invoke, 15, "get_selected_profile", R"({"appId":"g"})"), R"({"ok":"vr"})");
  EXPECT_EQ(invoke.finish().exit_code, 0);

  // Read after finish(), when the program has ended and can no longer write the file.
  auto saved = settings::read_file(settings::settings_path());
  ASSERT_TRUE(std::holds_alternative<settings::Settings>(saved));
  const auto& s = std::get<settings::Settings>(saved);
  EXPECT_EQ(s.log_level, "debug");
  EXPECT_EQ(s.bandwidth_cap_bytes_per_sec, std::nullopt);
  // The one key is " g " with its blanks, and the refused values left no entry behind.
  EXPECT_EQ(s.selected_branches, (std::map<std::string, std::string>{{" g ", "beta"}}));
  EXPECT_EQ(s.selected_profiles, (std::map<std::string, std::string>{{"g", "vr"}}));
  EXPECT_FALSE(s.notifications.update_available);
}

TEST_F(SettingsInvoke, AFailedSaveAnswersItsTextAndKeepsTheValueInMemory) {
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  // Shows that the value starts as false, so the true read after the failed save can come just
  // from the setter.
  EXPECT_EQ(member(ask(invoke, 1, "get_settings"), "pause_during_gameplay"), "false");
  const fs::path file = settings::settings_path();
  fs::remove(file);
  fs::create_directories(file / "in-the-way");
  const std::string refused = ask(invoke, 2, "set_pause_during_gameplay", R"({"enabled":true})");
  // Just the start is compared, because the rest of the message depends on how the save failed.
  EXPECT_TRUE(refused.starts_with(R"({"err":")")) << refused;
  // A failed save does not take the change back: the same process goes on with the new value,
  // though the file could not be written.
  EXPECT_EQ(member(ask(invoke, 3, "get_settings"), "pause_during_gameplay"), "true");
  EXPECT_EQ(invoke.finish().exit_code, 0);
}

// A FIFO in place of either file is a damaged file, read at once: the
// launcher starts on defaults and leaves it where it stands.
TEST_F(SettingsInvoke, AFifoInPlaceOfSettingsOrStateIsADamagedFile) {
  for (const fs::path& planted : {settings::settings_path(), orvane::state::state_path()}) {
    SCOPED_TRACE(planted.string());
    // Both paths are cleared on each pass, because the FIFO from the pass before may still stand
    // at one of them.
    fs::remove(settings::settings_path());
    fs::remove(orvane::state::state_path());
    const test_support::PlantedFifo fifo(planted);
    std::string view, apps;
    int exit_code = -1;
    // Opening a FIFO to read normally blocks until somebody opens it to write. The time limit
    // turns such a hang into a failure, and the results are kept outside the lambda so they can be
    // checked after it.
    ASSERT_TRUE(fifo.finishes_within(
        [&] {
          test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
          view = ask(invoke, 1, "get_settings");
          apps = ask(invoke, 2, "list_apps");
          exit_code = invoke.finish().exit_code;
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(member(view, "pause_during_gameplay"), "false");
    EXPECT_EQ(apps, R"({"ok":[]})");
    EXPECT_EQ(exit_code, 0);
    // Had the launcher written its defaults over the damaged file, the path would no longer be a
    // FIFO.
    EXPECT_TRUE(fs::is_fifo(planted));
  }
}

// A FIFO where the user's folder list stands is no list: the commands that
// look up the user's folders answer at once, and so does everything after.
TEST_F(SettingsInvoke, AFifoInPlaceOfTheUserFolderListHoldsNoCommand) {
  const test_support::PlantedFifo fifo(*platform::known_folder(platform::KnownFolder::ConfigHome) / "user-dirs.dirs");
  std::vector<std::string> prefs;
  std::string view, apps;
  int exit_code = -1;
  ASSERT_TRUE(fifo.finishes_within(
      [&] {
        test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
        // Four commands go out before any answer is read, so they are pending together; a lookup
        // that blocked on the FIFO would hold up several at once.
        for (int id = 1; id <= 4; ++id) invoke.send(fmt::format(R"({{"id":{},"cmd":"kpm_prefs","args":{{}}}})", id));
        // The ids 11 to 14 keep these requests apart from the four sent before.
        for (int id = 1; id <= 4; ++id) prefs.push_back(ask(invoke, 10 + id, "kpm_prefs"));
        // Commands sent after the folder lookups must be answered too, not just the lookups
        // themselves.
        view = ask(invoke, 20, "get_settings");
        apps = ask(invoke, 21, "list_apps");
        exit_code = invoke.finish().exit_code;
      },
      std::chrono::seconds(20)));
  for (const auto& answer : prefs) EXPECT_TRUE(answer.starts_with(R"({"ok":{)")) << answer;
  EXPECT_EQ(member(view, "pause_during_gameplay"), "false");
  EXPECT_EQ(apps, R"({"ok":[]})");
  EXPECT_EQ(exit_code, 0);
}

TEST_F(SettingsInvoke, DeveloperEndpoint) {
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  const std::string off = R"({"err":"Developer mode is off"})";
  // With developer mode off, a valid address, a null and a missing argument all get the same
  // refusal.
  EXPECT_EQ(ask(invoke, 1, "set_dev_endpoint", R"({"baseUrl":"https://dev.example"})"), off);
  EXPECT_EQ(ask(invoke, 2, "set_dev_endpoint", R"({"baseUrl":null})"), off);
  EXPECT_EQ(ask(invoke, 3, "set_dev_endpoint", "{}"), off);
  // The address is parsed before the mode is looked at: text that is no URL gets the URL error
  // even while developer mode is off. Blanks alone are such a text, and do not clear the override.
  EXPECT_TRUE(ask(invoke, 4, "set_dev_endpoint", R"({"baseUrl":"no url"})").starts_with(R"({"err":"Invalid URL: )"));
  EXPECT_TRUE(ask(invoke, 5, "set_dev_endpoint", R"({"baseUrl":"   "})").starts_with(R"({"err":"Invalid URL: )"));
  EXPECT_EQ(member(ask(invoke, 6, "set_dev_mode", R"({"enabled":true})"), "dev_mode"), "true");
  EXPECT_EQ(ask(invoke, 7, "set_dev_endpoint", R"({"baseUrl":"ftp://x"})"),
            R"({"err":"Endpoint must be an http:// or https:// URL"})");
  // An address needs a host, as a WHATWG parser says of one without.
  for (const char* hostless : {"http://", "https://:8080/api"})
    EXPECT_EQ(ask(invoke, 7, "set_dev_endpoint", fmt::format(R"({{"baseUrl":"{}"}})", hostless)),
              R"({"err":"Invalid URL: empty host"})")
        << hostless;
  // None of the refused addresses above was stored.
  EXPECT_EQ(member(ask(invoke, 7, "get_settings"), "dev_api_base_url"), "null");

  // A sign-in begun against the old endpoint, then the override while signed out.
  const std::string before = member(ask(invoke, 8, "begin_login"), "state");
  EXPECT_EQ(member(ask(invoke, 9, "set_dev_endpoint", R"({"baseUrl":" HTTPS://H/ "})"), "dev_api_base_url"),
            R"("https://h/")");
  // Nobody is signed in, so the new endpoint holds at once: the next sign-in already begins there,
  // without a restart.
  const std::string again = ask(invoke, 10, "begin_login");
  EXPECT_TRUE(member(again, "url").starts_with(R"("https://h/v1/auth/login?)")) << again;
  // The callback carries the state of the first sign-in, while the second is the one in flight, so
  // it has to be turned away. member() gave the state as JSON text, hence the parse to take off
  // the quotes.
  invoke.send(fmt::format(R"({{"link":"k-launcher://auth?code=c&state={}"}})", records::parse(before)->as_string()));
  EXPECT_TRUE(invoke.wait_for_error_text("sign-in callback state does not match the attempt in flight"));

  // The same address again saves nothing: a save would fail now.
  const fs::path file = settings::settings_path();
  fs::remove(file);
  fs::create_directories(file / "in-the-way");
  EXPECT_EQ(member(ask(invoke, 11, "set_dev_endpoint", R"({"baseUrl":"HTTPS://H"})"), "dev_api_base_url"),
            R"("https://h/")");
  const auto run = invoke.finish();
  EXPECT_EQ(run.exit_code, 0);
  std::size_t warnings = 0;
  // Stepping one character past each match keeps the search from finding the same warning again.
  for (std::size_t at = 0; (at = run.err.find("developer endpoint override changed", at)) != std::string::npos; ++at) {
    ++warnings;
    const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
    EXPECT_NE(line.find("applied now (signed out)"), std::string::npos) << line;
    EXPECT_NE(line.find("https://h/"), std::string::npos) << line;
  }
  // One warning for the one real change: the refused addresses and the repeated one log none.
  EXPECT_EQ(warnings, 1u) << run.err;
  // Beginning a sign-in gives just an address, and the callback with the wrong state is dropped
  // before anything is sent to the service.
  EXPECT_EQ(svc.requests().size(), 0u);
}

// The endpoint is read as a browser reads an address and kept as the URL
// standard writes it: the address a sign-in then goes to is that one, also
// for texts other URL readers would take apart differently.
TEST_F(SettingsInvoke, DeveloperEndpointIsReadAsABrowserReadsIt) {
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  EXPECT_EQ(member(ask(invoke, 1, "set_dev_mode", R"({"enabled":true})"), "dev_mode"), "true");
  // Each part of an IPv4 address goes up to 255, so 256 makes the address invalid; it is not taken
  // as a host name.
  EXPECT_EQ(ask(invoke, 2, "set_dev_endpoint", R"({"baseUrl":"http://256.0.0.1"})"),
            R"({"err":"Invalid URL: invalid IPv4 address"})");
  EXPECT_EQ(ask(invoke, 2, "set_dev_endpoint", R"({"baseUrl":"http://u:p@127.0.0.1:9"})"),
            R"({"err":"Endpoint must not carry a user name or password"})");
  struct Case {
    const char* typed;  // as JSON text
    const char* stored;
    const char* login;  // where a sign-in then begins
  };
  int id = 1;
  for (const Case& c :
       {Case{R"(http:127.0.0.1:9)", "http://127.0.0.1:9/", "http://127.0.0.1:9/v1/auth/login?"},
        Case{R"(http:///127.0.0.1:9)", "http://127.0.0.1:9/", "http://127.0.0.1:9/v1/auth/login?"},
        Case{R"(http:\\\\127.0.0.1:9)", "http://127.0.0.1:9/", "http://127.0.0.1:9/v1/auth/login?"},
        Case{R"(http://a\\@127.0.0.1:9)", "http://a/@127.0.0.1:9", "http://a/@127.0.0.1:9/v1/auth/login?"}}) {
    // Each case uses two ids, one to set the endpoint and the next to begin the sign-in: 3 and 4,
    // then 5 and 6, up to 10.
    id += 2;
    EXPECT_EQ(
        member(ask(invoke, id, "set_dev_endpoint", fmt::format(R"({{"baseUrl":"{}"}})", c.typed)), "dev_api_base_url"),
        fmt::format(R"("{}")", c.stored))
        << c.typed;
    const std::string login = ask(invoke, id + 1, "begin_login");
    // The pattern opens with a quote because member() returns JSON text, and does not close it
    // because the query follows.
    EXPECT_TRUE(member(login, "url").starts_with(fmt::format(R"("{})", c.login))) << login;
  }
  EXPECT_EQ(invoke.finish().exit_code, 0);
  EXPECT_EQ(svc.requests().size(), 0u);
}

TEST_F(SettingsInvoke, InstallAndCacheFolders) {
  const fs::path root = env.root() / "picked";
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  // The current default again adds no level, also spelled with a trailing "/".
  const std::string first_default =
      records::parse(member(ask(invoke, 1, "get_settings"), "default_install_dir"))->as_string();
  // The first default does not end in "OrvaneLibrary", so the next step shows that it is left
  // alone for being the current folder, not for its name.
  EXPECT_FALSE(first_default.ends_with("OrvaneLibrary"));
  // The stored path keeps the trailing "/" as it was sent.
  EXPECT_EQ(member(ask(invoke, 2, "set_default_install_dir", fmt::format(R"({{"path":"{}/"}})", first_default)),
                   "default_install_dir"),
            json_text(first_default + "/"));
  // A newly picked folder gets an "OrvaneLibrary" level of its own, after the blanks around the
  // path are trimmed. The folder is also created, as the next check shows.
  EXPECT_EQ(
      member(ask(invoke, 3, "set_default_install_dir", fmt::format(R"({{"path":" {} "}})", (root / "g").string())),
             "default_install_dir"),
      json_text(root / "g" / "OrvaneLibrary"));
  EXPECT_TRUE(fs::is_directory(root / "g" / "OrvaneLibrary"));
  // Letter case matters here: another spelling is another folder.
  EXPECT_EQ(member(ask(invoke, 4, "set_default_install_dir",
                       fmt::format(R"({{"path":"{}"}})", (root / "h" / "orvanelibrary").string())),
                   "default_install_dir"),
            json_text(root / "h" / "orvanelibrary" / "OrvaneLibrary"));
  const fs::path current = root / "OrvaneLibrary";
  // A path that already ends in exactly "OrvaneLibrary" gets no second level, whether it is new,
  // as here, or the current one, as in the step after.
  EXPECT_EQ(member(ask(invoke, 5, "set_default_install_dir", fmt::format(R"({{"path":"{}"}})", current.string())),
                   "default_install_dir"),
            json_text(current));
  EXPECT_EQ(member(ask(invoke, 6, "set_default_install_dir", fmt::format(R"({{"path":"{}"}})", current.string())),
                   "default_install_dir"),
            json_text(current));
  EXPECT_EQ(ask(invoke, 7, "set_default_install_dir", R"({"path":"games"})"),
            R"({"err":"games is not an absolute path"})");
  EXPECT_EQ(ask(invoke, 8, "set_default_install_dir", R"({"path":"  "})"),
            R"({"err":"Install directory cannot be empty"})");
  // The proposal lies in the current default folder. The blank and the "!" in the app id each
  // become "_", while letters, digits and "-" stay: "a b!-Z9" gives "a_b_-Z9".
  EXPECT_EQ(ask(invoke, 9, "proposed_install_dir", R"({"appId":"a b!-Z9"})"),
            R"({"ok":)" + json_text(current / "a_b_-Z9") + "}");

  // The cache: a new folder is made and measured, clearing empties it.
  const fs::path cache = root / "cache";
  EXPECT_EQ(member(ask(invoke, 10, "set_ugc_cache_dir", fmt::format(R"({{"path":"{}"}})", cache.string())),
                   "ugc_cache_size_bytes"),
            "0");
  test_support::write_file(cache / "x" / "y", "1234");
  const fs::path outside = root / "outside";
  test_support::write_file(outside / "keep", "k");
  // The link leads out of the cache. Clearing must remove the link itself and not follow it, or
  // "keep" would be lost.
  fs::create_directory_symlink(outside, cache / "x" / "link");
  EXPECT_EQ(member(ask(invoke, 11, "clear_ugc_cache"), "ugc_cache_size_bytes"), "0");
  // The cache folder is there afterwards, but empty.
  EXPECT_TRUE(fs::is_directory(cache));
  EXPECT_TRUE(fs::is_empty(cache));
  EXPECT_TRUE(fs::exists(outside / "keep"));
  EXPECT_EQ(ask(invoke, 12, "set_ugc_cache_dir", R"({"path":"cache"})"), R"({"err":"cache is not an absolute path"})");

  // Folders whose loss would take the home or the launcher's own are refused.
  test_support::write_file(env.home() / "precious", "p");
  const std::string refusal = "Could not clear {}: refusing to remove a system, home or launcher folder";
  // The install root's parent holds the launcher's library folder: refused
  // as soon as it is chosen.
  const fs::path above = settings::install_root().parent_path();
  const fs::path registry = orvane::state::state_path().parent_path();
  EXPECT_EQ(ask(invoke, 13, "set_ugc_cache_dir", fmt::format(R"({{"path":"{}"}})", above.string())),
            fmt::format(R"({{"err":{}}})",
                        records::to_text(fmt::format("{} cannot be the UGC cache folder: it holds the launcher's "
                                                     "library folder ({})",
                                                     above.string(), registry.string()))
                            .value()));
  // Unlike the folder above, these two can be chosen as the cache; here it is the clearing that
  // refuses. Each pass therefore sets the folder first and then tries to clear it.
  for (const fs::path& guarded : {env.home(), settings::user_data_dir()}) {
    SCOPED_TRACE(guarded.string());
    EXPECT_EQ(member(ask(invoke, 13, "set_ugc_cache_dir", fmt::format(R"({{"path":"{}"}})", guarded.string())),
                     "ugc_cache_dir"),
              json_text(guarded));
    EXPECT_EQ(
        ask(invoke, 14, "clear_ugc_cache"),
        fmt::format(R"({{"err":{}}})", records::to_text(fmt::format(fmt::runtime(refusal), guarded.string())).value()));
  }
  EXPECT_TRUE(fs::exists(env.home() / "precious"));
  EXPECT_TRUE(fs::exists(settings::settings_path()));
  EXPECT_EQ(invoke.finish().exit_code, 0);
}

// Clearing the cache removes its folder whole: a folder that is, holds or
// lies in a game's folder, the default install folder or the launcher's own
// library folder is refused when it is chosen and again when it is cleared,
// also through a link, and nothing is made or removed.
TEST_F(SettingsInvoke, TheCacheIsNeverAGameOrALibrary) {
  const fs::path root = env.root() / "cache-forms";
  const fs::path game = root / "games" / "g1";
  test_support::write_file(game / "data.bin", "game");
  {
    // Registered under the name "Glade", which the refusals below use for the folder.
    orvane::state::LauncherState st;
    ASSERT_TRUE(orvane::state::register_installed_app(st, "g1", "Glade", game, "1.0.0"));
  }
  const fs::path registry = orvane::state::state_path().parent_path();
  fs::create_directories(root);
  // A second way into the game's folder, to show that paths are compared after links are followed.
  fs::create_directory_symlink(game, root / "link");
  // A cache chosen by an older launcher, now a game's folder.
  auto older = settings::Settings::defaults();
  older.ugc_cache_dir = game;
  // Written straight to the settings file, because set_ugc_cache_dir would refuse this folder.
  ASSERT_TRUE(settings::save(older));

  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  auto text = [](const fs::path& p) { return p.string(); };
  // Builds the whole expected answer, with the message quoted as JSON so that characters in a path
  // are escaped as they are in the answer.
  auto err = [](const std::string& message) {
    return fmt::format(R"({{"err":{}}})", records::to_text(records::Value(message)).value());
  };
  // The check is made again at clearing time, so a folder that got into the settings some other
  // way is still refused.
  EXPECT_EQ(ask(invoke, 1, "clear_ugc_cache"),
            err(fmt::format("Could not clear {}: it is the folder of Glade", text(game))));
  EXPECT_EQ(test_support::read_file(game / "data.bin"), "game");

  const fs::path library = root / "picked" / "OrvaneLibrary";
  // The chosen folder "picked" becomes "picked/OrvaneLibrary", which is the library the table
  // below refers to.
  EXPECT_EQ(
      member(ask(invoke, 2, "set_default_install_dir",
                 fmt::format(R"({{"path":{}}})", records::to_text(records::Value(text(root / "picked"))).value())),
             "default_install_dir"),
      json_text(library));
  const std::string in_game = fmt::format("it lies inside the folder of Glade ({})", text(game));
  const std::string holds_game = fmt::format("it holds the folder of Glade ({})", text(game));
  // Three relations are refused: being the kept folder, lying inside it and holding it. The last
  // two also name the kept folder in brackets. For the path through the link, the message repeats
  // the path as sent but names the real game folder.
  const std::pair<fs::path, std::string> refused[] = {
      {game, "it is the folder of Glade"},
      {game / "ugc", in_game},
      {root / "link" / "ugc", in_game},
      {root / "games", holds_game},
      {library, "it is the default install folder"},
      {library / "ugc", fmt::format("it lies inside the default install folder ({})", text(library))},
      {root / "picked", fmt::format("it holds the default install folder ({})", text(library))},
      {registry, "it is the launcher's library folder"},
      {registry / "ugc", fmt::format("it lies inside the launcher's library folder ({})", text(registry))},
  };
  // Nine rows with two ids each use 10 to 27, which stays clear of the 40 and up used later.
  int id = 10;
  for (const auto& [path, why] : refused) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(ask(invoke, id++, "set_ugc_cache_dir",
                  fmt::format(R"({{"path":{}}})", records::to_text(records::Value(text(path))).value())),
              err(fmt::format("{} cannot be the UGC cache folder: {}", text(path), why)));
    // After each refusal the cache setting is still the old one, so a refused choice leaves no
    // trace.
    EXPECT_EQ(member(ask(invoke, id++, "get_settings"), "ugc_cache_dir"), json_text(game));
  }
  // An accepted cache folder is created when it is chosen; a refused one must not be.
  EXPECT_FALSE(fs::exists(game / "ugc"));
  EXPECT_FALSE(fs::exists(library / "ugc"));
  EXPECT_FALSE(fs::exists(registry / "ugc"));

  // A cache chosen beside the library; the library then moved inside it.
  const fs::path cache = root / "beside";
  EXPECT_EQ(member(ask(invoke, 40, "set_ugc_cache_dir",
                       fmt::format(R"({{"path":{}}})", records::to_text(records::Value(text(cache))).value())),
                   "ugc_cache_dir"),
            json_text(cache));
  const fs::path inner = cache / "OrvaneLibrary";
  // Moving the library into the cache is accepted, so the conflict arises after the cache was
  // chosen and has to be caught at clearing.
  EXPECT_EQ(member(ask(invoke, 41, "set_default_install_dir",
                       fmt::format(R"({{"path":{}}})", records::to_text(records::Value(text(inner))).value())),
                   "default_install_dir"),
            json_text(inner));
  test_support::write_file(inner / "kept", "k");
  // The cache passed the check when it was chosen; the refusal now comes from comparing it with
  // the library's present place.
  EXPECT_EQ(ask(invoke, 42, "clear_ugc_cache"),
            err(fmt::format("Could not clear {}: it holds the default install folder ({})", text(cache), text(inner))));
  EXPECT_EQ(test_support::read_file(inner / "kept"), "k");
  EXPECT_EQ(invoke.finish().exit_code, 0);
  EXPECT_EQ(test_support::read_file(game / "data.bin"), "game");
  EXPECT_TRUE(fs::exists(orvane::state::state_path()));
}

TEST_F(SettingsInvoke, ShortcutSwitchesGiveDeletedShortcutsBack) {
  settings::Settings seeded = settings::Settings::defaults();
  // In each pair the desktop member comes first and the start menu member second. "g" has both
  // shortcuts deleted, "h" has one placed on the desktop and none in the menu.
  seeded.game_shortcuts["g"] = {settings::ShortcutDeleted{}, settings::ShortcutDeleted{}};
  seeded.game_shortcuts["h"] = {settings::ShortcutPlaced{"/desk/h.url"}, settings::ShortcutUnplaced{}};
  ASSERT_TRUE(settings::save(seeded));
  // Installed, so that the shortcut passes keep their entries.
  boundary::LauncherState installed;
  installed.installed_apps["g"] = {"G", env.root() / "g", "1.0", {}, {}};
  installed.installed_apps["h"] = {"H", env.root() / "h", "1.0", {}, {}};
  ASSERT_TRUE(orvane::state::save_state(installed));
  const fs::path h_in_menu = env.home() / ".local/share/applications/Orvane/H.desktop";
  const auto stored = [] {
    auto read = settings::read_file(settings::settings_path());
    // The file is read afresh on each call. If it cannot be read the map is empty, which fails the
    // comparisons, as each of them expects entries.
    return std::holds_alternative<settings::Settings>(read) ? std::get<settings::Settings>(read).game_shortcuts
                                                            : std::map<std::string, settings::GameShortcuts>{};
  };

  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  // There is no desktop folder here, so the passes leave the desktop members alone.
  EXPECT_EQ(member(ask(invoke, 1, "set_desktop_shortcuts", R"({"enabled":false})"), "desktop_shortcuts"), "false");
  auto expected = seeded.game_shortcuts;
  // Start menu shortcuts are still on, so the pass run by the desktop switch places the missing
  // one for "h". The deleted ones of "g" are not placed again.
  expected["h"].start_menu = settings::ShortcutPlaced{h_in_menu};
  EXPECT_EQ(stored(), expected);
  EXPECT_EQ(member(ask(invoke, 2, "set_desktop_shortcuts", R"({"enabled":true})"), "desktop_shortcuts"), "true");
  // Turning the desktop switch on changes "g" from deleted to unplaced, so it may get a desktop
  // shortcut again. Its start menu member stays deleted, as that belongs to the other switch.
  expected["g"].desktop = settings::ShortcutUnplaced{};
  EXPECT_EQ(stored(), expected);
  EXPECT_EQ(member(ask(invoke, 3, "set_start_menu_shortcuts", R"({"enabled":false})"), "start_menu_shortcuts"),
            "false");
  // Turning the start menu switch off removes the file placed for "h" and marks it unplaced, so a
  // later pass may place it again. The deletion recorded for "g" stays.
  expected["h"].start_menu = settings::ShortcutUnplaced{};
  EXPECT_EQ(stored(), expected);
  EXPECT_FALSE(fs::exists(h_in_menu));
  // No SteamVR here: the switch is stored and the view answered all the same.
  EXPECT_EQ(member(ask(invoke, 4, "set_steamvr_library", R"({"enabled":false})"), "steamvr_library"), "false");
  EXPECT_EQ(invoke.finish().exit_code, 0);
}

}  // namespace

namespace {

// The selected branch and profile keep values of any length: a value longer
// than a short string's inline buffer once outlived the command's arguments.
TEST_F(SettingsInvoke, SelectedBranchAndProfileOfAnyLength) {
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  int id = 0;
  // Lengths of 9, 20 and 1048576 characters. The first fits the inline buffer of the common
  // standard libraries, the other two need memory of their own.
  for (const std::string& value : {std::string("release-9"), std::string(20, 'b'), std::string(1 << 20, 'p')}) {
    const std::string quoted = records::to_text(value).value();
    // The padding makes each setter trim, so the stored value is a cut-out of the argument and not
    // the argument itself.
    const std::string padded = records::to_text("  " + value + "\t").value();
    EXPECT_EQ(ask(invoke, ++id, "set_selected_branch", fmt::format(R"({{"appId":"g","branch":{}}})", padded)),
              fmt::format(R"({{"ok":{}}})", quoted))
        << value.size();
    // Read back by a separate command, when the setter's arguments are gone; a value that still
    // pointed into them would show here.
    EXPECT_EQ(ask(invoke, ++id, "get_selected_branch", R"({"appId":"g"})"), fmt::format(R"({{"ok":{}}})", quoted));
    EXPECT_EQ(ask(invoke, ++id, "set_selected_profile", fmt::format(R"({{"appId":"g","profileId":{}}})", padded)),
              fmt::format(R"({{"ok":{}}})", quoted))
        << value.size();
    EXPECT_EQ(ask(invoke, ++id, "get_selected_profile", R"({"appId":"g"})"), fmt::format(R"({{"ok":{}}})", quoted));
  }
  // Twenty blanks, a newline and a tab: text too long for an inline buffer must still count as
  // empty once trimmed.
  const std::string blanks = records::to_text(std::string(20, ' ') + "\n\t").value();
  EXPECT_EQ(ask(invoke, ++id, "set_selected_branch", fmt::format(R"({{"appId":"g","branch":{}}})", blanks)),
            R"({"err":"Branch cannot be empty"})");
  EXPECT_EQ(ask(invoke, ++id, "set_selected_profile", fmt::format(R"({{"appId":"g","profileId":{}}})", blanks)),
            R"({"err":"Launch profile cannot be empty"})");
  EXPECT_EQ(invoke.finish().exit_code, 0);
}

}  // namespace

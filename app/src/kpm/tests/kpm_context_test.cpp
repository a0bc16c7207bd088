// The package manager's command context, preferences section, credentials
// and progress events, against a real home folder and the file credential
// store.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kpm/cli_key.hpp"
#include "kpm/commands/prefs.hpp"
#include "kpm/context.hpp"
#include "kpm/credentials.hpp"
#include "kpm/prefs.hpp"
#include "kpm/progress.hpp"
#include "kpm/project_key.hpp"
#include "kpm_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace kpm = orvane::kpm;

// Exercises the settings that package commands are built on: the registry in use, the stored
// preferences, approvals, credentials and progress events. A test writes config text, environment
// variables or launcher state, then builds a context or calls the function under test and compares
// the result. A context takes its registry and game version when it is built, so a changed config
// needs a new context, while the session token is looked up on each request. State carries over
// within a test, so later steps often rely on what earlier ones stored or removed.
struct KpmContext : KpmFixture {
  kpm::CommandContext context(kpm::Progress progress = kpm::Progress::silent, bool offline = false) {
    auto built = run(kpm::context(launcher(), progress, offline));
    EXPECT_TRUE(built.has_value()) << built.error();
    return std::move(*built);
  }
  // Builds a new context on each call, because the registry is settled at that point and a context
  // from before a config change would still hold the former one.
  std::string registry_in_effect() { return context().ctx.registry; }
};

TEST_F(KpmContext, TheDeveloperOverrideCountsOnlyInDeveloperModeAndWhenAcceptable) {
  struct Case {
    bool dev;
    const char* stored;
    std::string expected;
  };
  const Case cases[] = {
      {true, "http://localhost:8787//", "http://localhost:8787"},
      {true, "https://r.example/", "https://r.example"},
      {true, "http://192.168.1.10", registry},
      {true, "http://127.0.0.2", registry},
      {false, "http://localhost:8787", registry},
  };
  for (const auto& c : cases) {
    set_dev_mode(c.dev);
    write_config(fmt::format(R"({{"launcher":{{"devRegistryUrl":"{}"}}}})", c.stored));
    EXPECT_EQ(registry_in_effect(), c.expected) << c.stored << " dev " << c.dev;
  }

  // Surrounding white space is ignored, including the no-break space U+00A0, which a trim limited
  // to ASCII would miss.
  for (const char* ok : {"https://r.example", " http://[::1]:9/ ", "http://127.0.0.1", "\u00a0https://x.example"})
    EXPECT_TRUE(kpm::check_registry_override(ok)) << ok;
  // The refused values include an https address without a host and a host and port without a
  // scheme.
  for (const char* bad : {"", "http://10.0.0.1", "ftp://localhost", "https://", "localhost:8080", "not a url"})
    EXPECT_FALSE(kpm::check_registry_override(bad)) << bad;
}

TEST_F(KpmContext, CarriesTheSessionLookupOfflineFlagAndGameVersion) {
  // The lock is held only until the end of this statement, so it is free again when the context is
  // built and reads the installed version.
  state->installed.lock_blocking()->installed_apps[game_id] = {"Game", env.root() / "g", "1.2.0", {}, {}};
  auto ctx = context(kpm::Progress::silent, true);
  EXPECT_TRUE(ctx.ctx.offline);
  EXPECT_EQ(ctx.ctx.home, kpm_home);
  ASSERT_TRUE(ctx.game_version);
  EXPECT_EQ(ctx.game_version->text(), "1.2.0");
  // With silent progress there is no callback at all, so code that reports has to check for one
  // first.
  EXPECT_FALSE(ctx.ctx.progress);
  ASSERT_TRUE(ctx.ctx.auth && ctx.ctx.header_lookup);

  // Not a full version: none.
  state->installed.lock_blocking()->installed_apps[game_id].installed_version = "1.2";
  EXPECT_FALSE(context().game_version);

  // The session's token is the bearer value; an empty one is none.
  EXPECT_EQ(*run(ctx.ctx.auth->bearer()), std::nullopt);
  // The same context is used throughout these steps, so the changing answers show that the token
  // is read at the time of the call. The outer result tells whether the lookup worked and the
  // inner optional whether there is a token; having none is not an error.
  state->session.lock_blocking()->token = "";
  EXPECT_EQ(*run(ctx.ctx.auth->bearer()), std::nullopt);
  state->session.lock_blocking()->token = "tok";
  EXPECT_EQ(*run(ctx.ctx.auth->bearer()), "Bearer tok");
  // Renewing gives no value even while a token is set, and it does so without failing.
  EXPECT_EQ(*run(ctx.ctx.auth->renew()), std::nullopt);

  // An unreadable config.json fails the context with its text.
  write_config("{");
  auto failed = run(kpm::context(launcher(), kpm::Progress::silent, false));
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().find("config.json"), std::string::npos) << failed.error();
}

TEST_F(KpmContext, PlanRequestsFollowTheMode) {
  state->installed.lock_blocking()->installed_apps[game_id] = {"Game", env.root() / "g", "2.0.0", {}, {}};
  const auto ctx = context();
  using LockMode = kpm_core::resolver::LockMode;
  // Repair plans with the same lock mode as Keep: it reinstalls the locked versions and does not
  // look for newer ones.
  EXPECT_EQ(kpm::plan_request(ctx, kpm::PlanMode::Keep).lock_mode.kind, LockMode::Keep);
  EXPECT_EQ(kpm::plan_request(ctx, kpm::PlanMode::Repair).lock_mode.kind, LockMode::Keep);
  EXPECT_EQ(kpm::plan_request(ctx, kpm::PlanMode::UpgradeAll).lock_mode.kind, LockMode::UpgradeAll);
  const auto one = kpm::plan_request(ctx, kpm::PlanMode::upgrade_one("com.a"));
  EXPECT_EQ(one.lock_mode.kind, LockMode::UpgradeSome);
  EXPECT_EQ(one.lock_mode.names, (std::set<std::string, std::less<>>{"com.a"}));
  // The game version held by the context is passed on as the client version of the request.
  ASSERT_TRUE(one.client_version);
  EXPECT_EQ(one.client_version->text(), "2.0.0");
  EXPECT_TRUE(one.prerelease_names.empty());
  EXPECT_FALSE(one.prerelease);
}

TEST_F(KpmContext, AnUnreadableSectionReadsAsTheDefaults) {
  // One bad member spoils the whole section: the first entry has a valid `projects` list beside a
  // null `prerelease`, and the list is dropped too. Callers therefore get either the stored values
  // or the complete defaults, never a mixture.
  for (const char* section :
       {R"({"prerelease":null,"projects":["/p"]})", "null", "true", "3", R"("x")", R"({"projects":[1]})",
        R"({"accelerator":{"enabled":"yes"}})", R"(["/p",true,[],true,"https://r.example",{},7])"}) {
    write_config(fmt::format(R"({{"launcher":{}}})", section));
    auto config = kpm_core::config::Config::load(kpm_home);
    ASSERT_TRUE(config);
    EXPECT_EQ(kpm::load_prefs_section(*config), kpm::LauncherPrefs{}) << section;
    // The defaults alone do not reveal whether a section was empty or unreadable, so that is asked
    // separately.
    EXPECT_TRUE(kpm::prefs_section_unreadable(*config)) << section;
  }
  // A section may also be an array, whose entries are taken by position: `/p` is the projects
  // folder, and members past the end keep their defaults.
  write_config(R"({"launcher":["/p",true]})");
  auto config = kpm_core::config::Config::load(kpm_home);
  EXPECT_EQ(kpm::load_prefs_section(*config).projects_dir, "/p");
  EXPECT_FALSE(kpm::prefs_section_unreadable(*config));
}

TEST_F(KpmContext, SavingRebuildsTheSectionInItsPlace) {
  // The section sits between two foreign members, so a save that moved it would show. It also
  // holds `x`, which the preferences do not know.
  write_config(R"({"a":1,"launcher":{"setupComplete":true,"x":2,"projectsDir":"/p"},"b":[2]})");
  auto config = kpm_core::config::Config::load(kpm_home);
  auto prefs = kpm::load_prefs_section(*config);
  prefs.projects_dir.reset();
  prefs.projects = {"/one"};
  ASSERT_TRUE(kpm::save_prefs(prefs));
  const std::string saved = read_config();
  const auto a = saved.find("\"a\""), launcher = saved.find("\"launcher\""), b = saved.find("\"b\"");
  EXPECT_LT(a, launcher);
  EXPECT_LT(launcher, b);
  // The section is written from the preferences and not merged with the old text, so the unknown
  // `x` disappears. Unset optional values are left out instead of being stored as null.
  EXPECT_EQ(saved.find("\"x\""), std::string::npos);
  EXPECT_EQ(saved.find("projectsDir"), std::string::npos);
  EXPECT_EQ(saved.find("devRegistryUrl"), std::string::npos);
  // The section's members: the stored file keeps generic members in byte order.
  const std::string section = R"("launcher": {
    "accelerator": )";
  EXPECT_NE(saved.find(section), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"("projects": [
      "/one"
    ],
    "setupComplete": true)"),
            std::string::npos)
      << saved;
  // A readable section leaves no copy behind.
  for (const auto& e : fs::directory_iterator(kpm_home))
    EXPECT_EQ(e.path().filename().string().find("unreadable"), std::string::npos);

  // No file at all: the save creates the home folder and the file.
  fs::remove_all(kpm_home);
  // Preferences with nothing set still produce a `launcher` section.
  ASSERT_TRUE(kpm::save_prefs(kpm::LauncherPrefs{}));
  EXPECT_NE(read_config().find("\"launcher\""), std::string::npos);
}

TEST_F(KpmContext, TheDefaultProjectsFolder) {
  // Taken while HOME is still set, because the last step below removes the variable.
  const fs::path home = env.home();
  EXPECT_EQ(kpm::default_projects_dir({}), documents / "Orvane Projects");
  kpm::LauncherPrefs set;
  // A stored folder is used exactly as written, even a relative one.
  set.projects_dir = "rel/dir";
  EXPECT_EQ(kpm::default_projects_dir(set), "rel/dir");
  // From here each step takes away one more source. Without the user folders file the documents
  // folder is unknown and the home folder is used; without HOME as well, the current folder is
  // what remains. The order matters, since the earlier sources take precedence.
  fs::remove(*platform::known_folder(platform::KnownFolder::ConfigHome) / "user-dirs.dirs");
  EXPECT_EQ(kpm::default_projects_dir({}), home / "Orvane Projects");
  env.set("HOME", std::nullopt);
  EXPECT_EQ(kpm::default_projects_dir({}), fs::path(".") / "Orvane Projects");
}

TEST_F(KpmContext, ApprovalsAreRevokedByKey) {
  write_config(
      R"({"approvals":{"publishers":["acme","acme2"],"repositories":["https://r.example/kpm.json","https://r.example/kpm.json//","https://o.example"]}})");
  // Trailing slashes are ignored on both sides, so this key removes the stored spelling with none
  // and the one with two.
  ASSERT_TRUE(kpm::revoke_approval(config_lock(), "repo:https://r.example/kpm.json/"));
  // A publisher has to match in full: `acme` goes and `acme2` stays. Revoking a publisher that was
  // never approved succeeds and changes nothing.
  ASSERT_TRUE(kpm::revoke_approval(config_lock(), "publisher:acme"));
  ASSERT_TRUE(kpm::revoke_approval(config_lock(), "publisher:nobody"));
  auto config = kpm_core::config::Config::load(kpm_home);
  EXPECT_EQ(config->approvals.repositories, std::vector<std::string>{"https://o.example"});
  EXPECT_EQ(config->approvals.publishers, std::vector<std::string>{"acme2"});

  const std::string before = read_config();
  // The prefix is case-sensitive and needs its colon, so these are refused as malformed keys,
  // unlike a well-formed key that is merely not stored.
  for (const char* bad : {"Repo:https://o.example", "repo", "publisher", "other"}) {
    auto refused = kpm::revoke_approval(config_lock(), bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), fmt::format("`{}` is not an approval", bad));
  }
  EXPECT_EQ(read_config(), before);
}

TEST_F(KpmContext, PreferenceUpdatesTrimStoreAndRemove) {
  boundary::kpm::PrefsUpdate update;
  update.projects_dir = "  /work/projects  ";
  update.prerelease = true;
  update.dev_registry_url = " http://localhost:8787/ ";
  ASSERT_TRUE(kpm::set_prefs(config_lock(), update));
  auto prefs = kpm::load_prefs_section(*kpm_core::config::Config::load(kpm_home));
  EXPECT_EQ(prefs.projects_dir, "/work/projects");
  EXPECT_TRUE(prefs.prerelease);
  // Blanks are trimmed on saving but the trailing slash is kept; it is dropped later, when a
  // context works out the registry.
  EXPECT_EQ(prefs.dev_registry_url, "http://localhost:8787/");

  // A blank text clears its preference, while an absent value leaves it alone. That is why the
  // folder and the address are gone below but `prerelease` is still true from the first update.
  ASSERT_TRUE(kpm::set_prefs(config_lock(), {"   ", std::nullopt, true, ""}));
  prefs = kpm::load_prefs_section(*kpm_core::config::Config::load(kpm_home));
  EXPECT_EQ(prefs.projects_dir, std::nullopt);
  EXPECT_EQ(prefs.dev_registry_url, std::nullopt);
  EXPECT_TRUE(prefs.prerelease);
  EXPECT_TRUE(prefs.setup_complete);
  auto view = run(kpm::load_prefs(launcher()));
  ASSERT_TRUE(view);
  // The view shows the folder that will really be used, so a cleared preference appears as the
  // default folder and not as empty.
  EXPECT_EQ(view->projects_dir, (documents / "Orvane Projects").string());
  EXPECT_EQ(view->kpm_home, kpm_home.string());
}

TEST_F(KpmContext, ProgressIsThrottledPerItem) {
  kpm::ProgressThrottle throttle;
  // With a total of 1000 the step is a hundredth, 10 bytes. Of the 201 reports made here, those at
  // 0, 10, 20 and so on up to 1000 are sent, which makes 101.
  for (std::uint64_t done = 0; done <= 1000; done += 5)
    kpm::emit_progress(state->events(), throttle, "com.a", done, 1000);
  auto sent = events("kpm-progress");
  ASSERT_EQ(sent.size(), 101u);
  EXPECT_EQ(sent.front(), R"({"name":"com.a","done":0,"total":1000})");
  EXPECT_EQ(sent[1], R"({"name":"com.a","done":10,"total":1000})");
  EXPECT_EQ(sent.back(), R"({"name":"com.a","done":1000,"total":1000})");

  // Without a total: one at 0, then one per MiB (16 reports of 64 KiB).
  for (std::uint64_t i = 0; i <= 32; ++i)
    kpm::emit_progress(state->events(), throttle, "com.b", i * 65536, std::nullopt);
  // The 33 reports run from 0 to 2 MiB, and those at 0, 1 MiB and 2 MiB are sent: three events,
  // the last at 32 * 65536 = 2097152.
  EXPECT_EQ(events("kpm-progress").size(), 101u + 3);
  EXPECT_EQ(events("kpm-progress").back(), R"({"name":"com.b","done":2097152,"total":null})");

  // A small total steps by one byte; a new download of the same name starts
  // again at 0, and a report below the last one waits to pass it.
  kpm::emit_progress(state->events(), throttle, "com.a", 0, 50);
  kpm::emit_progress(state->events(), throttle, "com.a", 1, 50);
  kpm::emit_progress(state->events(), throttle, "com.b", 65536, std::nullopt);
  // The two events are the 0 and 1 of `com.a`, as a hundredth of 50 would be less than one byte.
  // The report for `com.b` is held back, since 65536 lies below the 2097152 sent last. Progress is
  // remembered by name, so restarting one download does not disturb the other.
  EXPECT_EQ(events("kpm-progress").size(), 101u + 3 + 2);

  // A context that reports sends kpm-progress; one that does not never does.
  const std::size_t before = events("kpm-progress").size();
  auto reported = context(kpm::Progress::reported);
  ASSERT_TRUE(reported.ctx.progress);
  (*reported.ctx.progress)("com.c", 0, 10);
  EXPECT_EQ(events("kpm-progress").size(), before + 1);
}

TEST_F(KpmContext, HeaderValuesAndTheApiKeyInTheStore) {
  // With the switch on, both storing a header value and opening the entry for the command-line key
  // fail, so callers have to handle a missing store.
  env.set("KPM_NO_KEYRING", "1");
  EXPECT_FALSE(kpm::store_header_values("https://r.example/kpm.json/", "X-Token", "secret-1"));
  EXPECT_FALSE(kpm::cli_key_entry());
  // The word "false" also turns the keyring off; the value is not read as a yes or no.
  for (const char* off : {"false", "1", "yes"}) {
    env.set("KPM_NO_KEYRING", off);
    EXPECT_TRUE(kpm::kpm_keyring_off()) << off;
  }
  // The two checks differ for these values. The package manager treats "0", an empty value and
  // invalid UTF-8 as not switched off, while the accelerator goes by whether the variable is set
  // at all and is satisfied only once it is removed.
  for (const char* on : {"0", "", "\xff"}) {
    env.set("KPM_NO_KEYRING", on);
    EXPECT_FALSE(kpm::kpm_keyring_off()) << on;
    EXPECT_TRUE(kpm::accelerator_keyring_off()) << on;
  }
  env.set("KPM_NO_KEYRING", "0");
  ASSERT_TRUE(kpm::store_header_values("https://r.example/kpm.json/", "X-Token", "secret-1"));
  // Values are filed under the address without trailing slashes and the header name in lower case,
  // so any spelling that differs only in those two ways finds the same secret.
  EXPECT_EQ(kpm::read_header_value("https://r.example/kpm.json", "x-token"), "secret-1");
  EXPECT_EQ(kpm::header_lookup("https://r.example/kpm.json///", "X-TOKEN"), "secret-1");
  EXPECT_EQ(kpm::header_account("https://r.example/kpm.json/", "X-Tök"), "header https://r.example/kpm.json x-tök");
  kpm::delete_header_values("https://r.example/kpm.json", "X-Token");
  kpm::delete_header_values("https://r.example/kpm.json", "X-Token");  // already gone: silent
  EXPECT_EQ(kpm::read_header_value("https://r.example/kpm.json", "x-token"), std::nullopt);
  env.set("KPM_NO_KEYRING", std::nullopt);
  EXPECT_FALSE(kpm::accelerator_keyring_off());

  // The variable's key counts as stored for the view; the status shows the store only.
  env.set("KPM_API_KEY", "secret-2");
  EXPECT_EQ(kpm::registry_api_key(), "secret-2");
  EXPECT_EQ(kpm::cli_key_status(), std::nullopt);
  EXPECT_TRUE(run(kpm::load_prefs(launcher()))->cli_key_stored);
  env.set("KPM_API_KEY", std::nullopt);
  EXPECT_FALSE(run(kpm::load_prefs(launcher()))->cli_key_stored);

  // A blank stored key is a key for the registry but not for the status.
  auto entry = kpm::cli_key_entry();
  ASSERT_TRUE(entry);
  // Writes straight to the store to get a blank key into it. The two readers then disagree: one
  // returns the blanks as they are, the other reports no key.
  ASSERT_TRUE(entry->store->write(entry->key, "   "));
  EXPECT_EQ(kpm::registry_api_key(), "   ");
  EXPECT_EQ(kpm::cli_key_status(), std::nullopt);
  // Runs last so that the log of all the steps above is covered, including the failed attempt to
  // store the first secret.
  expect_not_logged({"secret-1", "secret-2"});
}

// The command-line key's entry fails by its cause: the switch when it is on,
// else whatever kept the store from opening.
TEST_F(KpmContext, TheCommandLineKeyEntryFailsByItsCause) {
  const platform::CredentialError gone{platform::CredentialError::Kind::Store, "the session bus went away"};
  // Stands in for opening the real store and fails with a known error. It holds its own copy of
  // the error, which it returns on each call.
  const kpm::StoreOpener failing = [gone] {
    return std::expected<std::unique_ptr<platform::CredentialStore>, platform::CredentialError>(std::unexpected(gone));
  };
  env.set("KPM_NO_KEYRING", "1");
  // Both causes are present here, the switch and an opener that would fail, and the switch is the
  // one reported. Once it is removed the opener's own error comes through, with a prefix.
  EXPECT_EQ(kpm::cli_key_entry(failing).error(), kpm::no_keyring_text);
  env.set("KPM_NO_KEYRING", std::nullopt);
  EXPECT_EQ(kpm::cli_key_entry(failing).error(), "credential store error: the session bus went away");
  // The default opener succeeds in the same environment, so the failure just before came from the
  // opener that was passed in.
  EXPECT_TRUE(kpm::cli_key_entry());
}

TEST(KpmProjectKey, ComparesPathsAsTheFileSystemDoes) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Repeated and trailing slashes, `.` and `..` are evened out before comparing. Letter case
  // counts, a backslash is an ordinary character in a name and not a separator, and a shared
  // beginning such as `/proj` and `/proj2` is not a match.
  const Case cases[] = {
      {"/home/ann/proj/", "/home/ann/proj", true},     {"/home/ann//proj/./", "/home/ann/proj", true},
      {"/home/ann/x/../proj", "/home/ann/proj", true}, {"/home/Ann/proj", "/home/ann/proj", false},
      {"/home/ann\\proj", "/home/ann/proj", false},    {"/proj", "/proj2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(orvane::kpm::same_project(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace

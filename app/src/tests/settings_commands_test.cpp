// Settings commands whose effects live in the shared state: the download
// limiter and the API endpoints.
#include <filesystem>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "auth/session.hpp"
#include "core/install_control.hpp"
#include "dispatch.hpp"
#include "orvane-launcher-core/protected_folders.hpp"
#include "records/records.hpp"
#include "settings/commands.hpp"
#include "settings/folders.hpp"

namespace {

namespace fs = std::filesystem;
namespace app_settings = orvane::settings;
namespace settings = orvane_launcher_core::settings;

// Runs settings commands in-process through their handlers and then looks at the shared state they
// change, rather than at their answers alone. The constructor puts known settings, an empty
// install list, a pending login and the loopback service's endpoints into the state. run() finds a
// handler by name, calls it with parsed JSON arguments and flattens the reply to one string; cap()
// reads the limiter itself, so a test can tell a stored cap from one in force. The last test
// stands apart and checks which folders count as protected under different environment variables.
struct SettingsCommands : AppFixture {
  SettingsCommands() {
    auto s = settings::Settings::defaults();
    // The developer endpoint can be set just in developer mode, so the fixture turns it on.
    s.dev_mode = true;
    state->settings = orvane::core::SettingsStore(std::move(s));
    state->installed = orvane::core::InstalledStore();
    *state->session.pending_login().lock_blocking() = "attempt";
    // The second argument is the configuration that get() returns to once an override is cleared;
    // the endpoint test below relies on this.
    state->api_endpoints = orvane::core::ApiEndpoints(
        state->api_endpoints.get(), orvane::config::ApiConfig{svc.base_url(), svc.base_url() + "/login-page"});
  }

  // The command's answer: the result's JSON, or "error: " and the text.
  std::string run(std::string_view name, std::string_view args) {
    orvane::AwaitingBody body = nullptr;
    for (const auto& entry : app_settings::commands())
      if (entry.name == name) body = entry.awaiting;
    if (!body) return "no body";
    // find_command is dereferenced unchecked and the arguments are read as an object, so a test
    // must pass a registered name and a JSON object.
    orvane::Call call{*app, *orvane::find_command(name), records::parse(args)->as_object(), state,
                      std::make_shared<const orvane::CommandParts>(command_parts())};
    auto reply = rt->block_on(body(call));
    if (!reply) return "no reply";
    // A failed reply carries its message as a JSON string, which is unwrapped here so that tests
    // can compare plain text.
    return reply->ok ? reply->json : "error: " + records::parse(reply->json)->as_string();
  }
  std::optional<std::uint64_t> cap() {
    auto limit = state->installs.limiter()->limit();
    return limit ? std::optional(limit->bytes_per_sec) : std::nullopt;
  }
  void block_saving() {
    fs::remove(settings::settings_path());
    // A directory with something in it can be neither opened for writing as a file nor replaced by
    // a rename, so the next save fails.
    fs::create_directories(settings::settings_path() / "in-the-way");
  }
};

TEST_F(SettingsCommands, TheCapReachesTheLimiterOnlyAfterASave) {
  EXPECT_FALSE(run("set_bandwidth_cap", R"({"bytesPerSec":20000})").starts_with("error"));
  EXPECT_EQ(cap(), 20000u);
  EXPECT_TRUE(run("set_bandwidth_cap", R"({"bytesPerSec":100})").starts_with("error: Bandwidth"));
  EXPECT_EQ(cap(), 20000u);
  block_saving();
  // 50000 is above the 16 KiB/s minimum, unlike the 100 before it, so it is the save that fails.
  // Memory then holds 50000 while the limiter still runs at 20000.
  EXPECT_TRUE(run("set_bandwidth_cap", R"({"bytesPerSec":50000})").starts_with("error: "));
  EXPECT_EQ(cap(), 20000u);
  EXPECT_EQ(state->settings.lock_blocking()->bandwidth_cap_bytes_per_sec, 50000u);
}

TEST_F(SettingsCommands, SignedOutTheOverrideAppliesAtOnceAndClearingRestores) {
  const std::string dev = "http://127.0.0.1:1/dev//";
  EXPECT_FALSE(run("set_dev_endpoint", R"({"baseUrl":")" + dev + R"("})").starts_with("error"));
  // The trailing slashes are dropped before the login path is added: ".../dev//" gives the base
  // ".../dev" and the login address ".../dev/v1/auth/login". The log field keeps the text as it
  // was typed.
  EXPECT_EQ(state->api_endpoints.get(),
            (orvane::config::ApiConfig{"http://127.0.0.1:1/dev", "http://127.0.0.1:1/dev/v1/auth/login"}));
  // The pending login was begun against the old endpoint, so the switch drops it.
  EXPECT_EQ(*state->session.pending_login().lock_blocking(), std::nullopt);

  EXPECT_FALSE(run("set_dev_endpoint", R"({"baseUrl":null})").starts_with("error"));
  EXPECT_EQ(state->api_endpoints.get(), (orvane::config::ApiConfig{svc.base_url(), svc.base_url() + "/login-page"}));
  EXPECT_EQ(state->settings.lock_blocking()->dev_api_base_url, std::nullopt);
  const auto warnings = logs.find("developer endpoint override changed; applied now (signed out)");
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].field("endpoint"), dev);
  EXPECT_EQ(warnings[1].field("endpoint"), "<cleared - production>");
}

TEST_F(SettingsCommands, SignedInTheOverrideWaitsForTheNextStart) {
  auto s = orvane::auth::Session{};
  s.token = "ovs_t";
  *state->session.lock_blocking() = s;
  const auto before = state->api_endpoints.get();
  EXPECT_FALSE(run("set_dev_endpoint", R"({"baseUrl":"https://dev.example"})").starts_with("error"));
  // client_for pairs the endpoints with the session's token, so switching now would send this
  // token to another address. The override is saved, but the endpoints and the pending login stay
  // as they were.
  EXPECT_EQ(state->api_endpoints.get(), before);
  EXPECT_EQ(*state->session.pending_login().lock_blocking(), "attempt");
  EXPECT_EQ(state->settings.lock_blocking()->dev_api_base_url, "https://dev.example/");
  const auto warnings = logs.find("developer endpoint override changed; applies on next start");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].field("endpoint"), "https://dev.example/");
}

// Clearing the cache never takes "/", the home folder, the install root or
// the user data folder with it, however far apart they lie.
TEST(CacheClearing, EveryFolderHoldingAKeptOneIsProtected) {
  test_support::TempEnv env;
  const fs::path r = env.root();
  fs::create_directories(r / "real" / "users" / "ada");
  // HOME is later set through this link, so the folders of the real path must be protected as well
  // as those of the linked one.
  fs::create_directory_symlink(r / "real" / "users", r / "users");
  const struct {
    const char* layout;
    fs::path home, state_home, program_files;
    std::vector<fs::path> protected_folders, clearable;
  } layouts[] = {
      {"all apart",
       r / "users" / "ada",
       r / "state",
       r / "opt",
       {"/", r, r / "users", r / "users" / "ada", r / "real", r / "real" / "users", r / "state", r / "state" / "Orvane",
        r / "opt", r / "opt" / "Orvane Launcher", r / "users" / "ada" / "..", r / "users" / "ada" / "."},
       {r / "users" / "bob", r / "state" / "Orvane" / "UGC", r / "opt" / "other", r / "cache"}},
      {"inside home",
       r / "home",
       r / "home" / ".local" / "state",
       r / "home" / "apps",
       {r, r / "home", r / "home" / ".local", r / "home" / "apps"},
       {r / "home" / ".cache", r / "home" / ".local" / "share"}},
  };
  // The variables are set anew for each layout, so the same check has to follow the current
  // environment. Protected are the kept folders and their parents; a sibling such as "bob" or a
  // folder below, such as "UGC", can be cleared.
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.layout);
    env.set("HOME", l.home.string());
    env.set("XDG_STATE_HOME", l.state_home.string());
    env.set("ProgramFiles", l.program_files.string());
    for (const auto& f : l.protected_folders)
      EXPECT_TRUE(orvane_launcher_core::protected_folders::holds_protected_folder(f)) << f;
    for (const auto& f : l.clearable)
      EXPECT_FALSE(orvane_launcher_core::protected_folders::holds_protected_folder(f)) << f;
  }
  // A relative path counts as protected whatever its name.
  EXPECT_TRUE(orvane_launcher_core::protected_folders::holds_protected_folder("cache"));
}

}  // namespace

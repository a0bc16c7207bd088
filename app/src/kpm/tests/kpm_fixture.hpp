#pragma once
// The back end of ModuleFixture with a package manager of its own: a home
// folder in the temporary environment (KPM_HOME), no other KPM_* variable, a
// Documents folder named by user-dirs.dirs, and the package manager's parts
// beside the stores its commands read (configuration, settings, installed
// apps).

#include <filesystem>
#include <string>
#include <string_view>

#include "app-test-support/shell_fixture.hpp"
#include "kpm/launcher_parts.hpp"
#include "kpm/parts.hpp"
#include "platform/known_folders.hpp"
#include "test-support/files.hpp"

struct KpmFixture : app_test::ModuleFixture {
  std::shared_ptr<orvane::kpm::KpmParts> kpm = std::make_shared<orvane::kpm::KpmParts>();
  std::filesystem::path kpm_home = env.root() / "kpm";
  std::filesystem::path documents = env.home() / "Dokumente";
  std::string registry = "https://registry.example";
  std::string game_id = "game";

  KpmFixture() {
    env.set("KPM_HOME", kpm_home.string());
    for (const char* name : {"KPM_API_KEY", "KPM_NO_KEYRING", "KPM_REPO_HEADERS"}) env.set(name, std::nullopt);
    test_support::write_file(*platform::known_folder(platform::KnownFolder::ConfigHome) / "user-dirs.dirs",
                             "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    set_registry(registry);
    state->settings = orvane::core::SettingsStore();
    state->installed = orvane::core::InstalledStore();
  }

  void set_registry(std::string url) {
    registry = std::move(url);
    orvane::config::AppConfig config;
    config.kpm.registry_url = registry;
    config.content.game_id = game_id;
    state->config = std::make_shared<const orvane::config::AppConfig>(std::move(config));
  }
  // Taken afresh, so a test's later changes to the state are seen.
  orvane::kpm::LauncherParts launcher() const {
    return orvane::kpm::LauncherParts{state->session,  state->settings, state->installed, state->config,
                                      state->events(), state->runtime,  *state->clock,    *kpm};
  }
  orvane::kpm::ConfigLock config_lock() const { return kpm->config_lock; }
  void set_dev_mode(bool on) { state->settings.lock_blocking()->dev_mode = on; }

  std::filesystem::path config_file() const { return kpm_home / "config.json"; }
  void write_config(std::string_view text) const { test_support::write_file(config_file(), text); }
  std::string read_config() const { return test_support::read_file(config_file()); }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return rt->block_on(std::move(task));
  }
};

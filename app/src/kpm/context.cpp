/*
 * Builds the state a package-manager command starts from and turns a project command's mode into a
 * resolution request. context() stops at the first failure, of the home folder or of the
 * configuration load; the registry is then chosen with the preferences just read, and the game's
 * version is looked up last. That version travels in the CommandContext to plan_request, which
 * passes it to the resolver. The settings and installed stores are locked one after the other,
 * each only inside its own helper coroutine.
 */
#include "kpm/context.hpp"

#include <memory>

#include "boundary/kpm_request_records.hpp"
#include "core/config.hpp"
#include "core/installed_store.hpp"
#include "core/settings_store.hpp"
#include "kpm/credentials.hpp"
#include "kpm/job_cancel.hpp"
#include "kpm/parts.hpp"
#include "kpm/progress.hpp"
#include "runtime/runtime.hpp"

namespace orvane::kpm {

namespace {

// Drops every slash at the end, so "host/a//" becomes "host/a" and a text of slashes alone becomes
// empty. The result is a view into the caller's text and must not outlive it.
std::string_view without_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

boost::asio::awaitable<bool> dev_mode(LauncherParts launcher) {
  auto lock = launcher.settings.lock();
  auto settings = co_await std::move(lock);
  co_return settings->dev_mode;
}

boost::asio::awaitable<std::optional<kpm_core::semver::Version>> installed_game_version(LauncherParts launcher) {
  auto lock = launcher.installed.lock();
  auto installed = co_await std::move(lock);
  const auto& apps = installed->installed_apps;
  const auto it = apps.find(launcher.config->content.game_id);
  // A game that is not listed and one listed without a version both give none; the test must come
  // before the dereference below.
  if (it == apps.end() || !it->second.installed_version) co_return std::nullopt;
  co_return kpm_core::semver::parse_version(*it->second.installed_version);
}

}  // namespace

bool check_registry_override(std::string_view url) {
  auto checked = boundary::kpm::check_dev_registry_url(url);
  return checked && checked->has_value();
}

boost::asio::awaitable<std::string> registry_url(LauncherParts launcher, LauncherPrefs prefs) {
  const bool dev = co_await dev_mode(launcher);
  // The stored text is checked at each use, so one that fails the check falls back to the
  // configured registry instead of failing the command.
  if (dev && prefs.dev_registry_url && check_registry_override(*prefs.dev_registry_url)) {
    co_return std::string(without_trailing_slashes(*prefs.dev_registry_url));
  }
  co_return launcher.config->kpm.registry_url;
}

boost::asio::awaitable<std::expected<CommandContext, std::string>> context(LauncherParts launcher, Progress progress,
                                                                           bool offline) {
  auto home = kpm_core::config::home_dir();
  if (!home) co_return std::unexpected(home.error().message());
  auto config = kpm_core::config::Config::load(*home);
  if (!config) co_return std::unexpected(config.error().message());
  // The section is read here because the configuration is moved into the core context below.
  LauncherPrefs prefs = load_prefs_section(*config);
  auto choosing = registry_url(launcher, prefs);
  const std::string registry = co_await std::move(choosing);

  kpm_core::Context ctx(std::move(*home), std::move(*config), registry);
  ctx.auth = std::make_shared<SessionAuth>(launcher.session);
  ctx.header_lookup = std::make_shared<const kpm_core::config::HeaderLookup>(&header_lookup);
  ctx.offline = offline;
  ctx.clock = &launcher.clock;
  ctx.runtime = &launcher.runtime;
  ctx.listing_memo = launcher.kpm.listing_memo;
  // A silent context gets no cancel token from the launcher's jobs, so cancel_all does not reach
  // it. A reported one takes the token current at this moment, so a cancel that came earlier does
  // not end it.
  if (progress == Progress::reported) {
    ctx.progress = std::make_shared<const kpm_core::ProgressFn>(progress_callback(launcher.events));
    ctx.cancel = launcher.kpm.jobs->current();
  }

  auto reading = installed_game_version(launcher);
  auto game_version = co_await std::move(reading);
  co_return CommandContext{std::move(ctx), std::move(prefs), std::move(game_version)};
}

kpm_core::resolver::ResolveOptions plan_request(const CommandContext& context, const PlanMode& mode) {
  kpm_core::resolver::ResolveOptions options;
  switch (mode.kind) {
    case PlanMode::UpgradeOne: options.lock_mode = kpm_core::resolver::LockMode::upgrade_some({mode.name}); break;
    case PlanMode::UpgradeAll: options.lock_mode = kpm_core::resolver::LockMode::UpgradeAll; break;
    case PlanMode::Keep:
    case PlanMode::Repair: options.lock_mode = kpm_core::resolver::LockMode::Keep; break;
  }
  options.client_version = context.game_version;
  return options;
}

}  // namespace orvane::kpm

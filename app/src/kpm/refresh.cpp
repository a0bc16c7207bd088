/*
 * Reloads the repository listings, both on request and in an endless background loop. Each
 * background run builds a silent command context, loads the listings, including those named in the
 * known projects' manifests, and then announces that it has ended; an error goes to the log and
 * the loop carries on. Parsing for the memo is spawned beside the loop.
 */
#include "kpm/refresh.hpp"

#include <memory>

#include "boundary/events.hpp"
#include "core/event_sink.hpp"
#include "kpm-core/project.hpp"
#include "kpm-core/repo_client.hpp"
#include "kpm/listings.hpp"
#include "kpm/parts.hpp"
#include "kpm/update_notices.hpp"
#include "logging/logging.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace orvane::kpm {

namespace {

constexpr std::string_view log_target = "orvane_launcher::kpm";

// One run of the background task; failures end in the log.
boost::asio::awaitable<void> refresh_once(LauncherParts launcher) {
  auto building = context(launcher, Progress::silent, false);
  auto built = co_await std::move(building);
  std::expected<std::size_t, std::string> fetched = std::unexpected(std::string());
  if (built) {
    auto refreshing = refresh_listings(*built);
    fetched = co_await std::move(refreshing);
  } else {
    fetched = std::unexpected(std::move(built.error()));
  }
  if (fetched) {
    LOG_INFO(log_target, "kpm listings refreshed", {{"fetched", *fetched}});
  } else {
    const std::string& error = fetched.error();
    LOG_WARN(log_target, "kpm listing refresh failed", {{"error", error}});
  }
  // Reached after a failed refresh too, so the page's event below marks the end of a run, not its
  // success.
  auto notifying = publish_update_change(launcher.kpm.update_notices);
  co_await std::move(notifying);
  launcher.events.emit(boundary::kpm_refreshed_event);
}

}  // namespace

std::vector<std::string> project_listing_urls(const LauncherPrefs& prefs) {
  std::vector<std::string> urls;
  for (const auto& path : prefs.projects) {
    auto folder = kpm_core::project::require_unity_project(std::filesystem::path(path));
    if (!folder) continue;
    auto manifest = kpm_core::project::ProjectManifest::load(*folder);
    if (!manifest) continue;
    // Duplicates stay in: two projects that name the same listing put its URL here twice.
    urls.insert(urls.end(), manifest->repositories.begin(), manifest->repositories.end());
  }
  return urls;
}

// The context is taken by value, so it lives in the coroutine's frame across the wait.
boost::asio::awaitable<std::expected<std::size_t, std::string>> refresh_listings(CommandContext context) {
  auto loading = kpm_core::repo::load_listings(context.ctx, project_listing_urls(context.prefs));
  auto set = co_await std::move(loading);
  if (!set) co_return std::unexpected(set.error().message());
  for (const auto& warning : set->warnings) LOG_DEBUG(log_target, "kpm listing refresh", {{"warning", warning}});
  std::size_t fetched = 0;
  // A listing served from the cache is loaded but not counted: with three listings, one of them
  // from the cache, the result is 2.
  for (const auto& listing : set->listings)
    if (!listing.from_cache) ++fetched;
  co_return fetched;
}

boost::asio::awaitable<void> refresh_listings_task(LauncherParts launcher) {
  // The cached listings are parsed meanwhile, each run's new ones after it,
  // apart from the task so its times stay its own.
  launcher.runtime.spawn(warm_listings(launcher));
  auto first = launcher.clock.sleep_for(first_refresh_after);
  co_await std::move(first);
  for (;;) {
    auto run = refresh_once(launcher);
    co_await std::move(run);
    launcher.runtime.spawn(warm_listings(launcher));
    // The pause begins when the run has ended, so runs of this loop cannot overlap however long
    // one takes.
    auto pause = launcher.clock.sleep_for(refresh_interval);
    co_await std::move(pause);
  }
}

}  // namespace orvane::kpm

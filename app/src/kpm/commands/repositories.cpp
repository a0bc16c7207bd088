/*
 * Builds the rows of the repositories screen and carries out its two edits: changing the approval
 * of a listing URL and removing a configured repository. The read path awaits listings() for a
 * context, loads the listings with it, and joins them with the configuration in repository_views.
 * Both edits follow one sequence: find the home folder, take the config lock, load the
 * configuration, change it in memory and save it. The kpm_ functions at the end take their parts
 * from the call's state and turn results and error texts into replies.
 */
#include "kpm/commands/repositories.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "kpm-core/config.hpp"
#include "kpm-core/repo_client.hpp"
#include "kpm/commands/prefs.hpp"
#include "kpm/credentials.hpp"
#include "kpm/listings.hpp"
#include "kpm/parts.hpp"
#include "kpm/prefs.hpp"

namespace orvane::kpm {

namespace {

using kpm_core::config::Config;
using kpm_core::config::same_url;

// URLs are compared through same_url rather than as text. With no approvals recorded the loop
// never runs and the answer is false.
bool approved(const Config& config, std::string_view url) {
  for (const auto& known : config.approvals.repositories)
    if (same_url(known, url)) return true;
  return false;
}

}  // namespace

std::vector<boundary::kpm::RepositoryView> repository_views(const kpm_core::Context& ctx,
                                                            std::span<const kpm_core::repo::Listing> loaded) {
  std::vector<boundary::kpm::RepositoryView> views;
  boundary::kpm::RepositoryView registry;
  registry.url = ctx.registry_listing_url();
  registry.name = std::string(builtin_repository_name);
  registry.built_in = true;
  registry.approved = true;
  // The row already holds the context's URL and the built-in name, so the registry is shown even
  // when no listing of it was loaded. Only the first registry listing counts.
  for (const auto& listing : loaded) {
    if (!listing.is_registry) continue;
    if (listing.data->name) registry.name = listing.data->name;
    registry.id = listing.data->id;
    registry.package_count = listing.data->packages.size();
    // While offline the flag stays false, even for a listing that came from the cache.
    registry.from_cache = !ctx.offline && listing.from_cache;
    break;
  }
  views.push_back(std::move(registry));

  for (const auto& repo : ctx.config.repositories) {
    // Stays null when no loaded listing matches; the repository still gets its row, without a
    // package count from a listing.
    const kpm_core::repo::Listing* listing = nullptr;
    for (const auto& l : loaded) {
      if (same_url(l.url, repo.url)) {
        listing = &l;
        break;
      }
    }
    boundary::kpm::RepositoryView view;
    view.url = repo.url;
    // The configured name wins, then the one the listing gives; with neither, the row has no name.
    view.name = repo.name ? repo.name : listing ? listing->data->name : std::nullopt;
    view.id = repo.id;
    // The view gets each header's name and whether a value exists, not the value itself. The
    // stored value is looked up only when the configuration holds an empty one.
    for (const auto& [name, value] : repo.headers)
      view.headers.push_back({name, !value.empty() || read_header_value(repo.url, name).has_value()});
    view.approved = approved(ctx.config, repo.url);
    if (listing) view.package_count = listing->data->packages.size();
    view.from_cache = listing && !ctx.offline && listing->from_cache;
    views.push_back(std::move(view));
  }
  return views;
}

boost::asio::awaitable<std::expected<std::vector<boundary::kpm::RepositoryView>, std::string>> repositories(
    LauncherParts launcher, bool refresh) {
  auto building = listings(launcher, refresh);
  auto built = co_await std::move(building);
  if (!built) co_return std::unexpected(std::move(built.error()));
  auto loading = kpm_core::repo::load_listings(built->ctx, {});
  auto set = co_await std::move(loading);
  if (!set) co_return std::unexpected(set.error().message());
  co_return repository_views(built->ctx, set->listings);
}

// Default for the save parameter of remove_repository: the member function in the shape SaveConfig
// needs.
std::expected<void, kpm_core::errors::Error> save_config(const Config& config, const std::filesystem::path& home) {
  return config.save(home);
}

std::expected<void, std::string> set_repository_approved(ConfigLock config_lock, std::string_view url, bool approve) {
  auto home = kpm_core::config::home_dir();
  if (!home) return std::unexpected(home.error().message());
  std::lock_guard lock(config_lock);
  // Loaded after the lock is taken, so the change is applied to what the previous holder of the
  // lock saved. Loading earlier could write back an outdated copy.
  auto config = Config::load(*home);
  if (!config) return std::unexpected(config.error().message());
  if (approve) {
    kpm_core::config::Approvals::approve_repository(*config, url);
  } else {
    retain_other_repositories(config->approvals.repositories, url);
  }
  if (auto saved = config->save(*home); !saved) return std::unexpected(saved.error().message());
  return {};
}

std::expected<void, std::string> remove_repository(ConfigLock config_lock, std::string_view url,
                                                   const SaveConfig& save) {
  auto home = kpm_core::config::home_dir();
  if (!home) return std::unexpected(home.error().message());
  std::lock_guard lock(config_lock);
  auto config = Config::load(*home);
  if (!config) return std::unexpected(config.error().message());
  auto& repos = config->repositories;
  auto it = std::find_if(repos.begin(), repos.end(), [&](const auto& r) { return same_url(r.url, url); });
  if (it == repos.end()) return std::unexpected(fmt::format("{} is not in the repository list", url));
  // Moved out before the erase, which invalidates the iterator; the header names are still needed
  // after the save.
  const kpm_core::config::RepoConfig removed = std::move(*it);
  repos.erase(it);
  retain_other_repositories(config->approvals.repositories, url);
  // Returning here on failure skips the deletion loop below.
  if (auto saved = save(*config, *home); !saved) return std::unexpected(saved.error().message());
  // Only now: a failed save keeps the repository, so it keeps its secrets.
  for (const auto& [name, value] : removed.headers) delete_header_values(url, name);
  return {};
}

boost::asio::awaitable<Reply> kpm_repositories(Call& call, bool refresh) {
  auto listing = repositories(launcher_parts(*call.state), refresh);
  auto views = co_await std::move(listing);
  co_return reply_of(views);
}

Reply kpm_set_repository_approved(Call& call, std::string url, bool approved) {
  auto set = set_repository_approved(launcher_parts(*call.state).kpm.config_lock, std::move(url), approved);
  if (!set) return shell::CommandReply::error_text(set.error());
  return json_reply("null");
}

Reply kpm_remove_repository(Call& call, std::string url) {
  auto removed = remove_repository(launcher_parts(*call.state).kpm.config_lock, std::move(url));
  if (!removed) return shell::CommandReply::error_text(removed.error());
  return json_reply("null");
}

}  // namespace orvane::kpm

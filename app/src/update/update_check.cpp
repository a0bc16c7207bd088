/*
 * Decides what to tell the player about one game by comparing the build the service offers with
 * the version recorded in the install folder. Custom games and missing sign-ins are answered
 * before any manifest is requested. Once the version manifest is there, the recorded launch
 * configuration and the saved launch choices are brought in line with it, whatever the answer
 * turns out to be. Only when a whole but different version is installed are the depot manifests
 * loaded to work out the download. That figure is kept in the shared `UpdateParts`, so a later
 * check between the same two versions can skip the work.
 */
#include "update/update_check.hpp"

#include <filesystem>
#include <set>
#include <variant>

#include <boost/asio/this_coro.hpp>

#include "api/client.hpp"
#include "auth/events.hpp"
#include "auth/session.hpp"
#include "install_dir/install_dir.hpp"
#include "kdist-core/update/state.hpp"
#include "logging/logging.hpp"
#include "runtime/clock.hpp"
#include "update/manifests.hpp"
#include "update/parts.hpp"
#include "update/versions.hpp"

namespace orvane::update {

namespace kc = kdist_core;
namespace fs = std::filesystem;

namespace {

// Marks the outcome in which the offered version was simply taken over. It is local to this file
// and differs from `boundary::UpToDate`, the answer given to the caller; the other alternative of
// `Estimate` is a number of bytes.
struct UpToDate {};
using Estimate = std::variant<UpToDate, std::uint64_t>;

// Looks no further than the first entry. A folder that is missing or cannot be read counts as
// empty.
bool lists_anything(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  return !ec && it != fs::directory_iterator();
}

// The launch choices saved for profiles the offered build no longer has go.
// A build that lists no profiles at all prunes nothing: the service sending
// none for a while must not wipe every saved option.
boost::asio::awaitable<void> prune_launch_choices(core::SettingsStore settings_store, std::string game_id,
                                                  kc::GameConfig config) {
  std::set<std::string, std::less<>> ids;
  for (const auto& p : config.launch) ids.insert(p.id);
  if (ids.empty()) co_return;
  // The guard lives to the end of the function, so pruning and saving happen under one lock and no
  // other holder can change the settings in between.
  auto lock = settings_store.lock();
  auto settings = co_await std::move(lock);
  // Nothing was removed, so there is nothing to write.
  if (!settings->prune_launch_settings(game_id, ids)) co_return;
  // A failed save is only logged and the check goes on. The settings in memory stay pruned.
  if (auto saved = orvane_launcher_core::settings::save(*settings); !saved) {
    const std::string e = saved.error().chain();
    LOG_WARN(log_target, "failed to persist pruned launch options", {{"error", e}, {"game_id", game_id}});
  } else {
    LOG_INFO(log_target, "pruned launch overrides/selection for deleted launch options", {{"game_id", game_id}});
  }
}

// The bytes an update from `installed` would download, or that this
// platform's files are already the offered ones. Any manifest failure gives
// the service's download size and caches nothing.
boost::asio::awaitable<Estimate> estimate(std::shared_ptr<UpdateParts> parts, kc::update::Updater updater,
                                          std::string game_id, kc::VersionManifest manifest, std::string branch,
                                          std::string installed, std::uint64_t download_size) {
  auto executor = co_await boost::asio::this_coro::executor;
  // Joins two steps that can fail, building the client and loading the depots, into one result
  // with a single fallback. It borrows this coroutine's locals by reference, which holds because
  // it is awaited below while they are still alive.
  auto depots = [&]() -> boost::asio::awaitable<std::expected<std::vector<DecodedDepot>, ErrorChain>> {
    auto http = manifest_http_client(executor, runtime::SystemClock::instance());
    if (!http) co_return std::unexpected(std::move(http.error()));
    auto loading = load_platform_depots(*http, manifest);
    co_return co_await std::move(loading);
  };
  auto loading = depots();
  auto loaded = co_await std::move(loading);
  if (!loaded) {
    const std::string e = loaded.error().chain();
    LOG_WARN(log_target, "update check: manifests for the estimate unavailable", {{"error", e}});
    // Returned without an insert into the cache, so the next check tries the manifests again.
    co_return download_size;
  }
  const auto records = depot_chunk_keys(std::move(*loaded));
  // Three outcomes: true means the files already match and the new version has been recorded,
  // false means there is something to download, and an error means the version could not be
  // recorded. The error does not stop the check; it goes on to the estimate.
  auto adopted = kc::update::adopt_unchanged_version(updater, manifest.version, branch, records);
  if (adopted && *adopted) {
    LOG_INFO(log_target, "update check: this platform's files are unchanged, took the version",
             {{"version", manifest.version}});
    co_return UpToDate{};
  }
  if (!adopted) {
    const std::string e = adopted.error().message();
    LOG_WARN(log_target, "update check: could not record the unchanged version", {{"error", e}});
  }
  const auto found = kc::update::estimate_download(updater, records);
  if (!found) co_return download_size;
  // The chunk bytes found are turned into expected download bytes with the help of the manifest's
  // depots, while the patch bytes are added as they are.
  const std::uint64_t chunk = kc::manifest::expected_download_bytes(manifest.depots, this_platform, found->chunk_bytes);
  LOG_DEBUG(log_target, "update check: download estimated", {{"estimate", found->debug()}, {"chunk_bytes", chunk}});
  const std::uint64_t bytes = found->patch_bytes + chunk;
  // Stored under the game, the installed version and the offered version, the same three that
  // check_game_update() looks up. This is the only path that stores a figure; the fallbacks above
  // never do.
  parts->estimates.insert(game_id, installed, manifest.version, bytes);
  co_return bytes;
}

// A failure here is logged and does not affect the answer of the check. When the recorded
// configuration was already current, nothing is logged.
void refresh_cached_launch_config(const kc::update::Updater& updater, const kc::GameConfig& config,
                                  const std::string& game_id) {
  if (auto refreshed = kc::update::refresh_launch_config(updater, config); !refreshed) {
    const std::string e = refreshed.error().message();
    LOG_WARN(log_target, "update check: failed to refresh cached launch config", {{"error", e}, {"game_id", game_id}});
  } else if (*refreshed) {
    LOG_INFO(log_target, "update check: refreshed cached launch config", {{"game_id", game_id}});
  }
}

// What this platform's depots of the version take installed and to download.
struct Sizes {
  std::uint64_t install = 0, download = 0;
};
// Depots for other platforms add nothing. With one depot of 100 bytes installed and 40 to download
// for this platform, and one of 50 and 20 for another, the result is 100 and 40.
Sizes platform_sizes(const kc::VersionManifest& manifest) {
  Sizes sizes;
  for (const auto& d : manifest.depots) {
    if (!d.applies_to(this_platform)) continue;
    sizes.install += d.install_size_bytes;
    sizes.download += d.download_size_bytes;
  }
  return sizes;
}

}  // namespace

// The error side carries the text when the folder cannot be determined or the client cannot be
// built. A failed manifest fetch is an ordinary answer, `UpdateCheckError` or `NotSignedIn`.
boost::asio::awaitable<std::expected<boundary::UpdateCheck, std::string>> check_game_update(InstallContext context,
                                                                                            std::string game_id,
                                                                                            bool fresh) {
  {
    // The inner block releases the settings before the next steps, so the lock is not held while
    // the check waits for the network.
    auto lock = context.settings.lock();
    auto settings = co_await std::move(lock);
    if (settings->custom_game(game_id)) co_return boundary::CustomGameCheck{};
  }
  auto locating = install_dir::install_dir_for(context.installed, context.settings, game_id);
  auto located = co_await std::move(locating);
  if (!located) co_return std::unexpected(std::move(located.error().text));
  const fs::path dir = std::move(*located);
  auto reading = auth::current_token(context.session);
  std::optional<std::string> token = co_await std::move(reading);
  if (!token) co_return boundary::NotSignedIn{};
  std::string branch;
  {
    const std::string_view fallback = context.default_branch;
    auto lock = context.settings.lock();
    auto settings = co_await std::move(lock);
    branch = settings->selected_branch(game_id, fallback);
  }
  auto client = api::client_for(context.endpoints, context.runtime, std::move(token));
  if (!client) co_return std::unexpected(std::move(client.error()));

  auto fetching = fetch_version_manifest(*client, game_id, branch, fresh);
  auto fetched = co_await std::move(fetching);
  if (!fetched) {
    // When the service says the session is gone, the local session is signed out first, so the
    // answer matches the state the launcher is then in.
    if (auto reason = auth::session_gone_reason(fetched.error())) {
      auto signing_out = auth::sign_out_session_gone(context.auth(), std::move(*reason));
      co_await std::move(signing_out);
      co_return boundary::NotSignedIn{};
    }
    const std::string e = fetched.error().message();
    LOG_WARN(log_target, "update check: manifest fetch failed", {{"error", e}, {"branch", branch}});
    co_return boundary::UpdateCheckError{fetched.error().message()};
  }
  // Refers into `fetched`, which must therefore stay in place until the function returns.
  const kc::VersionManifest& manifest = *fetched;

  const bool files_present = lists_anything(dir);
  const kc::update::Updater updater(dir, this_platform);
  // A folder an update stopped in holds files of two versions: it is offered
  // as an unfinished install (Repair), never as the recorded version.
  const std::optional<std::string> installed = kc::update::whole_installed_version(updater);

  // Both updates come before the versions are compared, so they also happen when the game turns
  // out to be up to date or not installed.
  refresh_cached_launch_config(updater, manifest.config, game_id);
  auto pruning = prune_launch_choices(context.settings, game_id, manifest.config);
  co_await std::move(pruning);

  LOG_INFO(log_target, "update check ok",
           {{"version", manifest.version}, {"installed", installed.value_or("none")}, {"branch", branch}});

  const auto [install_size, download_size] = platform_sizes(manifest);
  // Without a whole version there is nothing to update from, so the full download size is given.
  // `files_present` tells an empty folder from one that already holds something.
  if (!installed) {
    co_return boundary::UpdateAvailable{std::nullopt, manifest.version, install_size, download_size,
                                        false,        files_present};
  }
  // Only an equal text counts as up to date. With 1.2.0 installed and 1.1.0 offered the check goes
  // on to `UpdateAvailable`; how the two compare is passed along in that answer.
  if (*installed == manifest.version) co_return boundary::UpToDate{manifest.version};

  std::uint64_t download = 0;
  if (auto cached = context.update->estimates.lookup(game_id, installed, manifest.version)) {
    download = *cached;
  } else {
    auto estimating = estimate(context.update, updater, game_id, manifest, branch, *installed, download_size);
    const Estimate made = co_await std::move(estimating);
    // The estimate found the files unchanged and recorded the offered version, so there is no
    // update left to announce.
    if (std::holds_alternative<UpToDate>(made)) co_return boundary::UpToDate{manifest.version};
    download = std::get<std::uint64_t>(made);
  }
  co_return boundary::UpdateAvailable{
      installed, manifest.version, install_size, download, compare_versions(manifest.version, *installed), false};
}

}  // namespace orvane::update

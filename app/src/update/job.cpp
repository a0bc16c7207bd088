/*
 * Carries out one update of a game folder, from asking for the version manifest to recording the
 * applied version. The manifest names the content endpoint and the depots; the depot manifests are
 * loaded and decrypted, the plan is announced to the page, and the updater applies them through
 * the content client. The job's pause flag, retry rule and bandwidth limiter go to each stage that
 * downloads, so a pause or a cap holds throughout. Helpers take pointers to the job, manifest or
 * updater, which live in run_update_job's frame until the awaited step ends.
 */
#include "update/job.hpp"

#include <utility>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/connectivity.hpp"
#include "kdist-core/cdn/client.hpp"
#include "kdist-core/manifest/platform.hpp"
#include "kdist-core/update/state.hpp"
#include "kdist-core/update/updater.hpp"
#include "logging/logging.hpp"
#include "records/utf8.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "update/manifests.hpp"
#include "update/plan.hpp"
#include "update/replace_message.hpp"

namespace orvane::update {

namespace kc = kdist_core;

namespace {

// For failures that did not come from the API: the empty second member means settle_failure does
// not look for a gone session.
UpdateJobError job_error(ErrorChain e) { return {std::move(e), std::nullopt}; }

// Only the names go to the log; the header values are left out.
std::vector<std::string> header_names(const kc::VersionManifest& m) {
  std::vector<std::string> names;
  names.reserve(m.block_headers.size());
  for (const auto& h : m.block_headers) names.push_back(h.name);
  return names;
}

void log_version_manifest(const kc::VersionManifest& manifest) {
  std::vector<std::string> depot_ids;
  depot_ids.reserve(manifest.depots.size());
  for (const auto& d : manifest.depots) depot_ids.push_back(d.depot_id);
  LOG_INFO(log_target, "update: fetched version manifest",
           {{"version", manifest.version},
            {"branch", manifest.branch},
            {"block_endpoint", manifest.block_endpoint},
            {"depot_ids", fmt::format("{}", fmt::join(depot_ids, ","))},
            {"block_headers", fmt::format("{}", fmt::join(header_names(manifest), ","))}});
}

// The branch's version manifest, always asked fresh. A service not reached
// while the launcher is offline is asked again (each time after its client's
// own retries) until it answers or the job is paused; the caller races this
// against the pause.
boost::asio::awaitable<std::expected<kc::VersionManifest, api::ApiError>> fetch_while_offline(
    api::ApiClient client, std::string game_id, std::string branch, runtime::Clock* clock, kc::cdn::RetryPolicy retry) {
  // Returns on success, on an error of another kind than Unavailable, or once the launcher is not
  // reported offline. The wait between rounds is the retry rule's first delay each time and does
  // not grow. There is no limit on rounds, so the caller's race is what ends the loop on a pause.
  for (;;) {
    auto fetching = fetch_version_manifest(client, game_id, branch, true);
    auto fetched = co_await std::move(fetching);
    if (fetched || fetched.error().kind() != api::ApiError::Kind::Unavailable || !core::reported_offline())
      co_return fetched;
    LOG_WARN(log_target, "update: version manifest not fetched while offline; trying again",
             {{"error", fetched.error().message()}});
    auto sleeping = clock->sleep_for(retry.first_delay);
    co_await std::move(sleeping);
  }
}

boost::asio::awaitable<std::expected<kc::VersionManifest, UpdateJobError>> fetch_manifest(api::ApiClient client,
                                                                                          const UpdateJob* job) {
  using namespace boost::asio::experimental::awaitable_operators;
  // Reported like any other failure, without an API error. The install task sees the pause flag
  // set and turns it into the paused outcome.
  const auto paused = [] {
    return std::unexpected(
        job_error(ErrorChain("fetch version manifest", kc::DistError(kc::DistError::Paused{}).message())));
  };
  // Checked first, so a job that starts paused, as one does while the launcher is ending, sends no
  // request.
  if (job->pause.is_paused()) co_return paused();
  auto pausing = job->pause.wait_paused();
  auto fetching = fetch_while_offline(client, job->game_id, job->branch, job->clock, job->retry);
  // The race finishes with whichever side ends first and cancels the other. The result's index
  // follows the order of the operands: 0 is the pause, 1 the fetch. Swapping them would swap the
  // meaning of the checks below.
  auto race = runtime::on_own_strand(std::move(pausing) || std::move(fetching));
  auto won = co_await std::move(race);
  if (won.index() == 0) co_return paused();
  auto fetched = std::move(std::get<1>(won));
  // The API error is kept beside the text, because settle_failure needs it to recognise a session
  // the service has ended.
  if (!fetched) {
    co_return std::unexpected(
        UpdateJobError{ErrorChain("fetch version manifest", fetched.error().message()), fetched.error()});
  }
  log_version_manifest(*fetched);
  co_return std::move(*fetched);
}

// The depot manifests of this platform, decrypted.
boost::asio::awaitable<std::expected<std::vector<DecodedDepot>, UpdateJobError>> load_depots(
    runtime::Runtime& rt, const UpdateJob* job, kc::VersionManifest manifest) {
  // The manifest client gets the job's limiter and pause flag too, so these downloads obey the
  // same cap and stop on the same pause as the content.
  auto http = manifest_http_client(rt.executor(), *job->clock, job->retry);
  if (!http) co_return std::unexpected(job_error(std::move(http.error())));
  http->limiter = job->limiter;
  http->pause = job->pause;
  auto loading = load_platform_depots(*http, std::move(manifest));
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return std::unexpected(job_error(std::move(loaded.error())));
  co_return std::move(*loaded);
}

// What the update will fetch, against what the folder holds, for the page.
void announce_plan(const UpdateJob& job, const std::vector<DecodedDepot>& depots) {
  // Compares the depots with the recorded state of the folder and sends the result as a progress
  // event. Failing to send it is only logged, since the update does not depend on the page hearing
  // of it.
  const kc::update::Updater reader(job.install_dir, this_platform);
  const auto plan = plan_update(depots, kc::update::read_install_state(reader), this_platform);
  if (auto sent = try_emit_update_progress(job.progress->events(), plan); !sent) {
    LOG_WARN(log_target, "failed to emit update plan", {{"error", sent.error()}});
  }
}

// The content client for the manifest's endpoint and headers, under the job's
// retry rule and bandwidth cap. Built before the depot manifests arrive, so
// its connections can be opened while they load: its chunk size is set from
// them after.
std::expected<kc::cdn::CdnClient, UpdateJobError> content_client(runtime::Runtime& rt, const UpdateJob& job,
                                                                 const kc::VersionManifest& manifest) {
  // The chunk size is 0 for now; run_update_job sets it once the first depot manifest is known.
  auto created = kc::cdn::CdnClient::create(rt, manifest.block_endpoint, 0, std::string(api::user_agent));
  if (!created) {
    return std::unexpected(job_error(ErrorChain(fmt::format("build CdnClient: {}", created.error().debug()))));
  }
  kc::cdn::CdnClient::Headers headers;
  for (const auto& h : manifest.block_headers) headers.emplace_back(h.name, h.value);
  kc::cdn::CdnClient built = std::move(*created).with_headers(std::move(headers)).with_retry(job.retry);
  // Without a limiter in the job, the client keeps its default and no cap is set.
  if (job.limiter) built = std::move(built).with_rate_limiter(*job.limiter);
  return built;
}

// A task cancelled when its owner goes, also on a failure's early return.
struct CancelOnExit {
  // Left default-made when no warm-up was needed; the destructor calls cancel in either case.
  runtime::CancellableTask task;
  // Written out because declaring the copy constructor, even as deleted, takes away the implicit
  // default one.
  CancelOnExit() = default;
  CancelOnExit(const CancelOnExit&) = delete;
  CancelOnExit& operator=(const CancelOnExit&) = delete;
  // NOLINTNEXTLINE(bugprone-exception-escape): cancel only posts; out of memory ends the process
  ~CancelOnExit() { task.cancel(); }
};

// An empty launch config is no reason to stop: the files are still installed, and the log says why
// the game cannot be launched yet.
kc::update::Updater job_updater(const UpdateJob& job, const kc::VersionManifest& manifest) {
  if (manifest.config.launch.empty()) {
    LOG_WARN(log_target,
             "update: version manifest declares no launch config - the game will not be launchable until the server "
             "supplies launch profiles",
             {{"game_id", job.game_id}, {"branch", job.branch}, {"version", manifest.version}});
  }
  return kc::update::Updater(job.install_dir, this_platform)
      .with_progress(job.progress)
      .with_pause_flag(job.pause)
      .with_launch_config(manifest.config.launch);
}

// Applies the depots and records the outcome; quarantined files are named
// to the user.
boost::asio::awaitable<std::expected<void, UpdateJobError>> apply_depots(const kc::update::Updater* updater,
                                                                         std::vector<DecodedDepot> depots,
                                                                         std::shared_ptr<const kc::cdn::CdnClient> cdn,
                                                                         const kc::VersionManifest* manifest) {
  // The updater and manifest are passed as pointers and must outlive this await. The depots are
  // used up here, so callers read what they need from them beforehand.
  auto running = updater->update_and_record(depot_chunk_keys(std::move(depots)), std::move(cdn), manifest->version,
                                            manifest->game_id, manifest->branch);
  auto ran = co_await std::move(running);
  if (!ran) {
    // Quarantined files get a message that names them. With an empty list there is nothing to
    // name, so the general error text is used.
    if (const auto* q = ran.error().get<kc::DistError::Quarantined>(); q && !q->files.empty())
      co_return std::unexpected(job_error(ErrorChain(replace_message(q->files))));
    co_return std::unexpected(job_error(ErrorChain("updater.update: " + ran.error().debug())));
  }
  co_return std::expected<void, UpdateJobError>{};
}

}  // namespace

// The first failing stage ends the job with its error. The warm-up and the sampler are locals, so
// an early return or a dropped coroutine stops them too.
boost::asio::awaitable<UpdateJobResult> run_update_job(runtime::Runtime& rt, api::ApiClient client, UpdateJob job) {
  // The answer and the log are text: a folder name that is not UTF-8 is shown lossily.
  const std::string dir_text = records::utf8_lossy(job.install_dir.native());
  LOG_INFO(log_target, "update: starting",
           {{"game_id", job.game_id}, {"branch", job.branch}, {"install_dir", dir_text}});

  auto fetching = fetch_manifest(client, &job);
  auto fetched = co_await std::move(fetching);
  if (!fetched) co_return std::unexpected(std::move(fetched.error()));
  const kc::VersionManifest manifest = std::move(*fetched);
  auto content = content_client(rt, job, manifest);
  if (!content) co_return std::unexpected(std::move(content.error()));
  // The CDN's first connections come up while the depot manifests load,
  // unless this version is installed already (a check that most likely
  // fetches nothing).
  CancelOnExit warming;
  // An absent version never equals the manifest's, so a fresh folder is warmed up. With 1.1 on
  // offer, a folder at 1.0 is warmed up and one already at 1.1 is not.
  if (kc::update::whole_installed_version(kc::update::Updater(job.install_dir, this_platform)) != manifest.version) {
    warming.task = runtime::spawn_cancellable(rt.executor(), content->warm_up(kc::cdn::CdnClient::kWarmConnections));
  }
  auto loading = load_depots(rt, &job, manifest);
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  std::vector<DecodedDepot> depots = std::move(*loaded);
  announce_plan(job, depots);
  LOG_DEBUG(log_target, "update: decrypted depot manifests for this platform", {{"depots", depots.size()}});

  // The chunk size is read from the first depot and serves the whole client. This has to happen
  // before the depots are moved into apply_depots.
  const auto cdn = std::make_shared<const kc::cdn::CdnClient>(
      std::move(*content).with_expected_chunk_size(depots.front().manifest.chunk_size));
  // Stopped (with its final sample) on every road from here, also when this
  // future is dropped unfinished.
  std::optional<NetworkSampler> sampler = NetworkSampler::start(job.progress->events(), cdn, *job.clock, rt.executor());

  const kc::update::Updater updater = job_updater(job, manifest);
  // Asked before applying, because the answer reports whether the folder was current beforehand. A
  // current folder still goes through apply_depots; the flag only informs the log and the outcome.
  const std::optional<std::string> installed = kc::update::whole_installed_version(updater);
  const bool up_to_date_before = installed == manifest.version;
  LOG_INFO(log_target, "update: applying depots",
           {{"installed", installed.value_or("none")},
            {"available", manifest.version},
            {"up_to_date_before", up_to_date_before}});
  auto applying = apply_depots(&updater, std::move(depots), cdn, &manifest);
  auto applied = co_await std::move(applying);
  if (!applied) {
    // Reset by hand before the error is returned, so the sampler's final sample comes before the
    // job's answer; the success path does the same.
    sampler.reset();
    co_return std::unexpected(std::move(applied.error()));
  }
  LOG_INFO(log_target, "update: completed successfully", {{"version", manifest.version}, {"install_dir", dir_text}});
  sampler.reset();
  // The version appears twice, as the one offered and as the one installed afterwards. The two
  // closing marks are false: neither paused nor discarded.
  co_return boundary::InstallOutcome{manifest.version, manifest.branch, dir_text, up_to_date_before,
                                     manifest.version, false,           false};
}

// The client is built from the job's address and token before the job is moved on. A client that
// cannot be created ends the job before the folder is touched.
boost::asio::awaitable<UpdateJobResult> update_job_task(runtime::Runtime& rt, UpdateJob job) {
  auto client = api::ApiClient::create(rt.executor(), job.api_base_url, job.token);
  if (!client) co_return std::unexpected(job_error(ErrorChain(std::move(client.error()))));
  auto running = run_update_job(rt, *client, std::move(job));
  co_return co_await std::move(running);
}

// For callers that are not coroutines: the calling thread waits until the whole job has ended.
UpdateJobResult run_update_blocking(runtime::Runtime& rt, UpdateJob job) {
  return rt.block_on(update_job_task(rt, std::move(job)));
}

}  // namespace orvane::update

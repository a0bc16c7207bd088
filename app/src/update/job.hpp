#pragma once
// The update job: brings one game's install folder to the build the service
// offers on one branch. It runs on a blocking-pool thread, blocked on one
// future that does everything: the version manifest, the depot and patch
// manifests of this platform, the plan for the page, the CDN client and the
// installer run over the folder.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "api/client.hpp"
#include "api/error.hpp"
#include "boundary/library_records.hpp"
#include "kdist-core/cdn/limiter.hpp"
#include "kdist-core/cdn/retry_policy.hpp"
#include "kdist-core/update/pause_flag.hpp"
#include "orvane-launcher-core/error_chain.hpp"
#include "update/progress_events.hpp"

namespace runtime {
class Clock;
class Runtime;
}  // namespace runtime

namespace orvane::update {

// What one job is given; it owns all of it for its whole run.
struct UpdateJob {
  std::string api_base_url;
  std::optional<std::string> token;
  std::string game_id;
  std::string branch;
  std::filesystem::path install_dir;
  kdist_core::update::PauseFlag pause;
  std::shared_ptr<kdist_core::cdn::BandwidthLimiter> limiter;  // none: no cap
  std::shared_ptr<ProgressForwarder> progress;                 // also where the plan and network samples go
  runtime::Clock* clock = nullptr;                             // the network sampler's
  // How the manifests and the content are asked again (tests shorten it).
  kdist_core::cdn::RetryPolicy retry;
};

// The job's error: a message over its causes, and the service's error when
// one is beneath it (the caller signs out on a gone session).
struct UpdateJobError {
  orvane_launcher_core::ErrorChain error;
  std::optional<api::ApiError> api;
};

using UpdateJobResult = std::expected<boundary::InstallOutcome, UpdateJobError>;

// Runs update_job_task on the runtime and waits for it; call it from a thread
// that is none of the runtime's own (a test's).
UpdateJobResult run_update_blocking(runtime::Runtime& rt, UpdateJob job);
// Builds the job's API client, then runs the job.
boost::asio::awaitable<UpdateJobResult> update_job_task(runtime::Runtime& rt, UpdateJob job);
boost::asio::awaitable<UpdateJobResult> run_update_job(runtime::Runtime& rt, api::ApiClient client, UpdateJob job);

}  // namespace orvane::update

#pragma once
// The page's live view of an install: the installer's progress reports as
// update-progress events, and four samples a second of the bytes the job's
// CDN client has received.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/any_io_executor.hpp>

#include "boundary/install_events.hpp"
#include "kdist-core/update/progress.hpp"
#include "runtime/cancel.hpp"
#include "runtime/clock.hpp"

namespace orvane::core {
class EventSink;
}
namespace kdist_core::cdn {
class CdnClient;
}

namespace orvane::update {

// Emits update-progress; a payload that cannot be written is logged only.
void emit_update_progress(core::EventSink& events, const boundary::UpdateProgress& progress);
// The same, handing the failure to the caller.
std::expected<void, std::string> try_emit_update_progress(core::EventSink& events,
                                                          const boundary::UpdateProgress& progress);

// One per install task; called from the installer's tasks and workers at
// once. The done-bytes count restarts at each Downloading stage. The job
// sends its plan and network samples to the same events.
class ProgressForwarder final : public kdist_core::update::ProgressSink {
 public:
  explicit ProgressForwarder(core::EventSink& events) : events_(events) {}

  core::EventSink& events() const { return events_; }

  void on_stage(const kdist_core::update::Phase& phase) override;
  void on_file_verified(std::string_view path) override;
  void on_file_cleaned(std::string_view path) override;
  void on_file_started(std::string_view path, std::uint64_t file_size, std::uint64_t chunks) override;
  void on_chunk(std::string_view path, std::uint64_t bytes, kdist_core::update::ChunkSource src) override;
  void on_file_completed(std::string_view path) override;
  void on_file_skipped(std::string_view path, kdist_core::update::SkipReason reason, std::uint64_t bytes) override;
  void on_patch_started(std::string_view path, std::uint64_t stored_size, std::uint64_t file_size) override;
  void on_patch_progress(std::string_view path, std::uint64_t written, std::uint64_t total) override;
  void on_file_patched(std::string_view path, std::uint64_t delta_bytes, std::uint64_t file_size) override;
  void on_file_quarantined(std::string_view path, std::string_view error) override;

  std::uint64_t bytes_done() const { return payloads_.bytes_done(); }

 private:
  core::EventSink& events_;
  boundary::ProgressPayloads payloads_;
};

// What the sampler reads of the job's CDN client.
struct NetworkReading {
  std::uint64_t bytes_received = 0;
  std::uint64_t requests = 0;  // under way
  std::uint64_t retrying = 0;  // of those, waiting to try again
  // The latest wait the CDN asked for, while requests sleep it out.
  struct ServerWait {
    int status = 0;
    std::uint64_t seconds = 0;
    std::chrono::system_clock::time_point resume_at{};
    friend bool operator==(const ServerWait&, const ServerWait&) = default;
  };
  std::optional<ServerWait> server_wait{};
};

// Samples the CDN client every 250 ms from its start (the first sample at
// once; samples missed while busy go out one after another) as `network`
// events, each with how long nothing has arrived, so the page can say when
// the CDN is silent; a silence of 10 s with requests under way is logged, and
// so is the data coming back. A wait the CDN asked for is no silence: the
// page hears it as that wait. Destroying the guard stops the task and emits
// one final sample, on every road out of the job that owns it.
class NetworkSampler {
 public:
  using Counter = std::function<std::uint64_t()>;
  using Probe = std::function<NetworkReading()>;

  // Only the bytes (no requests known).
  static NetworkSampler start(core::EventSink& events, Counter counter, runtime::Clock& clock,
                              boost::asio::any_io_executor executor);
  static NetworkSampler start(core::EventSink& events, Probe probe, runtime::Clock& clock,
                              boost::asio::any_io_executor executor);
  static NetworkSampler start(core::EventSink& events, std::shared_ptr<const kdist_core::cdn::CdnClient> cdn,
                              runtime::Clock& clock, boost::asio::any_io_executor executor);

  NetworkSampler(NetworkSampler&& o) noexcept
      : events_(std::exchange(o.events_, nullptr)), probe_(std::move(o.probe_)), token_(std::move(o.token_)) {}
  NetworkSampler& operator=(NetworkSampler&&) = delete;
  NetworkSampler(const NetworkSampler&) = delete;
  ~NetworkSampler();

 private:
  NetworkSampler(core::EventSink& events, Probe probe, runtime::CancelToken token)
      : events_(&events), probe_(std::move(probe)), token_(std::move(token)) {}

  core::EventSink* events_;  // none once moved from
  Probe probe_;
  runtime::CancelToken token_;  // stops the sampling task
};

}  // namespace orvane::update

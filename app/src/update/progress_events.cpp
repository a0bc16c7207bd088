/*
 * Turns an installer's callbacks and timed readings of received bytes into update-progress events
 * on one EventSink. A callback builds its payload through the forwarder's ProgressPayloads and
 * emits it at once; a failed send is logged and goes no further. The network side is a spawned
 * coroutine tied to its guard by a cancel token: start launches it, and the guard's destructor
 * cancels it and sends a last count. Between the two, the coroutine also keeps track of silence
 * and of waits the server asked for, and tells core's connectivity functions when either changes.
 */
#include "update/progress_events.hpp"

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/connectivity.hpp"
#include "core/event_sink.hpp"
#include "kdist-core/cdn/client.hpp"
#include "logging/logging.hpp"
#include "records/records.hpp"
#include "runtime/spawn.hpp"
#include "update/manifests.hpp"

namespace orvane::update {

namespace ku = kdist_core::update;

namespace {

constexpr std::chrono::milliseconds sample_period{250};
// A silence this long with requests under way goes into the log.
constexpr std::chrono::seconds logged_silence{10};
// A silence this long with requests under way is the CDN not reached, as the
// page's progress panel says a stall after it.
constexpr std::chrono::seconds unreached_silence{5};

// Cuts off the fraction: 1,999,999 ns gives 1. The argument must not be negative, since the cast
// to unsigned would wrap; the callers subtract a last_growth that is never later than the sample's
// time.
std::uint64_t whole_ms(std::chrono::nanoseconds d) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Takes the probe and token by value, so the coroutine keeps its own copies after start returns.
// The sink and clock are references and must outlive the task itself, not just the guard.
boost::asio::awaitable<void> sample(core::EventSink& events, NetworkSampler::Probe probe, runtime::Clock& clock,
                                    runtime::CancelToken token) {
  auto next = clock.now();
  // Empty until the first sample, so that one counts as growth even at 0 bytes and silence is
  // measured from the start.
  std::optional<std::uint64_t> last_bytes;
  auto last_growth = next;
  // Two flags because the limits differ: each lets its message out once per silence, at 10 s for
  // the log and 5 s for the page.
  bool silence_logged = false;
  bool silence_reported = false;
  std::optional<NetworkReading::ServerWait> told_wait;
  try {
    for (;;) {
      if (token.is_cancelled()) co_return;
      const NetworkReading r = probe();
      // The sample's own time: a late tick still measures from its schedule.
      const auto at = next;
      // A change in either direction counts as data, not only a larger number.
      if (!last_bytes || r.bytes_received != *last_bytes) {
        if (silence_logged) {
          // Must run before last_growth moves below, or the logged silence would be 0.
          LOG_INFO(log_target, "update: data from the CDN again", {{"silent_ms", whole_ms(at - last_growth)}});
          silence_logged = false;
        }
        if (silence_reported) {
          core::report_reached();
          silence_reported = false;
        }
        last_bytes = r.bytes_received;
        last_growth = at;
      }
      if (r.server_wait) {
        // The CDN answered and asked for patience: what follows is its wait,
        // not silence, and not the user's connection.
        if (r.server_wait != told_wait) {
          core::report_throttled(
              core::throttle_words("CDN", r.server_wait->status, r.server_wait->seconds, r.server_wait->resume_at),
              r.server_wait->resume_at);
          told_wait = r.server_wait;
        }
        silence_logged = false;
        silence_reported = false;
        // Moved up on each sample under the wait, so idle goes out as 0 and the 5 s and 10 s
        // limits count from the last such sample.
        last_growth = at;
      } else {
        // Forgets the wait once it is over, so an identical one later is told again.
        told_wait.reset();
      }
      const std::uint64_t idle = whole_ms(at - last_growth);
      if (!silence_logged && r.requests > 0 && at - last_growth >= logged_silence) {
        LOG_WARN(log_target, "update: no data from the CDN",
                 {{"silent_ms", idle}, {"requests", r.requests}, {"retrying", r.retrying}});
        silence_logged = true;
      }
      // Times lie on the 250 ms grid, so with requests under way throughout this fires on the 20th
      // sample after the last growth, and the log line above on the 40th.
      if (!silence_reported && r.requests > 0 && at - last_growth >= unreached_silence) {
        core::report_unreached(fmt::format("The CDN has sent nothing for {} s. Check your connection",
                                           std::chrono::duration_cast<std::chrono::seconds>(at - last_growth).count()));
        silence_reported = true;
      }
      auto payload = boundary::ProgressPayloads::network(r.bytes_received, idle, r.requests, r.retrying);
      // A failed send costs this one sample; the loop goes on.
      if (auto sent = try_emit_update_progress(events, payload); !sent) {
        LOG_WARN(log_target, "failed to emit network sample", {{"e", sent.error()}});
      }
      // Steps from the schedule, not from the clock. If the sample due at 500 ms runs at 1100,
      // those for 750 and 1000 follow without a pause and the next real sleep is until 1250.
      next += sample_period;
      auto waiting = clock.sleep_until(next, token);
      co_await std::move(waiting);
    }
  } catch (const runtime::Cancelled&) {  // NOLINT(bugprone-empty-catch): cancellation is how the sampling ends
  }
}

}  // namespace

std::expected<void, std::string> try_emit_update_progress(core::EventSink& events,
                                                          const boundary::UpdateProgress& progress) {
  if (auto sent = events.emit(boundary::update_progress_event, progress); !sent)
    return std::unexpected(sent.error().message());
  return {};
}

void emit_update_progress(core::EventSink& events, const boundary::UpdateProgress& progress) {
  if (auto sent = try_emit_update_progress(events, progress); !sent) {
    LOG_WARN(log_target, "failed to emit update progress", {{"e", sent.error()}});
  }
}

void ProgressForwarder::on_stage(const ku::Phase& phase) {
  const boundary::UpdateProgress payload = payloads_.stage(phase);
  // Throws if the payload holds another alternative, so payloads_.stage must keep returning a
  // StageStarted.
  const auto& stage = std::get<boundary::StageStarted>(payload);
  LOG_INFO(log_target, "update",
           {{"stage", std::string(ku::display_name(stage.stage))},
            {"total_files", stage.total_files},
            {"total_bytes", stage.total_bytes},
            {"total_chunks", stage.total_chunks}});
  emit_update_progress(events_, payload);
}

void ProgressForwarder::on_file_verified(std::string_view path) {
  emit_update_progress(events_, payloads_.file_verified(path));
}

void ProgressForwarder::on_file_cleaned(std::string_view path) {
  emit_update_progress(events_, payloads_.file_cleaned(path));
}

void ProgressForwarder::on_file_started(std::string_view path, std::uint64_t file_size, std::uint64_t chunks) {
  emit_update_progress(events_, payloads_.file_started(path, file_size, chunks));
}

void ProgressForwarder::on_chunk(std::string_view path, std::uint64_t bytes, ku::ChunkSource src) {
  emit_update_progress(events_, payloads_.chunk(path, bytes, src));
}

void ProgressForwarder::on_file_completed(std::string_view path) {
  emit_update_progress(events_, payloads_.file_completed(path));
}

void ProgressForwarder::on_file_skipped(std::string_view path, ku::SkipReason reason, std::uint64_t bytes) {
  emit_update_progress(events_, payloads_.file_skipped(path, reason, bytes));
}

void ProgressForwarder::on_patch_started(std::string_view path, std::uint64_t /*stored_size*/,
                                         std::uint64_t file_size) {
  emit_update_progress(events_, payloads_.patch_started(path, file_size));
}

void ProgressForwarder::on_patch_progress(std::string_view path, std::uint64_t written, std::uint64_t total) {
  emit_update_progress(events_, payloads_.patch_progress(path, written, total));
}

// The event carries the full file size; the size of the delta is dropped.
void ProgressForwarder::on_file_patched(std::string_view path, std::uint64_t /*delta_bytes*/, std::uint64_t file_size) {
  emit_update_progress(events_, payloads_.file_patched(path, file_size));
}

void ProgressForwarder::on_file_quarantined(std::string_view path, std::string_view error) {
  LOG_WARN(log_target, "update: file quarantined", {{"path", path}, {"error", error}});
  emit_update_progress(events_, payloads_.file_quarantined(path, error));
}

NetworkSampler NetworkSampler::start(core::EventSink& events, Probe probe, runtime::Clock& clock,
                                     boost::asio::any_io_executor executor) {
  runtime::CancelToken token;
  // The probe is copied here and moved into the guard only afterwards, so task and guard each have
  // one to call. The order matters.
  auto task = sample(events, probe, clock, token);
  runtime::spawn_on(std::move(executor), std::move(task));
  return NetworkSampler(events, std::move(probe), std::move(token));
}

NetworkSampler NetworkSampler::start(core::EventSink& events, Counter counter, runtime::Clock& clock,
                                     boost::asio::any_io_executor executor) {
  // With requests fixed at 0 and no server wait, neither the silence warning nor the unreached
  // report can fire; only counts go out.
  return start(events, Probe([counter = std::move(counter)] { return NetworkReading{counter(), 0, 0}; }), clock,
               std::move(executor));
}

NetworkSampler NetworkSampler::start(core::EventSink& events, std::shared_ptr<const kdist_core::cdn::CdnClient> cdn,
                                     runtime::Clock& clock, boost::asio::any_io_executor executor) {
  // The captured shared_ptr keeps the client alive as long as either copy of the probe exists.
  return start(events, Probe([cdn = std::move(cdn)] {
                 NetworkReading r{cdn->downloaded_bytes(), cdn->requests_in_flight(), cdn->requests_retrying()};
                 if (auto w = cdn->server_wait())
                   r.server_wait = NetworkReading::ServerWait{w->status, w->seconds, w->resume_at};
                 return r;
               }),
               clock, std::move(executor));
}

NetworkSampler::~NetworkSampler() {
  // A moved-from guard has no sink: the guard it moved into owns the token and sends the final
  // count.
  if (!events_) return;
  // Only asks the task to stop and does not wait for it.
  token_.cancel();
  // The final count; a failure here is not worth a line, and must not end the process from a destructor.
  try {
    (void)try_emit_update_progress(*events_, boundary::ProgressPayloads::network(probe_ ? probe_().bytes_received : 0));
  } catch (...) {  // NOLINT(bugprone-empty-catch): the final sample is best effort
  }
}

}  // namespace orvane::update

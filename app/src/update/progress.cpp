/*
 * Turns installer callbacks and a byte counter into progress events on the event sink. The
 * ProgressForwarder callbacks have payloads_ build a payload and pass it to emit_update_progress,
 * which logs a serialization failure instead of returning it, so the installer carries on without
 * that event. Separately, NetworkSampler::start spawns a coroutine that sends the counter's value
 * periodically until the sampler's destructor cancels it and sends a last value.
 */
#include "update/progress.hpp"

#include <chrono>
#include <expected>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "core/event_sink.hpp"
#include "logging/logging.hpp"
#include "records/records.hpp"
#include "update/manifests.hpp"

namespace orvane::update {

namespace ku = kdist_core::update;

namespace {

constexpr std::chrono::milliseconds sample_period{250};

// The coroutine keeps references to `events` and `clock`, so both must outlive it; the counter and
// token are its own copies.
boost::asio::awaitable<void> sample(core::EventSink& events, NetworkSampler::Counter counter, runtime::Clock& clock,
                                    runtime::CancelToken token) {
  // Each deadline is the previous one plus the period, so time spent sending does not add up as
  // drift: if the sample due at 0 ms takes 30 ms, the next wait is 220 ms.
  auto next = clock.now();
  try {
    for (;;) {
      if (token.is_cancelled()) co_return;
      // The first sample goes out before any wait, and a failed one is logged without ending the
      // loop.
      if (auto sent = try_emit_update_progress(events, boundary::ProgressPayloads::network(counter())); !sent) {
        LOG_WARN(log_target, "failed to emit network sample", {{"e", sent.error()}});
      }
      next += sample_period;
      // A cancel during this wait arrives as Cancelled, caught below; the check at the top of the
      // loop catches one that lands while a sample is being sent.
      auto waiting = clock.sleep_until(next, token);
      co_await std::move(waiting);
    }
  } catch (const runtime::Cancelled&) {  // NOLINT(bugprone-empty-catch): cancellation is how the sampling ends
  }
}

}  // namespace

std::expected<void, std::string> try_emit_update_progress(core::EventSink& events,
                                                          const boundary::UpdateProgress& progress) {
  auto json = records::to_text(progress);
  if (!json) return std::unexpected(json.error().message());
  // Reached only once serialization has succeeded, so a failed payload emits nothing.
  events.emit(boundary::update_progress_event, std::move(*json));
  return {};
}

void emit_update_progress(core::EventSink& events, const boundary::UpdateProgress& progress) {
  if (auto sent = try_emit_update_progress(events, progress); !sent) {
    LOG_WARN(log_target, "failed to emit update progress", {{"e", sent.error()}});
  }
}

void ProgressForwarder::on_stage(const ku::Phase& phase) {
  const boundary::UpdateProgress payload = payloads_.stage(phase);
  // std::get throws if the payload holds another alternative, so payloads_.stage must return a
  // StageStarted for every phase.
  const auto& stage = std::get<boundary::StageStarted>(payload);
  LOG_INFO(log_target, "update",
           {{"stage", stage.stage},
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

// The stored size is not forwarded; the page gets the size of the whole file, as it does in
// on_file_patched.
void ProgressForwarder::on_patch_started(std::string_view path, std::uint64_t /*stored_size*/,
                                         std::uint64_t file_size) {
  emit_update_progress(events_, payloads_.patch_started(path, file_size));
}

void ProgressForwarder::on_patch_progress(std::string_view path, std::uint64_t written, std::uint64_t total) {
  emit_update_progress(events_, payloads_.patch_progress(path, written, total));
}

void ProgressForwarder::on_file_patched(std::string_view path, std::uint64_t /*delta_bytes*/, std::uint64_t file_size) {
  emit_update_progress(events_, payloads_.file_patched(path, file_size));
}

void ProgressForwarder::on_file_quarantined(std::string_view path, std::string_view error) {
  LOG_WARN(log_target, "update: file quarantined", {{"path", path}, {"error", error}});
  emit_update_progress(events_, payloads_.file_quarantined(path, error));
}

NetworkSampler NetworkSampler::start(core::EventSink& events, Counter counter, runtime::Clock& clock,
                                     boost::asio::any_io_executor executor) {
  runtime::CancelToken token;
  // The counter is copied here because the sampler below takes the original for its final count.
  // Both may call it, possibly from different threads, so it must allow that.
  auto task = sample(events, counter, clock, token);
  // Detached: nothing waits for the coroutine, and the token is the sampler's only way to end it.
  boost::asio::co_spawn(executor, std::move(task), boost::asio::detached);
  return NetworkSampler(events, std::move(counter), std::move(token));
}

NetworkSampler::~NetworkSampler() {
  if (!events_) return;
  // Cancelled before the final count so that periodic sampling does not carry on after it. An
  // empty counter reports 0.
  token_.cancel();
  // The final count; a failure here is not worth a line, and must not end the process from a destructor.
  try {
    (void)try_emit_update_progress(*events_, boundary::ProgressPayloads::network(counter_ ? counter_() : 0));
  } catch (...) {  // NOLINT(bugprone-empty-catch): the final sample is best effort
  }
}

}  // namespace orvane::update

/*
 * Stamps an update's progress reports as seconds since start() and turns the gaps between them
 * into printed phase lines. The callbacks fill stage fields or a file's entry in files_, under one
 * mutex because reports may overlap; -1 means not stamped yet. print() then subtracts stamps and
 * sweeps the patch spans to see how many were writing at once. Call start(), run the update, call
 * recorded(), then print(), whose last line needs the recorded stamp.
 */
#include "phase_clock.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace bench {

using kdist_core::update::Phase;

void PhaseClock::on_stage(const Phase& phase) {
  // The clock is read before the lock, so waiting for m_ does not shift the stamp.
  const double t = since();
  std::lock_guard lock(m_);
  if (phase.kind == Phase::Kind::Cleaning) cleaning_ = t;
  if (phase.kind == Phase::Kind::Downloading) downloading_ = t;
  if (phase.kind == Phase::Kind::Finalizing) finalizing_ = t;
}

void PhaseClock::on_file_verified(std::string_view path) {
  const double t = since();
  std::lock_guard lock(m_);
  files_[std::string(path)].verified = t;
}

void PhaseClock::on_file_started(std::string_view path, std::uint64_t size, std::uint64_t /*chunks*/) {
  const double t = since();
  std::lock_guard lock(m_);
  auto& f = files_[std::string(path)];
  // A file whose patch began earlier keeps that start. Setting chunks then makes print() count it
  // as assembled and leave it out of the patch figures.
  f.started = f.started < 0 ? t : f.started;
  f.size = size;
  f.chunks = true;
}

void PhaseClock::on_file_completed(std::string_view path) {
  const double t = since();
  std::lock_guard lock(m_);
  files_[std::string(path)].done = t;
}

void PhaseClock::on_patch_started(std::string_view path, std::uint64_t /*stored*/, std::uint64_t size) {
  const double t = since();
  std::lock_guard lock(m_);
  auto& f = files_[std::string(path)];
  f.started = t;
  f.size = size;
}

void PhaseClock::on_patch_progress(std::string_view path, std::uint64_t /*written*/, std::uint64_t /*total*/) {
  const double t = since();
  std::lock_guard lock(m_);
  auto& f = files_[std::string(path)];
  // Only the first progress report counts: it ends the file's waiting and begins its writing.
  if (f.writing < 0) f.writing = t;
}

void PhaseClock::on_file_patched(std::string_view /*path*/, std::uint64_t /*delta*/, std::uint64_t /*size*/) {}

void PhaseClock::print() const {
  std::lock_guard lock(m_);
  double first_verified = 1e9, last_verified = 0, first_start = 1e9, last_done = 0;
  double waiting = 0, writing = 0, longest_wait = 0;
  std::size_t patched = 0, assembled = 0;
  const File* last = nullptr;
  // Time spans in which k patches were writing, for k up to the permits.
  std::vector<std::pair<double, int>> edges;
  for (const auto& [path, f] : files_) {
    if (f.verified >= 0) {
      first_verified = std::min(first_verified, f.verified);
      last_verified = std::max(last_verified, f.verified);
    }
    if (f.started < 0 || f.done < 0) continue;
    first_start = std::min(first_start, f.started);
    if (f.done > last_done) {
      last_done = f.done;
      last = &f;
    }
    if (f.chunks) {
      ++assembled;
      continue;
    }
    ++patched;
    // Without a progress report the whole span counts as waiting and none as writing.
    const double w = f.writing >= 0 ? f.writing : f.done;
    waiting += w - f.started;
    longest_wait = std::max(longest_wait, w - f.started);
    writing += f.done - w;
    edges.emplace_back(w, 1);
    edges.emplace_back(f.done, -1);
  }
  // Pairs sort by time, then delta, so at equal times an end comes before a start and a permit
  // handed over does not look like an extra writer.
  std::sort(edges.begin(), edges.end());
  std::vector<double> at(patch_permits_ + 2, 0.0);
  int level = 0;
  double prev = first_start;
  for (const auto& [t, d] : edges) {
    // The span before an edge belongs to the level held until then. With a first start at 1 and
    // writers from 2 to 5 and 3 to 4, levels 0, 1 and 2 get 1, 2 and 1 seconds. A patch with no
    // progress has its end sorted before its start, so level can dip to -1; the clamp then sends
    // that zero span to the last slot.
    at[std::min<std::size_t>(static_cast<std::size_t>(level), patch_permits_ + 1)] += t - prev;
    prev = t;
    level += d;
  }
  fmt::print("phase before-downloading {:.3f} manifests checked, stale files listed, hashed and cleaned\n",
             downloading_);
  if (last_verified > 0) {
    fmt::print("phase verification {:.3f} first file verified at {:.3f}, last at {:.3f}\n",
               last_verified - first_verified, first_verified, last_verified);
  }
  fmt::print("phase file-tasks {:.3f} {} patched, {} from chunks, first started at {:.3f}, last in place at {:.3f}\n",
             last_done - first_start, patched, assembled, first_start, last_done);
  // At least 1, so a run without patched files prints a mean of 0 instead of dividing by zero.
  const double files = static_cast<double>(std::max<std::size_t>(1, patched));
  fmt::print(
      "phase fetch-and-wait {:.3f} mean per patched file: delta fetched, patch permit awaited, first MiB "
      "written (longest {:.3f})\n",
      waiting / files, longest_wait);
  fmt::print("phase writing {:.3f} summed over patched files: from the first MiB written to in place\n", writing);
  std::string busy;
  for (std::size_t k = 0; k < at.size(); ++k) busy += fmt::format(" {}:{:.3f}", k, at[k]);
  fmt::print("phase writers-busy {:.3f} seconds with k patches writing, of {} permits:{}\n", last_done - first_start,
             patch_permits_, busy);
  if (last) {
    fmt::print(
        "phase critical-file {:.3f} the last file in place: {:.0f} MiB, started at {:.3f}, writing from {:.3f}\n",
        last->done - last->started, static_cast<double>(last->size) / (1 << 20), last->started, last->writing);
  }
  fmt::print("phase finalizing {:.3f} from the last file in place to Finalizing\n", finalizing_ - last_done);
  fmt::print("phase state-write {:.3f} part files swept and the installed state written\n", recorded_ - finalizing_);
}

}  // namespace bench

/*
 * Turns the updater's callbacks into the UpdateProgress payloads sent to the page. Most methods
 * just copy their arguments into one alternative of the variant; text is copied into strings, so a
 * payload outlives the views it was made from. The chunk, skip and patch-done payloads also pass
 * their bytes through add, which keeps the count that a Downloading stage resets.
 */
#include "boundary/install_events.hpp"

namespace boundary {

namespace update = kdist_core::update;

UpdateProgress ProgressPayloads::stage(const update::Phase& phase) {
  // A total that the phase does not supply stays 0, as all three do for Finalizing.
  StageStarted out{phase.kind, 0, 0, 0};
  switch (phase.kind) {
    // Verifying carries its number of files in `count`, not in `total_files` as the next two
    // phases do.
    case update::Phase::Kind::Verifying: out.total_files = phase.count; break;
    case update::Phase::Kind::Cleaning: out.total_files = phase.total_files; break;
    case update::Phase::Kind::Downloading:
      // The count restarts before the stage is announced, so its first chunk counts from 0.
      done_.store(0);
      out.total_files = phase.total_files;
      out.total_bytes = phase.total_bytes;
      out.total_chunks = phase.total_chunks;
      break;
    case update::Phase::Kind::Finalizing: break;
  }
  return out;
}

UpdateProgress ProgressPayloads::file_verified(std::string_view path) const { return FileVerified{std::string(path)}; }

UpdateProgress ProgressPayloads::file_cleaned(std::string_view path) const { return FileCleaned{std::string(path)}; }

UpdateProgress ProgressPayloads::file_started(std::string_view path, std::uint64_t file_size,
                                              std::uint64_t chunks) const {
  return FileStarted{std::string(path), file_size, chunks};
}

UpdateProgress ProgressPayloads::chunk(std::string_view path, std::uint64_t bytes, update::ChunkSource source) {
  return ChunkDone{std::string(path), bytes, add(bytes), std::string(update::name(source))};
}

UpdateProgress ProgressPayloads::file_completed(std::string_view path) const {
  return FileCompleted{std::string(path)};
}

// Skipped bytes are counted too, so a file that needs no download still moves the bar forward.
UpdateProgress ProgressPayloads::file_skipped(std::string_view path, update::SkipReason reason, std::uint64_t bytes) {
  return FileSkipped{std::string(path), std::string(update::name(reason)), bytes, add(bytes)};
}

UpdateProgress ProgressPayloads::patch_started(std::string_view path, std::uint64_t file_size) const {
  return PatchStarted{std::string(path), file_size};
}

// Leaves the count alone: the whole file is added once by file_patched, and adding here as well
// would count it twice.
UpdateProgress ProgressPayloads::patch_progress(std::string_view path, std::uint64_t written,
                                                std::uint64_t total) const {
  return PatchProgress{std::string(path), written, total};
}

// A patched file is reported as one chunk of the full file size, with patched_source in place of a
// chunk source.
UpdateProgress ProgressPayloads::file_patched(std::string_view path, std::uint64_t file_size) {
  return ChunkDone{std::string(path), file_size, add(file_size), std::string(patched_source)};
}

UpdateProgress ProgressPayloads::file_quarantined(std::string_view path, std::string_view error) const {
  return FileQuarantined{std::string(path), std::string(error)};
}

UpdateProgress ProgressPayloads::network(std::uint64_t bytes_received, std::uint64_t idle_ms, std::uint64_t requests,
                                         std::uint64_t retrying) {
  return NetworkSample{bytes_received, idle_ms, requests, retrying};
}

}  // namespace boundary

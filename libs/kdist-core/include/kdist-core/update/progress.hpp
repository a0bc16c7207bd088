#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace kdist_core::update {

// An install stage with the counts it announces.
struct Phase {
  enum class Kind : std::uint8_t { Verifying = 0, Cleaning = 1, Downloading = 2, Finalizing = 3 };

  Kind kind = Kind::Verifying;
  std::uint64_t count = 0;         // Verifying: files to look at
  std::uint64_t total_files = 0;   // Cleaning: stale files; Downloading: files
  std::uint64_t total_bytes = 0;   // Downloading
  std::uint64_t total_chunks = 0;  // Downloading

  static Phase verifying(std::uint64_t count) { return {Kind::Verifying, count, 0, 0, 0}; }
  static Phase cleaning(std::uint64_t total_files) { return {Kind::Cleaning, 0, total_files, 0, 0}; }
  static Phase downloading(std::uint64_t total_files, std::uint64_t total_bytes, std::uint64_t total_chunks) {
    return {Kind::Downloading, 0, total_files, total_bytes, total_chunks};
  }
  static Phase finalizing() { return {Kind::Finalizing, 0, 0, 0, 0}; }

  friend bool operator==(const Phase&, const Phase&) = default;
};

// "Verifying", "Cleaning", "Downloading", "Finalizing".
std::string_view display_name(Phase::Kind kind);
inline std::string_view display_name(const Phase& p) { return display_name(p.kind); }

// Where a chunk that is now in place came from.
enum class ChunkSource : std::uint8_t { Cached = 0, Reused = 1, Downloaded = 2 };
// "cached", "reused", "downloaded".
std::string_view name(ChunkSource s);

// Why a file needed no transfer.
enum class SkipReason : std::uint8_t { UpToDate = 0, Moved = 1, UserModified = 2 };
// "up_to_date", "moved", "user_modified".
std::string_view name(SkipReason r);

// The installer's progress reports. Implementations return at once, never
// block, and accept calls from any thread concurrently. `path` is always the
// file's manifest path. Every operation does nothing by default.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;

  virtual void on_stage(const Phase& /*phase*/) {}
  virtual void on_file_verified(std::string_view /*path*/) {}
  virtual void on_file_cleaned(std::string_view /*path*/) {}
  virtual void on_file_started(std::string_view /*path*/, std::uint64_t /*file_size*/, std::uint64_t /*chunks*/) {}
  virtual void on_chunk(std::string_view /*path*/, std::uint64_t /*bytes*/, ChunkSource /*src*/) {}
  virtual void on_file_completed(std::string_view /*path*/) {}
  virtual void on_file_skipped(std::string_view /*path*/, SkipReason /*reason*/, std::uint64_t /*bytes*/) {}
  virtual void on_patch_started(std::string_view /*path*/, std::uint64_t /*stored_size*/, std::uint64_t /*file_size*/) {
  }
  virtual void on_patch_progress(std::string_view /*path*/, std::uint64_t /*written*/, std::uint64_t /*total*/) {}
  virtual void on_file_patched(std::string_view /*path*/, std::uint64_t /*delta_bytes*/, std::uint64_t /*file_size*/) {}
  virtual void on_file_quarantined(std::string_view /*path*/, std::string_view /*error*/) {}
};

// The sink a new Updater starts with.
std::shared_ptr<ProgressSink> null_progress_sink();

}  // namespace kdist_core::update

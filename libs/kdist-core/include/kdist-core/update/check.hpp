#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kdist-core/blake3.hpp"
#include "kdist-core/manifest/records.hpp"
#include "kdist-core/update/pause_flag.hpp"
#include "kdist-core/update/progress.hpp"

// The check of one file on disk against its manifest entry, before anything
// is fetched for it.
namespace kdist_core::update {

struct VerifyJob {
  std::string path;                 // as published; for progress and logs
  std::filesystem::path full_path;  // safe_join(install folder, path)
  std::vector<Digest> chunk_hashes;
  std::uint64_t size = 0;
  Digest root_hash{};
  std::uint32_t chunk_size = 0;
  // The from_hash of the patch that produces this file, when there is one.
  std::optional<Digest> patch_base_hash;
};

struct FileCheck {
  enum class Kind : std::uint8_t { Current, Missing, NeedsChunks, PatchBase, Stopped };
  Kind kind = Kind::Missing;
  std::vector<bool> chunk_flags;  // NeedsChunks: true where the chunk on disk is right

  static FileCheck current() { return {Kind::Current, {}}; }
  static FileCheck missing() { return {Kind::Missing, {}}; }
  static FileCheck stopped() { return {Kind::Stopped, {}}; }
  static FileCheck needs_chunks(std::vector<bool> flags) { return {Kind::NeedsChunks, std::move(flags)}; }
  // The patch reads its base from the file itself.
  static FileCheck patch_base() { return {Kind::PatchBase, {}}; }
};

// Called before each chunk or 1 MiB block; true stops the check. Chunks
// are hashed on several threads, so it may be called from any of them, one
// call at a time.
using StopTest = std::function<bool()>;

// Classifies the file at job.full_path. Never fails: an unreadable file
// needs all its chunks, and only the stop test ends the check early. The
// chunk check reads the file once, feeding each block to its chunk's hash
// and to the root hash.
FileCheck verify_file(const VerifyJob& job, const StopTest& stop);

// What one verification tells the updater about file `index`.
struct VerifyOutcome {
  enum class Kind : std::uint8_t { Missing, NeedsChunks, PatchBase, Failed };
  std::size_t index = 0;
  Kind kind = Kind::Missing;
  std::vector<bool> chunk_flags;              // NeedsChunks
  std::optional<manifest::PatchEntry> patch;  // PatchBase: the patch the job carried
  std::string message;                        // Failed
};

// The sending end of the updater's unbounded outcome channel.
class VerifyOutcomeSender {
 public:
  virtual ~VerifyOutcomeSender() = default;
  // True once the receiver has gone away.
  virtual bool is_closed() const = 0;
  // Never waits; dropped when the channel is closed.
  virtual void send(VerifyOutcome outcome) = 0;
};

struct VerifyTask {
  VerifyJob job;
  std::size_t index = 0;  // in the updater's plan
  std::optional<manifest::Permissions> permissions;
  std::optional<manifest::PatchEntry> patch;  // handed on with a patch base
  std::shared_ptr<ProgressSink> progress;
  PauseFlag pause;
  std::shared_ptr<const std::atomic<bool>> cancel;
  std::shared_ptr<std::atomic<bool>> verification_stopped;
  // Released as soon as the check ends: the updater learns that every
  // verification is over when the last holder lets go.
  std::shared_ptr<void> done;
  std::shared_ptr<VerifyOutcomeSender> outcomes;
};

// One verification on the blocking pool: the check, stopped by pause,
// cancel or a closed channel; then progress calls, a permission fix for a
// current file, and at most one outcome. A current file with the right
// permissions sends nothing; a stopped check sets verification_stopped.
void verify_file_blocking(VerifyTask task);

}  // namespace kdist_core::update

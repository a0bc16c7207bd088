#pragma once
// Bringing one file up to date: by moving an identical stale file into
// place, by a patch of the installed copy, or by assembling it from chunks
// in its part file; the result is then moved over the installed file.
//
//   FileJob job{.outcome = std::move(o), .work = item, .install_dir = root, ...};
//   auto task = update_file_task(std::move(job));
//   auto done = co_await std::move(task);  // nothing or DistError

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "kdist-core/blake3.hpp"
#include "kdist-core/crypto.hpp"
#include "kdist-core/error.hpp"
#include "kdist-core/manifest/records.hpp"
#include "kdist-core/update/check.hpp"
#include "kdist-core/update/pause_flag.hpp"
#include "kdist-core/update/progress.hpp"
#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"

namespace kdist_core::cdn {
class CdnClient;
}

namespace platform {
class DurableTree;
}

namespace kdist_core::update {

class ChunkWindow;
class PatchLane;
class ReplacedFiles;

// One wanted file of one depot.
struct FileWork {
  manifest::FileEntry entry;
  std::string depot_id;
  crypto::Key chunk_kek{};
  std::uint32_t chunk_size = 0;
  std::optional<manifest::PatchEntry> patch;  // a patch this build can apply
  crypto::Key patch_kek{};
  std::size_t weight = 0;  // memory-budget permits of a patched file
};

// Stale files whose content another file wants, and those already moved.
struct MovedSources {
  std::map<Digest, std::string> by_hash;  // root hash -> relative path; fixed before tasks run
  std::mutex m;
  std::set<std::string> moved;  // under m
};

struct FileJob {
  VerifyOutcome outcome;
  std::shared_ptr<const FileWork> work;
  std::filesystem::path install_dir;
  std::shared_ptr<ProgressSink> progress;
  PauseFlag pause;
  std::shared_ptr<MovedSources> moved;
  std::shared_ptr<const cdn::CdnClient> cdn;
  runtime::Runtime* runtime = nullptr;
  // The update's patch permits and the applications waiting for them.
  std::shared_ptr<PatchLane> patch_lane;
  std::shared_ptr<runtime::Semaphore> chunk_io_permits;  // may be null
  // Bounds the chunks of all files that are fetched, or that wait to be
  // folded into their file's hash with their bytes held; may be null (no
  // bound but the 8 per file).
  std::shared_ptr<ChunkWindow> chunk_window;
  // The memory-budget permits of a patched file, held until the task ends.
  std::shared_ptr<runtime::Semaphore> memory_pool;
  runtime::Permit memory_permit;
  // Holds the files this task replaces until the update is recorded; may be
  // null (each is freed in the background at once).
  std::shared_ptr<ReplacedFiles> replaced;
  // Takes each file this task puts in place, to be flushed before the run
  // is done; may be null (nothing is flushed).
  std::shared_ptr<platform::DurableTree> durable;
};

inline constexpr std::size_t kChunksInFlightPerFile = 8;

boost::asio::awaitable<std::expected<void, DistError>> update_file_task(FileJob job);

struct PatchApplyJob {
  manifest::PatchAlgorithm algorithm;
  std::vector<std::uint8_t> base;  // unless base_file
  std::vector<std::uint8_t> delta;
  std::uint64_t max_output = 0;
  Digest to_hash{};
  std::string path;  // manifest path, for progress
  std::filesystem::path target;
  PauseFlag pause;
  std::shared_ptr<ProgressSink> progress;
  // The base as a file (the installed one at `target`), read piece by piece
  // as the delta asks, instead of `base`.
  std::optional<std::filesystem::path> base_file{};
  // As FileJob::replaced.
  std::shared_ptr<ReplacedFiles> replaced{};
};

// The blocking step of the patch road: applies the delta into the part file
// through one fixed buffer, hashing on the way, with throttled progress;
// checks against to_hash and moves it into place. Nothing proportional to
// the file's size is held.
std::expected<void, DistError> apply_patch_blocking(PatchApplyJob job);

}  // namespace kdist_core::update

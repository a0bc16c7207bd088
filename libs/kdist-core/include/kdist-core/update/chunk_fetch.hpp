#pragma once
// The work for one chunk of a file being assembled in its part file: take it
// from the part file or the installed file when it is already there, else
// download it (under the CDN's concurrency limit and the bandwidth cap, with
// retries), decrypt, decompress, check it against its hash and write it at
// its offset. The file task runs up to 8 of these per file and folds the
// results, in index order, into the whole-file hash.
//
//   ChunkJob job{.chunk_hash = ..., .chunk_kek = ..., .chunk_size = ..., .index = i,
//                .part_file = part, .depot_id = depot, .cdn = cdn, .pause = pause,
//                .io_permits = permits, .runtime = &rt};
//   auto task = fetch_chunk_task(std::move(job));
//   auto done = co_await std::move(task);  // ChunkDone or DistError
//
// Errors: Paused (the flag was set before or during the work), CdnStatus,
// CdnRetriesExhausted, DecryptionFailed, DecompressionFailed,
// ChunkHashMismatch (each after the chunk attempts of the CDN client's retry
// policy), Io (at once: the part file
// cannot be written or a blocking job failed). Dropping the task cancels its
// request; a blocking job already running completes on its own.

#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "kdist-core/blake3.hpp"
#include "kdist-core/blake3_tree.hpp"
#include "kdist-core/cdn/client.hpp"
#include "kdist-core/crypto.hpp"
#include "kdist-core/error.hpp"
#include "kdist-core/update/pause_flag.hpp"
#include "kdist-core/update/progress.hpp"
#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"

namespace kdist_core::update {

class ReplacedFiles;

// An open descriptor shared by the chunk jobs of one file; closed with its
// last holder. Reads and writes on it are positional only.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

  // Read, write and create, never truncated (an interrupted assembly resumes).
  static std::expected<std::shared_ptr<OpenFile>, DistError> open_part(const std::filesystem::path& path);
  // Read only; none when it cannot be opened.
  static std::shared_ptr<OpenFile> open_read(const std::filesystem::path& path);

 private:
  int fd_;
};

struct ChunkJob {
  Digest chunk_hash{};                             // BLAKE3 of the chunk's plaintext
  crypto::Key chunk_kek{};                         // the depot's chunk KEK
  std::uint64_t chunk_size = 0;                    // the depot manifest's chunk size
  std::uint64_t index = 0;                         // the chunk covers index × chunk_size onwards
  std::shared_ptr<const OpenFile> part_file;       // the part file being assembled
  std::shared_ptr<const OpenFile> installed_file;  // may be null
  // The part file already had the file's final size: its chunk may be there.
  bool check_part_file = false;
  // This chunk of the installed file is known to equal the wanted one.
  bool reuse = false;
  // The part file will be renamed over an existing file and its blocks
  // could not be allocated ahead: the chunk's writeback starts once it is
  // written.
  bool start_writeback = false;
  std::string depot_id;
  // The request's share of its connection: the chunks its file has left.
  std::optional<unsigned> weight = std::nullopt;
  std::shared_ptr<const cdn::CdnClient> cdn;
  PauseFlag pause;
  // Bounds the blocking file jobs of the update; null runs them inline.
  std::shared_ptr<runtime::Semaphore> io_permits;
  // The blocking pool; required when io_permits is set.
  runtime::Runtime* runtime = nullptr;
  // The size of the whole file, when the chunk's share of the file's BLAKE3
  // tree is wanted with its bytes (chunk sizes that are multiples of 1 KiB).
  std::optional<std::uint64_t> tree_of = std::nullopt;
  // The files the update holds; they give way when a write finds the disk full.
  std::shared_ptr<ReplacedFiles> replaced = nullptr;
  // Told when the chunk's body is decoded into its plaintext (true), so two
  // buffers of it are held, and when the body is gone again (false): what
  // the run counts of the bytes its chunks hold. May be empty.
  std::function<void(bool)> decoding = nullptr;
};

struct ChunkDone {
  std::vector<std::uint8_t> bytes;  // the chunk's plaintext
  std::uint64_t index = 0;
  ChunkSource source = ChunkSource::Downloaded;
  // With tree_of: the chunk's subtrees of the file's tree, hashed while
  // the bytes were in cache.
  std::vector<Blake3Node> tree = {};
};

boost::asio::awaitable<std::expected<ChunkDone, DistError>> fetch_chunk_task(ChunkJob job);

// The chunk from the part file (its hash checked: Cached) or from the
// installed file when `reuse` says it matches (copied into the part file:
// Reused); none when neither has it. Io when the copy cannot be written.
std::expected<std::optional<ChunkDone>, DistError> reuse_local_chunk(const ChunkJob& job);

// A downloaded chunk's zstd data, decrypted, to its plaintext (at most
// 8 MiB). DecompressionFailed.
std::expected<std::vector<std::uint8_t>, DistError> decompress_chunk(std::span<const std::uint8_t> data);

// Decompresses one zstd frame (at most 8 MiB), checks its hash and writes it
// into the part file; returns the plaintext. DecompressionFailed,
// ChunkHashMismatch (nothing written) or Io.
std::expected<std::vector<std::uint8_t>, DistError> store_chunk(const ChunkJob& job,
                                                                std::span<const std::uint8_t> compressed);

// Runs a file job that returns std::expected<T, DistError>: with permits, on
// the blocking pool while holding one; without, inline. A closed pool or a
// job that throws is Io.
template <class F>
auto run_blocking(runtime::Runtime* rt, std::shared_ptr<runtime::Semaphore> permits, F job)
    -> boost::asio::awaitable<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto failed = [](const char* what) {
    return R(std::unexpect, DistError::io(std::make_error_code(std::errc::io_error), what));
  };
  if (!permits || !rt) {
    try {
      co_return job();
    } catch (const std::exception& e) {
      co_return failed(e.what());
    }
  }
  std::optional<R> out;
  std::string error;
  try {
    auto acquire = permits->acquire(1);
    runtime::Permit permit = co_await std::move(acquire);
    auto run = rt->blocking(std::move(job));
    out.emplace(co_await std::move(run));
  } catch (const runtime::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!out) co_return failed(error.c_str());
  co_return std::move(*out);
}

}  // namespace kdist_core::update

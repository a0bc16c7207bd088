/*
 * Brings one chunk into a file's part file and returns its plaintext, with its share of the file's
 * hash tree when the job asks for one. fetch_chunk_task tries reuse_local_chunk first and
 * downloads only when that finds nothing; each downloaded body then goes through store_chunk,
 * which decompresses, checks the hash and writes, in that order. Disk work, hashing and
 * decompression run through run_blocking, not on the coroutine's executor. The buffer in a
 * returned ChunkDone belongs to the caller, which can hand it back to chunk_buffers.
 */
#include "kdist-core/update/chunk_fetch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>
#include <zstd.h>

#include "kdist-core/manifest/decompress.hpp"
#include "kdist-core/update/chunk_io.hpp"
#include "posix_file.hpp"
#include "update/chunk_buffers.hpp"
#include "update/own_file.hpp"
#include "update/replaced_files.hpp"

namespace kdist_core::update {

using Bytes = std::vector<std::uint8_t>;

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::shared_ptr<OpenFile>, DistError> OpenFile::open_part(const std::filesystem::path& path) {
  // The old content is kept because chunks already in the part file may be found again by
  // reuse_local_chunk.
  auto opened = open_own_file(path, OwnFileContent::keep);
  if (!opened) return std::unexpected(DistError::io(opened.error()));
  return std::make_shared<OpenFile>(opened->release());
}

std::shared_ptr<OpenFile> OpenFile::open_read(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from hanging when the path is a pipe without a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  return std::make_shared<OpenFile>(fd);
}

namespace {

// The chunk's share of its file's tree, while its bytes are in cache.
std::vector<Blake3Node> tree_share(const ChunkJob& job, std::span<const std::uint8_t> bytes) {
  std::vector<Blake3Node> nodes;
  // index * chunk_size is the chunk's place in the file: with 4 MiB chunks, chunk 3 starts at 12
  // MiB. Without tree_of the list stays empty and the file's road hashes the bytes in order
  // instead.
  if (job.tree_of) blake3_nodes(bytes, job.index * job.chunk_size, *job.tree_of, nodes);
  return nodes;
}

// Writes the chunk at its offset in the part file.
std::expected<void, DistError> write_chunk(const ChunkJob& job, std::span<const std::uint8_t> bytes) {
  auto written =
      making_room(job.replaced, [&] { return write_at(job.part_file->fd(), job.index, job.chunk_size, bytes); });
  if (written && job.start_writeback)
    posix::start_writeback(job.part_file->fd(), job.index * job.chunk_size, bytes.size());
  return written;
}

}  // namespace

std::expected<std::optional<ChunkDone>, DistError> reuse_local_chunk(const ChunkJob& job) {
  // Full chunk size even for a short last chunk, since read_chunk refuses a buffer smaller than
  // what it has to read.
  Bytes buffer = chunk_buffers::take(static_cast<std::size_t>(job.chunk_size));
  if (job.check_part_file && job.part_file) {
    if (auto got = read_chunk(job.part_file->fd(), job.index, job.chunk_size, buffer)) {
      // The part file may hold anything at this offset, so only the hash shows that the chunk is
      // there. On a match nothing is written, as the bytes already lie in their place.
      if (crypto::hash_blob(*got) == job.chunk_hash) {
        auto tree = tree_share(job, *got);
        // The span starts at the buffer's first byte, so cutting the tail leaves exactly the
        // chunk.
        buffer.resize(got->size());
        return ChunkDone{std::move(buffer), job.index, ChunkSource::Cached, std::move(tree)};
      }
    }
  }
  if (job.reuse && job.installed_file) {
    if (auto got = read_chunk(job.installed_file->fd(), job.index, job.chunk_size, buffer)) {
      const std::size_t n = got->size();
      // These bytes come from another file and must be copied into the part file. A failed write
      // ends the task, since a downloaded chunk would have to go to the same file.
      if (auto w = write_chunk(job, *got); !w) {
        return std::unexpected(w.error());
      }
      auto tree = tree_share(job, *got);
      buffer.resize(n);
      return ChunkDone{std::move(buffer), job.index, ChunkSource::Reused, std::move(tree)};
    }
  }
  chunk_buffers::give(std::move(buffer));
  // An empty optional is no error: it tells fetch_chunk_task to download the chunk.
  return std::optional<ChunkDone>{};
}

namespace {

struct DctxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

}  // namespace

// One frame that states its size decodes straight into a buffer of that
// size; anything else takes the general decoder with the same limit.
std::expected<Bytes, DistError> decompress_chunk(std::span<const std::uint8_t> data) {
  const unsigned long long size = ZSTD_getFrameContentSize(data.data(), data.size());
  // The length of the first frame; when it equals the input's, nothing follows that frame and its
  // stated size covers the whole chunk.
  const std::size_t frame = ZSTD_findFrameCompressedSize(data.data(), data.size());
  if (size != ZSTD_CONTENTSIZE_UNKNOWN && size != ZSTD_CONTENTSIZE_ERROR && size <= cdn::kMaxChunkPlain &&
      !ZSTD_isError(frame) && frame == data.size()) {
    // One context per thread, kept between chunks to save setting it up each time.
    thread_local std::unique_ptr<ZSTD_DCtx, DctxFree> dctx(ZSTD_createDCtx());
    if (dctx) {
      Bytes out = chunk_buffers::take(static_cast<std::size_t>(size));
      const std::size_t n = ZSTD_decompressDCtx(dctx.get(), out.data(), out.size(), data.data(), data.size());
      if (ZSTD_isError(n)) return std::unexpected(DistError::DecompressionFailed{ZSTD_getErrorName(n)});
      out.resize(n);
      return out;
    }
  }
  // Both marker values are huge unsigned numbers, so they are ruled out before the comparison;
  // otherwise a frame that states no size would be refused here instead of reaching the general
  // decoder.
  if (size != ZSTD_CONTENTSIZE_UNKNOWN && size != ZSTD_CONTENTSIZE_ERROR && size > cdn::kMaxChunkPlain) {
    return std::unexpected(DistError::DecompressionFailed{"Destination buffer is too small"});
  }
  return manifest::decompress(manifest::Compression::zstd(), data, cdn::kMaxChunkPlain);
}

std::expected<Bytes, DistError> store_chunk(const ChunkJob& job, std::span<const std::uint8_t> compressed) {
  auto plain = decompress_chunk(compressed);
  if (!plain) return std::unexpected(plain.error());
  // Hashed before the write, so bytes that don't match never reach the part file.
  const Digest got = crypto::hash_blob(*plain);
  if (got != job.chunk_hash) {
    return std::unexpected(DistError::ChunkHashMismatch{crypto::hash_text(job.chunk_hash), crypto::hash_text(got)});
  }
  if (auto w = write_chunk(job, *plain); !w) {
    return std::unexpected(w.error());
  }
  return std::move(*plain);
}

boost::asio::awaitable<std::expected<ChunkDone, DistError>> fetch_chunk_task(ChunkJob job) {
  using namespace boost::asio::experimental::awaitable_operators;
  if (job.pause.is_paused()) co_return std::unexpected(DistError::Paused{});

  auto local = run_blocking(job.runtime, job.io_permits, [&job] { return reuse_local_chunk(job); });
  auto found = co_await std::move(local);
  if (!found) co_return std::unexpected(std::move(found.error()));
  if (*found) co_return std::move(**found);

  const crypto::Key key = crypto::content_key(job.chunk_kek, job.chunk_hash);
  // Each attempt is one request with its own retries; a failed one starts
  // the next at once. At least one, whatever the policy says.
  const std::uint32_t attempts = std::max<std::uint32_t>(1, job.cdn->retry_policy().chunk_attempts);
  // Set by each attempt that goes on to the next. As at least one attempt runs, it holds an error
  // when the loop ends.
  std::optional<DistError> last;
  for (std::uint32_t attempt = 0; attempt < attempts; ++attempt) {
    if (job.pause.is_paused()) co_return std::unexpected(DistError::Paused{});
    auto paused = job.pause.wait_paused();
    auto download = job.cdn->fetch_chunk(job.depot_id, job.chunk_hash, key, job.weight);
    auto race = std::move(paused) || std::move(download);
    auto won = co_await std::move(race);
    // The race ends with whichever side finishes first and cancels the other, so a pause also
    // breaks off a running download. Index 0 is the pause.
    if (won.index() == 0) co_return std::unexpected(DistError::Paused{});
    auto body = std::move(std::get<1>(won));
    if (!body) {
      last = std::move(body.error());
      continue;
    }
    std::vector<Blake3Node> tree;
    // The body moves into the closure, while job and tree stay in this coroutine's frame, which
    // waits for the result.
    auto store = run_blocking(job.runtime, job.io_permits, [&job, &tree, bytes = std::move(*body)]() mutable {
      if (job.decoding) job.decoding(true);
      auto plain = store_chunk(job, bytes);
      // Swapping with an empty vector frees the compressed body's memory, which clear() would
      // keep, before decoding(false) takes its charge off the window.
      Bytes().swap(bytes);
      if (job.decoding) job.decoding(false);
      if (plain) tree = tree_share(job, *plain);
      return plain;
    });
    auto stored = co_await std::move(store);
    if (stored) co_return ChunkDone{std::move(*stored), job.index, ChunkSource::Downloaded, std::move(tree)};
    // An I/O error comes from the disk, and another download would not cure it; a bad hash or a
    // failed decompression may be down to the body, so those try again.
    if (stored.error().kind() == DistError::Kind::Io) co_return std::unexpected(std::move(stored.error()));
    last = std::move(stored.error());
  }
  co_return std::unexpected(std::move(*last));
}

}  // namespace kdist_core::update

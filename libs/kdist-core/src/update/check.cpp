#include "kdist-core/update/check.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "kdist-core/blake3_tree.hpp"
#include "kdist-core/update/file_ops.hpp"
#include "update/posix_file.hpp"
#include "update/shared_work.hpp"
#include <logging/logging.hpp>

namespace kdist_core::update {
namespace {

// A readable file some reader could not run.
bool lacks_execute_bits(const struct stat& st) {
  const mode_t mode = st.st_mode & 07777;
  return ((mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2 & ~mode) != 0;
}

void warn_hashes_disagree(const std::string& path) {
  LOG_WARN("kdist_core::update::check", "chunk hashes and root hash disagree; refetching the file", {{"path", path}});
}

std::uint64_t chunk_count(std::uint64_t size, std::uint32_t chunk_size) {
  return size / chunk_size + (size % chunk_size != 0 ? 1 : 0);
}

bool layout_consistent(const VerifyJob& job) {
  return job.chunk_size != 0 && job.chunk_hashes.size() == chunk_count(job.size, job.chunk_size);
}

FileCheck all_chunks_needed(const VerifyJob& job) {
  return FileCheck::needs_chunks(std::vector<bool>(job.chunk_hashes.size(), false));
}

// Chunk by chunk, each chunk on the owner or an idle helper thread and
// hashed both ways while it is in cache: its own hash, and, when the length
// is right, its share of the file's tree for the root hash. A chunk read
// fails as a whole; then it and all later chunks count as wrong, as if the
// file had been read in order and the read had stopped there.
FileCheck check_chunks(const VerifyJob& job, int fd, std::uint64_t length, const StopTest& stop) {
  const bool with_root = length == job.size;
  const std::size_t n = job.chunk_hashes.size();
  const bool tree = with_root && n >= 2;
  const std::uint64_t cs = job.chunk_size;
  std::vector<Digest> digests(n);
  std::vector<std::uint8_t> read_ok(n, 0);
  std::vector<std::vector<Blake3Node>> nodes(tree ? n : 0);
  // The stop test is asked before each chunk, whichever thread takes it,
  // one call at a time.
  std::mutex stop_lock;
  bool stopped = false;

  auto hash_chunk = [&](std::size_t i) {
    {
      std::lock_guard lock(stop_lock);
      if (!stopped) stopped = stop();
      if (stopped) return;
    }
    const std::uint64_t start = i * cs;
    const std::uint64_t end = start + std::min(cs, job.size - start);
    if (length < end) return;
    std::uint8_t* buf = posix::thread_block_buffer();
    Blake3 chunk;
    for (std::uint64_t pos = start; pos < end;) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(posix::kBlockSize, end - pos));
      const auto share = blake3_share(pos, pos + want, job.size);
      const std::size_t len = tree ? std::max<std::size_t>(want, share.end - pos) : want;
      if (posix::pread_full(fd, buf, len, pos) != static_cast<ssize_t>(len)) return;
      chunk.update(std::span<const std::uint8_t>(buf, want));
      if (tree) {
        blake3_nodes(std::span<const std::uint8_t>(buf + (share.begin - pos), share.end - share.begin), share.begin,
                     job.size, nodes[i]);
      }
      pos += want;
    }
    digests[i] = chunk.finalize();
    read_ok[i] = 1;
  };
  if (n == 1) {
    hash_chunk(0);
  } else if (n > 1) {
    SharedWork work(hash_chunk);
    work.add(n);
    work.finish();
  }
  if (stopped) return FileCheck::stopped();

  std::vector<bool> flags(n, false);
  bool all_read = true;
  for (std::size_t i = 0; i < n && (all_read = read_ok[i] != 0); ++i) flags[i] = digests[i] == job.chunk_hashes[i];
  if (!with_root) return FileCheck::needs_chunks(std::move(flags));
  std::optional<Digest> root;
  if (n == 0) {
    root = blake3({});
  } else if (all_read && n == 1) {
    root = digests[0];
  } else if (all_read) {
    std::vector<Blake3Node> all;
    for (auto& part : nodes) all.insert(all.end(), part.begin(), part.end());
    root = blake3_root(all, job.size);
  }
  const bool root_ok = root == job.root_hash;
  const bool chunks_ok = std::all_of(flags.begin(), flags.end(), [](bool f) { return f; });
  if (root_ok && chunks_ok) return FileCheck::current();
  if (root_ok || chunks_ok) {
    warn_hashes_disagree(job.path);
    return all_chunks_needed(job);
  }
  return FileCheck::needs_chunks(std::move(flags));
}

// No usable chunk list: the whole file against the root hash.
FileCheck check_whole(const VerifyJob& job, int fd, std::uint64_t length, const StopTest& stop) {
  if (length != job.size) return all_chunks_needed(job);
  Blake3 root;
  std::uint8_t* buf = posix::thread_block_buffer();
  if (stop()) return FileCheck::stopped();
  for (std::uint64_t pos = 0;;) {
    const ssize_t n = posix::pread_some(fd, buf, posix::kBlockSize, pos);
    if (n < 0) return all_chunks_needed(job);
    if (n == 0) break;
    root.update(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)));
    pos += static_cast<std::uint64_t>(n);
    if (stop()) return FileCheck::stopped();
  }
  return root.finalize() == job.root_hash ? FileCheck::current() : all_chunks_needed(job);
}

// Per-chunk flags of a file whose length may differ from the wanted size:
// a chunk past the end of the file stays false.
std::optional<std::vector<bool>> chunk_flags_of(const VerifyJob& job, int fd) {
  std::vector<bool> flags(job.chunk_hashes.size(), false);
  std::uint8_t* buf = posix::thread_block_buffer();
  const std::uint64_t cs = job.chunk_size;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    const std::uint64_t start = i * cs;
    const std::uint64_t end = start + std::min(cs, job.size - start);
    Blake3 chunk;
    for (std::uint64_t pos = start; pos < end;) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(posix::kBlockSize, end - pos));
      const ssize_t n = posix::pread_full(fd, buf, want, pos);
      if (n < 0) return std::nullopt;
      if (static_cast<std::size_t>(n) != want) return flags;  // the file ends inside this chunk
      chunk.update(std::span<const std::uint8_t>(buf, want));
      pos += want;
    }
    flags[i] = chunk.finalize() == job.chunk_hashes[i];
  }
  return flags;
}

// The root hash of the first `length` bytes of the file, read by block-sized
// piece on this thread and idle helpers, each piece hashed as its subtree;
// none when a read fails or comes up short.
std::optional<Digest> file_root(int fd, std::uint64_t length) {
  const auto pieces = static_cast<std::size_t>((length + posix::kBlockSize - 1) / posix::kBlockSize);
  std::vector<std::vector<Blake3Node>> nodes(pieces);
  std::atomic<bool> failed{false};
  auto hash_piece = [&](std::size_t i) {
    const std::uint64_t start = i * posix::kBlockSize;
    const auto len = static_cast<std::size_t>(std::min<std::uint64_t>(posix::kBlockSize, length - start));
    std::uint8_t* buf = posix::thread_block_buffer();
    if (posix::pread_full(fd, buf, len, start) != static_cast<ssize_t>(len)) {
      failed.store(true, std::memory_order_relaxed);
      return;
    }
    blake3_nodes(std::span<const std::uint8_t>(buf, len), start, length, nodes[i]);
  };
  if (pieces <= 1) {
    if (pieces == 1) hash_piece(0);
  } else {
    SharedWork work(hash_piece);
    work.add(pieces);
    work.finish();
  }
  if (failed.load()) return std::nullopt;
  std::vector<Blake3Node> all;
  for (auto& part : nodes) all.insert(all.end(), part.begin(), part.end());
  return blake3_root(all, length);
}

// With a patch available the file is hashed whole: it is either the new
// file, the patch's base (which the patch then reads where it lies), or
// chunk source. Nothing of it is held.
FileCheck check_patch_base(const VerifyJob& job, std::uint64_t length, const StopTest& stop) {
  const auto fd = posix::open_sequential(job.full_path);
  if (!fd) return all_chunks_needed(job);
  const auto digest = file_root(fd.get(), length);
  // A file that grew since its length was read is no base either.
  std::uint8_t past;
  if (!digest || posix::pread_some(fd.get(), &past, 1, length) != 0) return all_chunks_needed(job);
  if (stop()) return FileCheck::stopped();
  if (length == job.size && digest == job.root_hash) return FileCheck::current();
  if (digest == *job.patch_base_hash) return FileCheck::patch_base();
  if (!layout_consistent(job)) return all_chunks_needed(job);
  auto flags = chunk_flags_of(job, fd.get());
  if (!flags) return all_chunks_needed(job);
  return FileCheck::needs_chunks(std::move(*flags));
}

}  // namespace

FileCheck verify_file(const VerifyJob& job, const StopTest& stop) {
  struct stat st;
  if (::lstat(job.full_path.c_str(), &st) != 0) return FileCheck::missing();
  // A folder or link is no file of the game; nor is a pipe, socket or
  // device, which could also block the read.
  if (!S_ISREG(st.st_mode)) return all_chunks_needed(job);
  const auto length = static_cast<std::uint64_t>(st.st_size);
  if (job.patch_base_hash) return check_patch_base(job, length, stop);
  const auto fd = posix::open_sequential(job.full_path);
  if (!fd) return all_chunks_needed(job);
  return layout_consistent(job) ? check_chunks(job, fd.get(), length, stop) : check_whole(job, fd.get(), length, stop);
}

void verify_file_blocking(VerifyTask task) {
  const auto stop = [&task] {
    return task.pause.is_paused() || (task.cancel && task.cancel->load(std::memory_order_acquire)) ||
           (task.outcomes && task.outcomes->is_closed());
  };
  FileCheck check = verify_file(task.job, stop);
  task.done.reset();

  ProgressSink& progress = task.progress ? *task.progress : *null_progress_sink();
  auto send = [&](VerifyOutcome::Kind kind, auto&& fill) {
    if (!task.outcomes || task.outcomes->is_closed()) return;
    VerifyOutcome outcome;
    outcome.index = task.index;
    outcome.kind = kind;
    fill(outcome);
    task.outcomes->send(std::move(outcome));
  };

  switch (check.kind) {
    case FileCheck::Kind::Stopped:
      if (task.verification_stopped) task.verification_stopped->store(true, std::memory_order_release);
      return;
    case FileCheck::Kind::Current: {
      progress.on_file_verified(task.job.path);
      const auto& perms = task.permissions;
      struct stat st;
      if (perms && ::lstat(task.job.full_path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) &&
          ((perms->readonly && posix::is_readonly(st) != *perms->readonly) ||
           (perms->executable.value_or(false) && lacks_execute_bits(st)))) {
        if (auto fixed = apply_readonly(task.job.full_path, perms); !fixed) {
          send(VerifyOutcome::Kind::Failed,
               [&](VerifyOutcome& o) { o.message = "fixing permissions: " + fixed.error().message(); });
          return;
        }
      }
      progress.on_file_skipped(task.job.path, SkipReason::UpToDate, task.job.size);
      return;
    }
    case FileCheck::Kind::Missing:
      progress.on_file_verified(task.job.path);
      send(VerifyOutcome::Kind::Missing, [](VerifyOutcome&) {});
      return;
    case FileCheck::Kind::NeedsChunks:
      progress.on_file_verified(task.job.path);
      send(VerifyOutcome::Kind::NeedsChunks, [&](VerifyOutcome& o) { o.chunk_flags = std::move(check.chunk_flags); });
      return;
    case FileCheck::Kind::PatchBase:
      progress.on_file_verified(task.job.path);
      send(VerifyOutcome::Kind::PatchBase, [&](VerifyOutcome& o) { o.patch = std::move(task.patch); });
      return;
  }
}

}  // namespace kdist_core::update

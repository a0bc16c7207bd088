#include "kdist-core/update/file_task.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "kdist-core/blake3_tree.hpp"
#include "kdist-core/cdn/client.hpp"
#include "kdist-core/update/chunk_fetch.hpp"
#include "kdist-core/update/file_ops.hpp"
#include "kdist-core/update/install.hpp"
#include "kdist-core/update/safe_join.hpp"
#include "kdist-core/update/tree_sweep.hpp"
#include "platform/durable_tree.hpp"
#include "platform/unique_fd.hpp"
#include "update/apply_into.hpp"
#include "update/chunk_road.hpp"
#include "update/own_file.hpp"
#include "update/patch_lane.hpp"
#include "update/posix_file.hpp"
#include "update/replaced_files.hpp"
#include "update/shared_work.hpp"
#include "update/target_paths.hpp"
#include <logging/logging.hpp>

namespace kdist_core::update {
namespace {

constexpr const char* kTarget = "kdist_core::update::install";

using Result = std::expected<void, DistError>;

DistError io_error(std::error_code ec) { return DistError::io(ec); }

// The part file, written front to back as the applier produces it, with
// throttled progress against the expected size. Ranges the delta copies from
// the base file go file to file inside the kernel, or through one buffer
// where the file system cannot do that. The output is hashed behind the
// writer, by block-sized subtree of its BLAKE3 tree read back from the page cache
// on idle helper threads, so the writer only writes; the root is merged from
// the subtrees at the end. A small output is hashed on the way out instead:
// for it the read back and the helpers cost more than they save.
class PartFileSink final : public PatchSink {
 public:
  // `start_writeback`: each piece's writeback starts once it is hashed.
  PartFileSink(int fd, const PatchApplyJob& job, bool start_writeback)
      : fd_(fd),
        job_(job),
        last_(Clock::now()),
        inline_(job.max_output <= kInlineOutput),
        start_writeback_(start_writeback),
        hashing_([this](std::size_t i) { hash_piece(i); }, kHelpers) {}
  // A sink given up on stops hashing; no piece reads the file after this.
  ~PartFileSink() {
    abandoned_.store(true, std::memory_order_relaxed);
    hashing_.finish();
  }

  bool write(std::span<const std::uint8_t> piece) override {
    if (stop_for_pause()) return false;
    if (inline_) hasher_.update(piece);
    error_ = making_room(job_.replaced, [&] { return posix::write_full(fd_, piece.data(), piece.size()); });
    if (error_ != 0) return false;
    advance(piece.size());
    return true;
  }

  bool copies_ranges() const override { return !inline_; }

  bool copy_range(int from, std::uint64_t offset, std::uint64_t length) override {
    while (length > 0) {
      if (stop_for_pause()) return false;
      if (in_kernel_) {
        loff_t in = static_cast<loff_t>(offset);
        const ssize_t n = ::copy_file_range(from, &in, fd_, nullptr, std::min(length, kCopyStep), 0);
        if (n > 0) {
          offset += static_cast<std::uint64_t>(n);
          length -= static_cast<std::uint64_t>(n);
          advance(static_cast<std::uint64_t>(n));
          continue;
        }
        if (n == 0) return fail(EIO);  // the base ended early
        if (errno == EINTR) continue;
        if (no_space(errno) && job_.replaced && job_.replaced->give_way()) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return fail(errno);
        in_kernel_ = false;
      }
      std::uint8_t* buf = posix::thread_block_buffer();
      const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(length, posix::kBlockSize));
      if (posix::pread_full(from, buf, step, offset) != static_cast<ssize_t>(step)) return fail(EIO);
      error_ = making_room(job_.replaced, [&] { return posix::write_full(fd_, buf, step); });
      if (error_ != 0) return false;
      offset += step;
      length -= step;
      advance(step);
    }
    return true;
  }

  // The closing report, unless the last piece made one already.
  void finish() {
    if (reports_ == 0 || reported_ != written_) report(Clock::now());
  }

  int error() const { return error_; }
  // Writing stopped because the run was paused.
  bool paused() const { return paused_; }

  // The root hash of what was written; none when it could not be read back.
  std::optional<Digest> digest() {
    if (inline_) return hasher_.finalize();
    post(1);
    hashing_.finish();
    const std::uint64_t tail = std::uint64_t{posted_} * kPiece;
    std::uint8_t* buf = posix::thread_block_buffer();
    const auto len = static_cast<std::size_t>(written_ - tail);
    if (posix::pread_full(fd_, buf, len, tail) != static_cast<ssize_t>(len)) return std::nullopt;
    std::lock_guard lock(nodes_lock_);
    if (unreadable_) return std::nullopt;
    blake3_nodes(std::span<const std::uint8_t>(buf, len), tail, written_, nodes_);
    return blake3_root(nodes_, written_);
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::uint64_t kFirstReport = 1'048'576;
  static constexpr std::uint64_t kPiece = posix::kBlockSize;
  static constexpr std::uint64_t kInlineOutput = std::uint64_t{8} << 20;
  // Pieces handed to the helpers at once: 1 MiB.
  static constexpr std::size_t kPostTogether = 4;
  // One helper hashes faster than the writer writes; a second covers one
  // that is preempted. More would only take processors from the writers.
  static constexpr std::size_t kHelpers = 2;
  // Pieces left to the helpers before the writer hashes them itself: on a
  // machine with no processor free they fall behind, and what is left at
  // the end is on the writer anyway, after the last byte.
  static constexpr std::size_t kMostBehind = 32;
  // Small steps, so that hashing starts behind the copy at once.
  static constexpr std::uint64_t kCopyStep = kPiece;

  bool fail(int err) {
    error_ = err;
    return false;
  }

  // A paused output would be discarded once whole: it stops at the next
  // piece instead, so a pause does not wait for a large file's patch.
  bool stop_for_pause() {
    paused_ = paused_ || job_.pause.is_paused();
    return paused_;
  }

  void advance(std::uint64_t n) {
    written_ += n;
    if (!inline_) post(kPostTogether);
    report_progress();
  }

  // Hands the helpers the pieces written since the last call, once there
  // are at least `least` of them: each call wakes a helper, which costs the
  // writer more than the pieces' bookkeeping. A piece is hashed once the
  // output is known to go on past it: a piece that is the whole output has
  // the root flag, and waits for digest().
  void post(std::size_t least) {
    const auto followed = static_cast<std::size_t>(written_ == 0 ? 0 : (written_ - 1) / kPiece);
    const std::size_t ready = followed - posted_;
    if (ready == 0 || ready < least) return;
    {
      std::lock_guard lock(nodes_lock_);
      nodes_.resize(nodes_.size() + ready);
    }
    posted_ += ready;
    hashing_.add(ready);
    hashing_.keep_within(kMostBehind);
  }

  void report_progress() {
    const auto now = Clock::now();
    // The first report once 1 MiB is written, then at most every 100 ms, and at the end.
    const bool first = reports_ == 0 && written_ >= std::min<std::uint64_t>(kFirstReport, job_.max_output);
    if (first || written_ == job_.max_output || (reports_ > 0 && now - last_ >= std::chrono::milliseconds(100))) {
      report(now);
    }
  }

  void hash_piece(std::size_t i) {
    if (abandoned_.load(std::memory_order_relaxed)) return;
    std::uint8_t* buf = posix::thread_block_buffer();
    const std::uint64_t offset = std::uint64_t{i} * kPiece;
    const bool read = posix::pread_full(fd_, buf, kPiece, offset) == static_cast<ssize_t>(kPiece);
    const Digest value = read ? blake3_subtree(std::span<const std::uint8_t>(buf, kPiece), offset) : Digest{};
    if (start_writeback_) posix::start_writeback(fd_, offset, kPiece);
    std::lock_guard lock(nodes_lock_);
    nodes_[i] = Blake3Node{offset, kPiece, value};
    unreadable_ = unreadable_ || !read;
  }

  void report(Clock::time_point now) {
    if (job_.progress) job_.progress->on_patch_progress(job_.path, written_, job_.max_output);
    ++reports_;
    reported_ = written_;
    last_ = now;
  }

  int fd_;
  const PatchApplyJob& job_;
  std::uint64_t written_ = 0;
  std::uint64_t reported_ = 0;
  std::size_t reports_ = 0;
  int error_ = 0;
  bool in_kernel_ = true;
  bool paused_ = false;
  Clock::time_point last_;
  std::size_t posted_ = 0;
  std::mutex nodes_lock_;
  std::vector<Blake3Node> nodes_;
  bool unreadable_ = false;
  std::atomic<bool> abandoned_{false};
  const bool inline_;
  const bool start_writeback_;
  Blake3 hasher_;
  SharedWork hashing_;  // last: it ends first, while what its pieces use is alive
};

// Some(result) when the patch road ended the task; none to fall back to chunks.
boost::asio::awaitable<std::optional<Result>> patch_road(FileJob* job, std::filesystem::path target) {
  const auto& w = *job->work;
  const auto& e = w.entry;
  const auto& p = *w.patch;
  job->progress->on_patch_started(e.path, p.stored_size, e.size);
  std::optional<DistError> failure;
  std::size_t delta_len = 0;
  try {
    auto fetch = job->cdn->fetch_delta(w.depot_id, p, w.patch_kek);
    auto delta = co_await std::move(fetch);
    if (!delta) {
      failure = delta.error();
    } else {
      delta_len = delta->size();
      PatchApplyJob pj{p.algorithm, {},         std::move(*delta), e.size, p.to_hash.digest(), e.path,
                       target,      job->pause, job->progress,     target, job->replaced};
      // The memory permits go back on the pool thread as soon as the patch
      // is applied: the next file's verification need not wait for this
      // task to be resumed on a busy worker. Their pool rides along,
      // declared first so it goes last: the job may outlive a cancelled update.
      struct Held {
        std::shared_ptr<runtime::Semaphore> memory_pool;
        runtime::Permit memory;
      };
      auto run = job->patch_lane->run(
          e.size, [pj = std::move(pj), held = Held{job->memory_pool, std::move(job->memory_permit)}]() mutable {
            auto r = apply_patch_blocking(std::move(pj));
            held.memory.release();
            return r;
          });
      auto applied = co_await std::move(run);
      if (!applied) failure = applied.error();
    }
  } catch (const runtime::Cancelled&) {
    throw;
  } catch (const std::exception& ex) {
    failure = DistError::io(std::make_error_code(std::errc::io_error), ex.what());
  }
  job->memory_permit.release();
  if (!failure) {
    const std::uint64_t delta_bytes = p.stored_size != 0 ? p.stored_size : delta_len;
    job->progress->on_file_patched(e.path, delta_bytes, e.size);
    job->progress->on_file_completed(e.path);
    LOG_INFO(kTarget, "update: patched", {{"path", e.path}, {"delta_bytes", p.stored_size}, {"file_bytes", e.size}});
    if (e.permissions) {
      if (auto ro = apply_readonly(target, e.permissions); !ro) co_return Result(std::unexpect, ro.error());
    }
    flush_later(*job, target);
    co_return Result{};
  }
  if (failure->kind() == DistError::Kind::Paused) co_return Result(std::unexpect, *failure);
  LOG_WARN(kTarget, "update: patch failed, downloading the file's chunks instead",
           {{"path", e.path}, {"error", failure->message()}});
  co_return std::nullopt;
}

}  // namespace

std::expected<void, DistError> apply_patch_blocking(PatchApplyJob job) {
  // A patch whose turn comes after the pause is not applied at all: the run
  // ends without waiting for the ones queued behind the permits.
  if (job.pause.is_paused()) return std::unexpected(DistError(DistError::Paused{}));
  // The base is read where it lies, piece by piece as the delta asks.
  platform::UniqueFd base_fd;
  std::optional<PatchBase> base;
  if (job.base_file) {
    base_fd = platform::UniqueFd(::open(job.base_file->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st{};
    if (!base_fd || ::fstat(base_fd.get(), &st) != 0) return std::unexpected(DistError::from_errno(errno));
    base.emplace(base_fd.get(), static_cast<std::uint64_t>(st.st_size));
  } else {
    base.emplace(std::span<const std::uint8_t>(job.base));
  }
  const auto part = part_path_of(job.target);
  auto discard = [&part] {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
  };
  struct stat target_st{};
  const bool replaces = ::stat(job.target.c_str(), &target_st) == 0;
  // Read back for hashing, so opened for reading too.
  auto opened = open_own_file(part, OwnFileContent::truncate);
  if (!opened) return std::unexpected(DistError::io(opened.error()));
  platform::UniqueFd fd = std::move(*opened);
  // Allocated whole even when nothing is replaced: writing into allocated
  // blocks skips the page-by-page reservation of delayed allocation.
  const bool allocated = posix::allocate_ahead(fd.get(), job.max_output);
  const bool writeback = replaces && !allocated;
  std::expected<void, DistError> applied;
  std::optional<Digest> digest;
  {
    PartFileSink sink(fd.get(), job, writeback);
    applied = apply_patch_into(job.algorithm, *base, job.delta, job.max_output, sink);
    if (!applied && sink.paused()) applied = std::unexpected(DistError(DistError::Paused{}));
    if (!applied && sink.error() != 0) applied = std::unexpected(posix::write_failure(sink.error()));
    if (applied) digest = sink.digest();
    if (applied && digest == job.to_hash && !job.pause.is_paused()) sink.finish();
  }
  if (!applied) {
    fd.reset();
    discard();
    return std::unexpected(std::move(applied.error()));
  }
  if (digest != job.to_hash) {
    fd.reset();
    discard();
    return std::unexpected(DistError(DistError::DeltaVerifyFailed{}));
  }
  if (job.pause.is_paused()) {
    fd.reset();
    discard();
    return std::unexpected(DistError(DistError::Paused{}));
  }
  if (::close(fd.release()) != 0) {
    const int err = errno;
    discard();
    return std::unexpected(DistError::from_errno(err));
  }
  // The base stays open across the rename: when it is the replaced file,
  // its blocks are freed at its last close, off this job's permit.
  const auto replaced = replace_file(part, job.target);
  keep_replaced(job.replaced, std::move(base_fd));
  if (replaced) return std::unexpected(DistError::io(replaced));
  return {};
}

boost::asio::awaitable<std::expected<void, DistError>> update_file_task(FileJob job) {
  if (!job.progress) job.progress = null_progress_sink();
  const auto& w = *job.work;
  const auto& e = w.entry;
  if (job.outcome.kind == VerifyOutcome::Kind::Failed) {
    co_return Result(std::unexpect,
                     DistError::io(std::make_error_code(std::errc::io_error), "check failed: " + job.outcome.message));
  }
  auto joined = safe_join(job.install_dir, e.path);
  if (!joined) co_return Result(std::unexpect, joined.error());
  const std::filesystem::path target = *joined;

  if (job.moved) {
    const auto it = job.moved->by_hash.find(e.root_hash.digest());
    if (it != job.moved->by_hash.end()) {
      auto source = safe_join(job.install_dir, it->second);
      bool moved = false;
      if (source) {
        // Two files may want the one stale copy: the check and the move
        // happen under the lock, so the second sees it gone.
        std::lock_guard lock(job.moved->m);
        std::error_code ec;
        if (!job.moved->moved.contains(it->second) &&
            std::filesystem::exists(std::filesystem::symlink_status(*source, ec))) {
          if (auto made = make_parent(target); !made) co_return made;
          if (auto rc = replace_file(*source, target)) co_return Result(std::unexpect, io_error(rc));
          job.moved->moved.insert(it->second);
          moved = true;
        }
      }
      if (moved) {
        if (e.permissions) {
          if (auto ro = apply_readonly(target, e.permissions); !ro) co_return ro;
        }
        // Its name left the stale file's folder.
        if (job.durable) job.durable->folder(source->parent_path());
        flush_later(job, target);
        job.progress->on_file_skipped(e.path, SkipReason::Moved, e.size);
        co_return Result{};
      }
    }
  }

  switch (job.outcome.kind) {
    case VerifyOutcome::Kind::PatchBase:
      if (w.patch) {
        auto road = patch_road(&job, target);
        auto done = co_await std::move(road);
        if (done) co_return std::move(*done);
      }
      break;
    case VerifyOutcome::Kind::NeedsChunks: {
      job.memory_permit.release();
      if (w.patch) {
        LOG_INFO(kTarget, "update: patch is for another version of this file, downloading chunks", {{"path", e.path}});
      }
      auto flags = std::move(job.outcome.chunk_flags);
      auto road = chunk_road(&job, target, std::move(flags));
      co_return co_await std::move(road);
    }
    default: break;
  }
  job.memory_permit.release();
  auto road = chunk_road(&job, target, std::nullopt);
  co_return co_await std::move(road);
}

}  // namespace kdist_core::update

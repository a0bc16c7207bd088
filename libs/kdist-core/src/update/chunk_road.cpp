#include "update/chunk_road.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <exception>
#include <memory>

#include "kdist-core/blake3_tree.hpp"
#include "kdist-core/update/chunk_fetch.hpp"
#include "kdist-core/update/file_ops.hpp"
#include "platform/unique_fd.hpp"
#include "runtime/spawn.hpp"
#include "update/chunk_buffers.hpp"
#include "update/chunk_window.hpp"
#include "update/posix_file.hpp"
#include "update/replaced_files.hpp"
#include "update/target_paths.hpp"

namespace kdist_core::update {
namespace {

using Result = std::expected<void, DistError>;

// The part file a road assembles, at the file's final size, with what its
// chunk tasks need to know about it.
struct PartFile {
  std::shared_ptr<OpenFile> file;
  std::shared_ptr<OpenFile> installed;  // the file it replaces, for reused chunks; may be null
  bool check_part = false;              // it had its final size already: its chunks may be there
  bool writeback = false;               // start each chunk's writeback once it is written
};

std::expected<PartFile, DistError> open_part_file(const std::filesystem::path& part,
                                                  const std::filesystem::path& target, std::uint64_t size,
                                                  bool reuses_installed) {
  auto opened = OpenFile::open_part(part);
  if (!opened) return std::unexpected(opened.error());
  PartFile out;
  out.file = std::move(*opened);
  struct stat st{};
  if (::fstat(out.file->fd(), &st) != 0) return std::unexpected(DistError::from_errno(errno));
  const auto length = static_cast<std::uint64_t>(st.st_size);
  out.check_part = length == size && length != 0;
  if (length != size && ::ftruncate(out.file->fd(), static_cast<off_t>(size)) != 0) {
    return std::unexpected(DistError::from_errno(errno));
  }
  out.writeback = posix::can_stat(target) && !posix::allocate_ahead(out.file->fd(), size);
  if (reuses_installed) out.installed = OpenFile::open_read(target);
  return out;
}

// The result of one chunk task, waited for in index order. The window permit
// stays with the slot while the chunk's bytes are held: until it has been
// folded, or, when its task hashed its piece of the tree, until it ends.
// The task's completion holds the slot too: the file may drop it as soon as
// the end is announced.
struct ChunkSlot {
  ChunkSlot() = default;
  ChunkSlot(const ChunkSlot&) = delete;
  ChunkSlot& operator=(const ChunkSlot&) = delete;
  ~ChunkSlot() { let_go(); }

  // The chunk's charge on the window: its size from its start (its body,
  // then its plaintext), and its size again while its body is decoded, until
  // its buffer goes back.
  void charged(std::uint64_t bytes) {
    size = bytes;
    held.store(bytes, std::memory_order_release);
  }
  void decoding(bool on) {
    if (!window) return;
    if (on) {
      held.fetch_add(size, std::memory_order_acq_rel);
      window->charge(size);
    } else {
      held.fetch_sub(size, std::memory_order_acq_rel);
      window->let_go(size);
    }
  }
  void let_go() {
    const auto bytes = held.exchange(0, std::memory_order_acq_rel);
    if (bytes != 0 && window) window->let_go(bytes);
  }

  std::shared_ptr<ChunkWindow> window;
  runtime::Permit window_permit;
  std::uint64_t size = 0;  // set before the task starts
  std::atomic<std::uint64_t> held{0};
  // The file's, shared by its chunks: one permit each time a task ends.
  std::shared_ptr<runtime::Semaphore> ended;
  std::atomic<bool> done{false};  // set from the task's completion
  std::optional<std::expected<ChunkDone, DistError>> result;
  // Touched only by the file's road: the end has been taken in, and the
  // chunk's plaintext size, kept when its buffer goes back early.
  bool taken_in = false;
  std::size_t plain_size = 0;
  // Set when the task starts; touched only by the file's road.
  runtime::CancellableTask task;
};

// A slot for the next chunk, of `bytes`, waiting as long as the window is
// full or its charges leave no room; without a window at once.
boost::asio::awaitable<std::shared_ptr<ChunkSlot>> wait_for_slot(std::shared_ptr<ChunkWindow> window,
                                                                 std::uint64_t bytes) {
  auto slot = std::make_shared<ChunkSlot>();
  if (window) {
    auto acquire = window->acquire(bytes);
    slot->window_permit = co_await std::move(acquire);
    slot->window = std::move(window);
    slot->charged(bytes);
  }
  co_return slot;
}

// A slot when the window has one free and room for `bytes` now; without a
// window always.
std::shared_ptr<ChunkSlot> free_slot(const std::shared_ptr<ChunkWindow>& window, std::uint64_t bytes) {
  auto slot = std::make_shared<ChunkSlot>();
  if (window) {
    auto got = window->try_acquire(bytes);
    if (!got) return nullptr;
    slot->window_permit = std::move(*got);
    slot->window = window;
    slot->charged(bytes);
  }
  return slot;
}

// A chunk's share of the HTTP/2 connection it goes on: the chunks its file
// has left, counting it. Every request in flight gets about the same share
// of the link, so a large file, held to a few chunks at a time, would fall
// behind the many small files beside it and finish alone at the end, on a
// far CDN seconds after the rest; weighted so, its chunks go first where
// they share a connection, and the large files end with the others.
unsigned chunk_weight(std::size_t chunks_left) {
  return static_cast<unsigned>(std::clamp<std::size_t>(chunks_left, 1, 256));
}

DistError task_failure(const char* what) { return DistError::io(std::make_error_code(std::errc::io_error), what); }

boost::asio::awaitable<void> run_chunk(ChunkJob job, std::shared_ptr<ChunkSlot> slot) {
  std::optional<std::expected<ChunkDone, DistError>> out;
  try {
    auto task = fetch_chunk_task(std::move(job));
    out.emplace(co_await std::move(task));
  } catch (const std::exception& e) {
    out.emplace(std::unexpect, task_failure(e.what()));
  }
  slot->result = std::move(out);
}

// From the chunk task's completion, after its last step: the file's road
// may drop the slot once it has seen this.
void announce_end(ChunkSlot& slot, std::exception_ptr failure) {
  if (failure || !slot.result) slot.result.emplace(std::unexpect, task_failure("the chunk task failed"));
  if (slot.window) slot.window->follow_limit();
  slot.done.store(true, std::memory_order_release);
  slot.ended->add_permits(1);
}

// The chunks are whole pieces of the file's BLAKE3 tree: each task hashes
// its share with its bytes on the blocking pool.
bool whole_tree_pieces(const FileWork& w) { return w.entry.chunks.size() >= 2 && w.chunk_size % kBlake3ChunkLen == 0; }

// The chunk tasks of one file: started in index order, at most
// kChunksInFlightPerFile running at once, and taken back in index order.
// A chunk whose task hashed its piece of the file's tree is written and
// hashed when its task ends: it stops counting against the file's share
// then, its buffer goes back and its window slot goes on, so one slow chunk
// does not hold up the file's other fetches while it waits for its turn to
// be folded. Otherwise (the bytes are hashed in order here) a chunk counts
// until it is folded. Tasks still running when the file gives up are
// cancelled, so they neither fetch nor write any more for a file that is no
// longer wanted.
class ChunkTasks {
 public:
  ChunkTasks(FileJob* job, std::optional<std::vector<bool>> reuse)
      : job_(job), reuse_(std::move(reuse)), tree_pieces_(whole_tree_pieces(*job->work)) {}
  ChunkTasks(const ChunkTasks&) = delete;
  ChunkTasks& operator=(const ChunkTasks&) = delete;
  // NOLINTNEXTLINE(bugprone-exception-escape): only allocation throws here; out of memory ends the process
  ~ChunkTasks() {
    for (auto& slot : unfolded_) slot->task.cancel();
  }

  std::size_t count() const { return job_->work->entry.chunks.size(); }
  // The size of the next chunk to start: what it is charged on the window.
  std::uint64_t next_bytes() const {
    const auto& w = *job_->work;
    const std::uint64_t offset = next_ * w.chunk_size;
    return std::max<std::uint64_t>(
        1, std::min<std::uint64_t>(w.chunk_size, w.entry.size > offset ? w.entry.size - offset : 0));
  }
  bool reuses_installed() const { return reuse_ && std::ranges::find(*reuse_, true) != reuse_->end(); }
  // No chunk of the file is running or waiting to be folded.
  bool idle() const { return unfolded_.empty(); }

  // The part file the tasks write into, from the first task on.
  void write_into(PartFile part) { part_ = std::move(part); }
  void close_files() { part_ = PartFile{}; }

  // Starts the next chunk in `slot`.
  void start_next(std::shared_ptr<ChunkSlot> slot) {
    slot->ended = ended_;
    unfolded_.push_back(slot);
    ++running_;
    start(next_++, slot);
  }

  // Starts the chunks that fit in the file's share and in a window slot free
  // now: never waits for the window while a chunk of the file is done and
  // could be folded.
  void start_what_fits() {
    while (has_room()) {
      auto slot = free_slot(job_->chunk_window, next_bytes());
      if (!slot) return;
      start_next(std::move(slot));
    }
  }

  // Waits until a chunk task has ended since the last wait.
  boost::asio::awaitable<void> wait_for_an_end() {
    auto wait = ended_->acquire(1);
    auto got = co_await std::move(wait);
    got.forget();
  }

  // Takes in the chunks whose tasks have ended. By index: a slot handed on
  // starts a chunk at the end of the list.
  void take_in_ended() {
    for (std::size_t k = 0; k < unfolded_.size(); ++k) {
      const auto slot = unfolded_[k];
      if (slot->taken_in || !slot->done.load(std::memory_order_acquire)) continue;
      slot->taken_in = true;
      --running_;
      auto& result = *slot->result;
      if (!result) {
        failed_ = true;  // the file fails when its turn comes: nothing more is started for it
        slot->let_go();
        continue;
      }
      slot->plain_size = result->bytes.size();
      if (!tree_pieces_) continue;
      chunk_buffers::give(std::move(result->bytes));
      slot->let_go();
      hand_on(*slot);
    }
  }

  // The chunk to fold next, once its task has ended and been taken in.
  std::shared_ptr<ChunkSlot> take_ready_head() {
    if (unfolded_.empty() || !unfolded_.front()->taken_in) return nullptr;
    auto slot = std::move(unfolded_.front());
    unfolded_.pop_front();
    return slot;
  }

  // A window slot whose chunk no longer needs it goes to the file's next
  // chunk when one is due: a file keeps the share of the window it has until
  // its last chunk, instead of giving it to the files that wait to start, so
  // files finish in the order they began (the largest first) and no large
  // one is left for the end with a slot or two. Otherwise, or when the
  // window's chunks hold their budget of bytes, it goes back.
  void hand_on(ChunkSlot& from) {
    if (from.window_permit.count() == 0) return;
    if (!has_room() || !from.window->try_charge(next_bytes())) {
      from.window_permit.release();
      return;
    }
    auto slot = std::make_shared<ChunkSlot>();
    slot->window = from.window;
    slot->window_permit = std::move(from.window_permit);
    slot->charged(next_bytes());
    start_next(std::move(slot));
  }

 private:
  void start(std::size_t i, const std::shared_ptr<ChunkSlot>& slot) {
    const auto& w = *job_->work;
    const auto& e = w.entry;
    ChunkJob cj;
    cj.chunk_hash = e.chunks[i].digest();
    cj.chunk_kek = w.chunk_kek;
    cj.chunk_size = w.chunk_size;
    cj.index = i;
    cj.part_file = part_.file;
    cj.installed_file = part_.installed;
    cj.check_part_file = part_.check_part;
    cj.start_writeback = part_.writeback;
    cj.reuse = reuse_ && i < reuse_->size() && (*reuse_)[i];
    cj.depot_id = w.depot_id;
    cj.weight = chunk_weight(e.chunks.size() - i);
    cj.cdn = job_->cdn;
    cj.pause = job_->pause;
    cj.io_permits = job_->chunk_io_permits;
    cj.runtime = job_->runtime;
    if (whole_tree_pieces(w)) cj.tree_of = e.size;
    cj.replaced = job_->replaced;
    // The task holds its slot to its end, so the slot outlives every call.
    cj.decoding = [held = slot.get()](bool on) { held->decoding(on); };
    // Each chunk task on its own strand: its download races a pause timer,
    // and the two halves of that race must not run on two threads at once
    // (the cancellation of one would touch the other's timer concurrently).
    slot->task = runtime::spawn_cancellable(job_->runtime->executor(), run_chunk(std::move(cj), slot),
                                            [slot](std::exception_ptr failure) { announce_end(*slot, failure); });
  }

  // A chunk may start: one is left, no earlier one failed, and the file's
  // share has room (running chunks, or, when chunks are hashed here in
  // order, every chunk not yet folded).
  bool has_room() const {
    const auto counted = tree_pieces_ ? running_ : unfolded_.size();
    return next_ < count() && !failed_ && counted < kChunksInFlightPerFile;
  }

  FileJob* job_;
  std::optional<std::vector<bool>> reuse_;
  bool tree_pieces_;
  PartFile part_;
  std::size_t next_ = 0;     // the next chunk to start
  std::size_t running_ = 0;  // started, and their end not yet taken in
  bool failed_ = false;
  std::deque<std::shared_ptr<ChunkSlot>> unfolded_;
  std::shared_ptr<runtime::Semaphore> ended_ = std::make_shared<runtime::Semaphore>(0);
};

// The file's root hash: merged from the chunks' subtrees when the tasks
// hashed them, otherwise the bytes hashed here in order.
class FileHash {
 public:
  explicit FileHash(const FileWork& w) : tree_(whole_tree_pieces(w)), size_(w.entry.size) {}

  void fold(const ChunkDone& chunk) {
    if (tree_) {
      nodes_.insert(nodes_.end(), chunk.tree.begin(), chunk.tree.end());
    } else {
      hasher_.update(chunk.bytes);
    }
  }

  bool matches(const Digest& root) { return (tree_ ? blake3_root(nodes_, size_) : hasher_.finalize()) == root; }

 private:
  bool tree_;
  std::uint64_t size_;
  Blake3 hasher_;
  std::vector<Blake3Node> nodes_;
};

void discard(const std::filesystem::path& part) {
  std::error_code ignored;
  std::filesystem::remove(part, ignored);
}

// Moves the assembled file over its target and makes it read-only where the
// manifest says so. The replaced file is held open across the rename: its
// blocks are freed at its last close.
Result put_in_place(FileJob* job, const std::filesystem::path& part, const std::filesystem::path& target) {
  const auto& e = job->work->entry;
  platform::UniqueFd old(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  const auto replaced = replace_file(part, target);
  keep_replaced(job->replaced, std::move(old));
  if (replaced) return std::unexpected(DistError::io(replaced));
  job->progress->on_file_completed(e.path);
  if (e.permissions) {
    if (auto ro = apply_readonly(target, e.permissions); !ro) return ro;
  }
  flush_later(*job, target);
  return {};
}

}  // namespace

boost::asio::awaitable<Result> chunk_road(FileJob* job, std::filesystem::path target,
                                          std::optional<std::vector<bool>> reuse) {
  const auto& e = job->work->entry;
  if (auto made = make_parent(target); !made) co_return made;
  const auto part = part_path_of(target);
  job->progress->on_file_started(e.path, e.size, e.chunks.size());

  ChunkTasks tasks(job, std::move(reuse));
  // The first chunk's window slot is taken before the part file is opened,
  // so files waiting for the window hold no descriptors.
  std::shared_ptr<ChunkSlot> first;
  if (tasks.count() > 0) {
    auto wait = wait_for_slot(job->chunk_window, tasks.next_bytes());
    first = co_await std::move(wait);
  }
  auto opened = open_part_file(part, target, e.size, tasks.reuses_installed());
  if (!opened) co_return std::unexpected(opened.error());
  tasks.write_into(std::move(*opened));
  if (first) tasks.start_next(std::move(first));

  FileHash hash(*job->work);
  for (std::size_t folded = 0; folded < tasks.count();) {
    if (tasks.idle()) {  // every chunk started is folded: the next one waits for its turn in the window
      auto wait = wait_for_slot(job->chunk_window, tasks.next_bytes());
      tasks.start_next(co_await std::move(wait));
    }
    tasks.start_what_fits();
    auto wait = tasks.wait_for_an_end();
    co_await std::move(wait);
    tasks.take_in_ended();
    while (const auto slot = tasks.take_ready_head()) {
      auto& done = *slot->result;
      if (!done) co_return std::unexpected(done.error());  // later chunks are dropped with their tasks
      hash.fold(*done);
      job->progress->on_chunk(e.path, slot->plain_size, done->source);
      chunk_buffers::give(std::move(done->bytes));
      slot->let_go();
      tasks.hand_on(*slot);
      ++folded;
    }
  }

  tasks.close_files();
  if (!hash.matches(e.root_hash.digest())) {
    discard(part);
    co_return std::unexpected(DistError(DistError::RootHashMismatch{}));
  }
  co_return put_in_place(job, part, target);
}

}  // namespace kdist_core::update

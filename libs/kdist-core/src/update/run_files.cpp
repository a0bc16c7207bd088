/*
 * Takes the files of an update through verification and then through file tasks, steered by one
 * coroutine. Two producers start a verification per file as permits allow. Verification outcomes,
 * task results and the end of verification meet in one event queue, which run_files empties one
 * event at a time into a FileScheduler that names the files to start. That loop alone touches the
 * scheduler. A patched file's memory permit travels with it from the producer through verification
 * and the queue into its file task. A pause sets a shared flag, after which verifications drop
 * their outcomes and producers stop.
 */
#include "update/run_files.hpp"

#include <atomic>
#include <deque>
#include <mutex>
#include <variant>

#include "kdist-core/cdn/client.hpp"
#include "kdist-core/update/check.hpp"
#include "kdist-core/update/safe_join.hpp"
#include "runtime/semaphore.hpp"
#include "update/chunk_window.hpp"
#include "update/fd_budget.hpp"
#include "update/file_scheduler.hpp"
#include "update/patch_lane.hpp"
#include <logging/logging.hpp>

namespace kdist_core::update {
namespace {

constexpr std::size_t kMaxFileTasks = 512;

struct FileDone {
  std::string path;
  std::expected<void, DistError> result;
  std::size_t index = 0;  // the file's work item
};
// Queued once, by whichever producer or verification job brings the count in RunState::verifying
// to zero.
struct VerificationOver {};
using RunEvent = std::variant<PendingFile, FileDone, VerificationOver>;

// The run's one event queue: outcomes of verification, results of file
// tasks, and the end of verification. Unbounded; memory of what waits in it
// is bounded by the permits its producers hold.
struct RunEvents {
  std::mutex m;
  std::deque<RunEvent> q;
  runtime::Semaphore signal{0};

  // The event goes in before its permit is added, so whoever gets a permit finds an event waiting.
  void push(RunEvent e) {
    {
      std::lock_guard lock(m);
      q.push_back(std::move(e));
    }
    signal.add_permits(1);
  }
  boost::asio::awaitable<RunEvent> pop() {
    auto acquire = signal.acquire(1);
    auto got = co_await std::move(acquire);
    // The permit stands for the event taken here and must not return to the semaphore, or a later
    // pop would reach front() on an empty queue.
    got.forget();
    std::lock_guard lock(m);
    RunEvent e = std::move(q.front());
    q.pop_front();
    co_return e;
  }
};

// Shared by the run, its producers, verification jobs and file tasks; lives
// until the last of them ends.
struct RunState {
  FileRun run;
  std::shared_ptr<runtime::Semaphore> verify_permits;
  std::shared_ptr<runtime::Semaphore> memory;
  std::shared_ptr<PatchLane> patch_lane;
  std::shared_ptr<runtime::Semaphore> chunk_io;
  std::shared_ptr<ChunkWindow> chunk_window;

  // Set by the run's loop once the scheduler reports a pause; producers, verification jobs and
  // their senders read it.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  // Set when a producer leaves its list early, so that the run ends as Paused even if no file task
  // reported a pause.
  std::shared_ptr<std::atomic<bool>> verification_stopped = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> producer_failed{false};
  // Producers plus verification jobs still running; the last one out says so.
  std::atomic<std::size_t> verifying{0};
  RunEvents events;

  // fetch_sub returns the value before the subtraction, so 1 means that nobody else is left. Call
  // it only after the caller's last outcome is queued.
  void verifier_done() {
    if (verifying.fetch_sub(1, std::memory_order_acq_rel) == 1) events.push(VerificationOver{});
  }
};

// Catches the single outcome a verification job sends.
class SlotSender : public VerifyOutcomeSender {
 public:
  explicit SlotSender(std::shared_ptr<std::atomic<bool>> cancel) : cancel_(std::move(cancel)) {}
  bool is_closed() const override { return cancel_->load(std::memory_order_acquire); }
  void send(VerifyOutcome outcome) override { slot = std::move(outcome); }
  std::optional<VerifyOutcome> slot;

 private:
  std::shared_ptr<std::atomic<bool>> cancel_;
};

// Verifies one file on a blocking thread and queues its outcome. The caller has already counted
// this job in `verifying`, and both permits belong to it from here on.
boost::asio::awaitable<void> verify_one(std::shared_ptr<RunState> st, std::size_t index, runtime::Permit io,
                                        runtime::Permit memory) {
  const auto& w = *st->run.items[index];
  auto sender = std::make_shared<SlotSender>(st->cancel);
  VerifyTask task;
  task.job.path = w.entry.path;
  // safe_join may unlink a symbolic link standing at the target, so this can change the folder
  // before the verification runs.
  if (auto joined = safe_join(st->run.root, w.entry.path)) task.job.full_path = *joined;
  task.job.size = w.entry.size;
  task.job.root_hash = w.entry.root_hash.digest();
  task.job.chunk_size = w.chunk_size;
  task.job.chunk_hashes.reserve(w.entry.chunks.size());
  for (const auto& c : w.entry.chunks) task.job.chunk_hashes.push_back(c.digest());
  if (w.patch) task.job.patch_base_hash = w.patch->from_hash.digest();
  task.index = index;
  task.permissions = w.entry.permissions;
  task.patch = w.patch;
  task.progress = st->run.progress;
  task.pause = st->run.pause;
  task.cancel = st->cancel;
  task.verification_stopped = st->verification_stopped;
  task.outcomes = sender;
  try {
    auto run = st->run.rt->blocking([task = std::move(task)]() mutable { verify_file_blocking(std::move(task)); });
    co_await std::move(run);
  } catch (const std::exception& e) {
    // An exception becomes a Failed outcome, so the file still reaches the scheduler instead of
    // vanishing from the run.
    sender->slot = VerifyOutcome{index, VerifyOutcome::Kind::Failed, {}, {}, e.what()};
  }
  // The verification slot is freed as soon as the blocking work is over, while the memory permit
  // stays with the file until its task is done with it.
  io.release();
  // After a cancel the outcome is dropped and its memory given back, which also lets a producer
  // waiting for budget wake up and see the flag.
  if (sender->slot && !st->cancel->load(std::memory_order_acquire)) {
    st->events.push(PendingFile{std::move(*sender->slot), std::move(memory)});
  } else {
    memory.release();
  }
  // Comes after the push: the other way round, VerificationOver could enter the queue ahead of
  // this file's outcome.
  st->verifier_done();
}

// Walks one list in order, starting a verification for each file and waiting whenever permits run
// out. It does not wait for the verifications themselves.
boost::asio::awaitable<void> produce(std::shared_ptr<RunState> st, std::vector<std::size_t> order) {
  try {
    for (const std::size_t index : order) {
      runtime::Permit memory;
      const auto weight = st->run.items[index]->weight;
      // Memory is taken before the verification slot, so a patched file waiting for budget does
      // not keep a slot from the other producer's files.
      if (st->run.items[index]->patch && weight > 0) {
        auto acquire = st->memory->acquire(weight);
        memory = co_await std::move(acquire);
      }
      auto acquire = st->verify_permits->acquire(1);
      runtime::Permit io = co_await std::move(acquire);
      // Checked after both waits, since a pause may have come during them.
      if (st->run.pause.is_paused() || st->cancel->load(std::memory_order_acquire)) {
        st->verification_stopped->store(true, std::memory_order_release);
        break;
      }
      // Counted before the job is spawned and while the producer's own count still stands, so the
      // total cannot touch zero between two files.
      st->verifying.fetch_add(1, std::memory_order_acq_rel);
      st->run.rt->spawn(verify_one(st, index, std::move(io), std::move(memory)));
    }
  } catch (const std::exception& e) {
    LOG_ERROR("kdist_core::update::install", "update: verification producer failed",
              {{"error", std::string(e.what())}});
    st->producer_failed.store(true);
  }
  // Reached after a normal end, a pause or an exception alike; without it the end of verification
  // would never be announced.
  st->verifier_done();
}

// Runs one file's task and reports the result. Exceptions are turned into an Io error so that a
// FileDone always follows, which the scheduler needs to account for the file.
boost::asio::awaitable<void> run_file(std::shared_ptr<RunState> st, PendingFile pending) {
  const std::size_t index = pending.outcome.index;
  const auto& work = st->run.items[index];
  FileJob job;
  job.work = work;
  job.outcome = std::move(pending.outcome);
  job.install_dir = st->run.root;
  job.progress = st->run.progress;
  job.pause = st->run.pause;
  job.moved = st->run.moved;
  job.cdn = st->run.cdn;
  job.runtime = st->run.rt;
  job.patch_lane = st->patch_lane;
  job.chunk_io_permits = st->chunk_io;
  job.chunk_window = st->chunk_window;
  job.memory_pool = st->memory;
  // The budget taken by the producer passes to the job here, so it stays taken while the patch is
  // applied.
  job.memory_permit = std::move(pending.memory);
  job.replaced = st->run.replaced;
  job.durable = st->run.durable;
  std::expected<void, DistError> result;
  try {
    auto task = update_file_task(std::move(job));
    result = co_await std::move(task);
  } catch (const std::exception& e) {
    result = std::unexpected(DistError::io(std::make_error_code(std::errc::io_error), e.what()));
  }
  st->events.push(FileDone{work->entry.path, std::move(result), index});
}

}  // namespace

boost::asio::awaitable<std::expected<std::vector<QuarantinedFile>, DistError>> run_files(FileRun run,
                                                                                         VerificationOrder order) {
  auto st = std::make_shared<RunState>();
  st->run = std::move(run);
  if (!st->run.progress) st->run.progress = null_progress_sink();
  runtime::Runtime& rt = *st->run.rt;
  const std::size_t par = std::max<std::size_t>(1, st->run.parallelism);
  // Chunks of all files being fetched or waiting for their turn in their
  // file's hash: their buffers are most of what a run holds. The window
  // follows the CDN's request limit (at most 64), so a limit grown over a far
  // link is not held back, and never has fewer than 16: two files' worth,
  // which on a near CDN installs as fast as 24, where 12 is slower. Under a
  // low descriptor limit it, the requests and the jobs that open files are
  // cut to their share of what the process may still open.
  const DescriptorShares fds = share_descriptors(descriptors_to_spare(), par);
  if (fds.window < kWindowWanted) {
    LOG_INFO("kdist_core::update::install", "update: few descriptors to spare, fewer chunks and requests at once",
             {{"requests", fds.requests},
              {"window", fds.window},
              {"verifiers", fds.verifiers},
              {"patchers", fds.patchers},
              {"closing", fds.closing},
              {"held", fds.held}});
  }
  // Kept in a variable because the drain at the end must acquire exactly as many permits as the
  // semaphore was made with.
  const std::size_t verifiers = std::min(par, fds.verifiers);
  st->verify_permits = std::make_shared<runtime::Semaphore>(verifiers);
  st->memory = std::make_shared<runtime::Semaphore>(std::max<std::size_t>(1, st->run.budget_permits));
  // A quarter of the parallelism, at least one, within the descriptor share: 16 gives 4 lanes, or
  // 2 if the share is 2, and 3 gives 1.
  st->patch_lane = std::make_shared<PatchLane>(rt, std::min(std::max<std::size_t>(1, par / 4), fds.patchers));
  st->chunk_io = std::make_shared<runtime::Semaphore>(par);
  const cdn::AdaptiveLimit limit = st->run.cdn ? st->run.cdn->concurrency() : cdn::AdaptiveLimit{};
  limit.cap(fds.requests);
  st->chunk_window = std::make_shared<ChunkWindow>(fds.window_floor, limit, fds.window);
  if (st->run.replaced) st->run.replaced->fit_descriptors(fds.held, fds.closing);

  // Both producers are counted before either starts; otherwise the first could finish a short list
  // and announce the end before the second was counted.
  st->verifying.store(2);
  rt.spawn(produce(st, std::move(order.patched)));
  rt.spawn(produce(st, std::move(order.plain)));

  FileScheduler scheduler(kMaxFileTasks);
  while (!scheduler.finished()) {
    auto next = st->events.pop();
    RunEvent ev = co_await std::move(next);
    FileScheduler::Step step;
    if (auto* p = std::get_if<PendingFile>(&ev)) {
      step = scheduler.outcome(std::move(*p));
    } else if (auto* d = std::get_if<FileDone>(&ev)) {
      step = scheduler.file_done(std::move(d->path), d->result, d->index);
    } else {
      step = scheduler.verification_over();
    }
    if (step.quarantined) st->run.progress->on_file_quarantined(step.quarantined->path, step.quarantined->error);
    // The loop goes on after a pause until the scheduler has finished, so tasks already started
    // still deliver their results.
    if (step.paused) st->cancel->store(true, std::memory_order_release);
    // Awaited before this step's files are started, so the replaced files give way first.
    if (step.give_way && st->run.replaced) {
      auto freeing = rt.blocking([replaced = st->run.replaced] { replaced->give_way(); });
      co_await std::move(freeing);
    }
    for (auto& file : step.start) rt.spawn(run_file(st, std::move(file)));
  }

  // No blocking job of this run may still be running when it returns.
  {
    // Getting all permits at once is possible only when no job holds one, so these two waits last
    // until the running jobs are over.
    auto all_verify = st->verify_permits->acquire(verifiers);
    auto v = co_await std::move(all_verify);
    auto all_io = st->chunk_io->acquire(par);
    auto c = co_await std::move(all_io);
  }
  // A producer failure outranks a pause: files it never reached are unverified, so neither Paused
  // nor a quarantine list would describe the run.
  if (st->producer_failed.load()) {
    co_return std::unexpected(DistError::io(std::make_error_code(std::errc::io_error), "verification producer failed"));
  }
  if (scheduler.paused() || st->verification_stopped->load(std::memory_order_acquire)) {
    co_return std::unexpected(DistError(DistError::Paused{}));
  }
  // Failed files are a normal return here, and an empty list means that none failed; the caller
  // turns a non-empty one into an error.
  co_return scheduler.take_quarantine();
}

}  // namespace kdist_core::update

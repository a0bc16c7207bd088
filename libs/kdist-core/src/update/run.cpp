// Updater::update: the run over all depots of one version.
#include <sys/stat.h>

#include <fmt/format.h>
#include <logging/logging.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "kdist-core/cdn/client.hpp"
#include "kdist-core/update/check.hpp"
#include "kdist-core/update/file_ops.hpp"
#include "kdist-core/update/file_task.hpp"
#include "kdist-core/update/hash_file.hpp"
#include "kdist-core/update/safe_join.hpp"
#include "kdist-core/update/state.hpp"
#include "kdist-core/update/tree_sweep.hpp"
#include "kdist-core/update/updater.hpp"
#include "update/manifest_checks.hpp"
#include "update/stale_files.hpp"
#include "update/work_plan.hpp"

namespace kdist_core::update {
namespace {

constexpr const char* kTarget = "kdist_core::update::install";
constexpr std::size_t kMaxFileTasks = 512;
// Chunks of all files being fetched or waiting for their turn in their
// file's hash. Their buffers are most of what a run holds (the body as it
// arrives, then the plaintext), and the CDN's request limit grows to 64 over
// a long run, so without this bound memory would grow with the tree. 16
// chunks are two files' worth: measured, that installs as fast as 24 with
// less memory, and 12 is slower.
constexpr std::size_t kChunkWindow = 16;

using Result = std::expected<void, DistError>;

DistError io_text(std::string text) {
  return DistError::io(std::make_error_code(std::errc::io_error), std::move(text));
}

struct FileDone {
  std::string path;
  Result result;
};
struct VerificationOver {};
struct Pending {
  VerifyOutcome outcome;
  runtime::Permit memory;
};
using Event = std::variant<Pending, FileDone, VerificationOver>;

// The run's one event queue: outcomes of verification, results of file
// tasks, and the end of verification. Unbounded; memory of what waits in it
// is bounded by the permits its producers hold.
struct Events {
  std::mutex m;
  std::deque<Event> q;
  runtime::Semaphore signal{0};

  void push(Event e) {
    {
      std::lock_guard lock(m);
      q.push_back(std::move(e));
    }
    signal.add_permits(1);
  }
  boost::asio::awaitable<Event> pop() {
    auto acquire = signal.acquire(1);
    auto got = co_await std::move(acquire);
    got.forget();
    std::lock_guard lock(m);
    Event e = std::move(q.front());
    q.pop_front();
    co_return e;
  }
};

// Shared by the run, its producers, verification jobs and file tasks; lives
// until the last of them ends.
struct RunState {
  runtime::Runtime* rt = nullptr;
  std::filesystem::path root;
  std::shared_ptr<ProgressSink> progress;
  PauseFlag pause;
  std::shared_ptr<const cdn::CdnClient> cdn;
  std::vector<std::shared_ptr<const FileWork>> items;
  std::shared_ptr<MovedSources> moved = std::make_shared<MovedSources>();

  std::shared_ptr<runtime::Semaphore> verify_permits;
  std::shared_ptr<runtime::Semaphore> memory;
  std::shared_ptr<runtime::Semaphore> patch_permits;
  std::shared_ptr<runtime::Semaphore> chunk_io;
  std::shared_ptr<runtime::Semaphore> chunk_window;
  std::size_t parallelism = 1;

  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> verification_stopped = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> producer_failed{false};
  // Producers plus verification jobs still running; the last one out says so.
  std::atomic<std::size_t> verifying{0};
  Events events;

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

boost::asio::awaitable<void> verify_one(std::shared_ptr<RunState> st, std::size_t index,
                                        runtime::Permit io, runtime::Permit memory) {
  const auto& w = *st->items[index];
  auto sender = std::make_shared<SlotSender>(st->cancel);
  VerifyTask task;
  task.job.path = w.entry.path;
  if (auto joined = safe_join(st->root, w.entry.path)) task.job.full_path = *joined;
  task.job.size = w.entry.size;
  task.job.root_hash = w.entry.root_hash.digest();
  task.job.chunk_size = w.chunk_size;
  task.job.chunk_hashes.reserve(w.entry.chunks.size());
  for (const auto& c : w.entry.chunks) task.job.chunk_hashes.push_back(c.digest());
  if (w.patch) task.job.patch_base_hash = w.patch->from_hash.digest();
  task.index = index;
  task.permissions = w.entry.permissions;
  task.patch = w.patch;
  task.progress = st->progress;
  task.pause = st->pause;
  task.cancel = st->cancel;
  task.verification_stopped = st->verification_stopped;
  task.outcomes = sender;
  try {
    auto run = st->rt->blocking([task = std::move(task)]() mutable { verify_file_blocking(std::move(task)); });
    co_await std::move(run);
  } catch (const std::exception& e) {
    sender->slot = VerifyOutcome{index, VerifyOutcome::Kind::Failed, {}, {}, e.what()};
  }
  io.release();
  if (sender->slot && !st->cancel->load(std::memory_order_acquire)) {
    st->events.push(Pending{std::move(*sender->slot), std::move(memory)});
  }
  memory.release();
  st->verifier_done();
}

boost::asio::awaitable<void> produce(std::shared_ptr<RunState> st, std::vector<std::size_t> order) {
  try {
    for (const std::size_t index : order) {
      runtime::Permit memory;
      const auto weight = st->items[index]->weight;
      if (st->items[index]->patch && weight > 0) {
        auto acquire = st->memory->acquire(weight);
        memory = co_await std::move(acquire);
      }
      auto acquire = st->verify_permits->acquire(1);
      runtime::Permit io = co_await std::move(acquire);
      if (st->pause.is_paused() || st->cancel->load(std::memory_order_acquire)) {
        st->verification_stopped->store(true, std::memory_order_release);
        break;
      }
      st->verifying.fetch_add(1, std::memory_order_acq_rel);
      st->rt->spawn(verify_one(st, index, std::move(io), std::move(memory)));
    }
  } catch (const std::exception& e) {
    LOG_ERROR(kTarget, "update: verification producer failed", {{"error", std::string(e.what())}});
    st->producer_failed.store(true);
  }
  st->verifier_done();
}

boost::asio::awaitable<void> run_file(std::shared_ptr<RunState> st, Pending pending) {
  const auto& work = st->items[pending.outcome.index];
  FileJob job;
  job.work = work;
  job.outcome = std::move(pending.outcome);
  job.install_dir = st->root;
  job.progress = st->progress;
  job.pause = st->pause;
  job.moved = st->moved;
  job.cdn = st->cdn;
  job.runtime = st->rt;
  job.patch_permits = st->patch_permits;
  job.chunk_io_permits = st->chunk_io;
  job.chunk_window = st->chunk_window;
  job.memory_pool = st->memory;
  job.memory_permit = std::move(pending.memory);
  Result result;
  try {
    auto task = update_file_task(std::move(job));
    result = co_await std::move(task);
  } catch (const std::exception& e) {
    result = Result(std::unexpect, io_text(e.what()));
  }
  st->events.push(FileDone{work->entry.path, std::move(result)});
}

}  // namespace

boost::asio::awaitable<std::expected<void, DistError>> Updater::update(
    std::vector<DepotWork> depots, std::shared_ptr<const cdn::CdnClient> cdn) const {
  auto st = std::make_shared<RunState>();
  st->rt = &cdn->runtime();
  st->root = install_dir_;
  st->progress = progress_ ? progress_ : null_progress_sink();
  st->pause = pause_;
  st->cdn = cdn;
  runtime::Runtime& rt = *st->rt;
  ProgressSink& progress = *st->progress;

  {
    std::error_code ec;
    std::filesystem::create_directories(install_dir_, ec);
    if (ec) co_return Result(std::unexpect, DistError::io(ec));
  }

  // Nothing on disk changes before the manifests pass.
  if (auto checked = check_manifests(install_dir_, depots); !checked) co_return checked;
  const std::size_t budget = budget_permits(memory_budget_);
  WorkPlan plan = plan_work(std::move(depots), platform_, budget);

  const std::size_t par = std::max<unsigned>(1, default_parallelism());
  st->parallelism = par;
  auto listing = list_stale_files(rt, install_dir_, plan.manifest_paths, par);
  const std::vector<StaleFile> stale = co_await std::move(listing);
  // From here on files change: until the outcome is recorded the folder is
  // marked as being updated.
  if (auto marked = mark_update_under_way(install_dir_); !marked) co_return Result(std::unexpect, marked.error());
  auto kept = clean_stale_files(install_dir_, stale, plan.wanted_hashes, progress);
  if (!kept) co_return Result(std::unexpect, std::move(kept.error()));
  st->moved = moved_sources(*kept);

  progress.on_stage(downloading_phase(plan));

  st->verify_permits = std::make_shared<runtime::Semaphore>(par);
  st->memory = std::make_shared<runtime::Semaphore>(budget);
  st->patch_permits = std::make_shared<runtime::Semaphore>(std::max<std::size_t>(1, par / 4));
  st->chunk_io = std::make_shared<runtime::Semaphore>(par);
  st->chunk_window = std::make_shared<runtime::Semaphore>(kChunkWindow);

  VerificationOrder order = verification_order(plan, install_dir_, progress);
  st->items = std::move(plan.items);

  st->verifying.store(2);
  rt.spawn(produce(st, std::move(order.patched)));
  rt.spawn(produce(st, std::move(order.plain)));

  std::vector<QuarantinedFile> quarantine;
  std::deque<Pending> waiting;
  std::size_t running = 0;
  bool verification_over = false;
  bool paused = false;
  auto start = [&](Pending p) {
    ++running;
    rt.spawn(run_file(st, std::move(p)));
  };
  while (!verification_over || running > 0) {
    auto next = st->events.pop();
    Event ev = co_await std::move(next);
    if (auto* p = std::get_if<Pending>(&ev)) {
      if (paused) continue;  // dropped with its permits
      if (running < kMaxFileTasks) {
        start(std::move(*p));
      } else {
        waiting.push_back(std::move(*p));
      }
    } else if (auto* d = std::get_if<FileDone>(&ev)) {
      --running;
      if (!d->result && !paused) {  // after a pause, results no longer count
        if (d->result.error().kind() == DistError::Kind::Paused) {
          // Stop taking work; the running tasks see the flag and end soon.
          paused = true;
          st->cancel->store(true, std::memory_order_release);
          waiting.clear();
        } else {
          const std::string text = d->result.error().message();
          progress.on_file_quarantined(d->path, text);
          const auto* io = d->result.error().get<DistError::Io>();
          quarantine.push_back({d->path, text, io ? io->code : std::error_code{}});
        }
      }
      if (!paused && !waiting.empty() && running < kMaxFileTasks) {
        start(std::move(waiting.front()));
        waiting.pop_front();
      }
    } else {
      verification_over = true;
      while (!paused && !waiting.empty() && running < kMaxFileTasks) {
        start(std::move(waiting.front()));
        waiting.pop_front();
      }
    }
    if (verification_over && running == 0 && !waiting.empty() && !paused) {
      start(std::move(waiting.front()));
      waiting.pop_front();
    }
  }

  // No blocking job of this run may still be running when it returns.
  {
    auto all_verify = st->verify_permits->acquire(par);
    auto v = co_await std::move(all_verify);
    auto all_io = st->chunk_io->acquire(par);
    auto c = co_await std::move(all_io);
  }
  if (st->producer_failed.load()) co_return Result(std::unexpect, io_text("verification producer failed"));
  if (paused || st->verification_stopped->load(std::memory_order_acquire)) {
    co_return Result(std::unexpect, DistError(DistError::Paused{}));
  }

  if (auto swept = remove_unmoved_sources(install_dir_, *kept, *st->moved); !swept) co_return swept;
  progress.on_stage(Phase::finalizing());
  if (!quarantine.empty()) co_return Result(std::unexpect, DistError(DistError::Quarantined{std::move(quarantine)}));
  co_return Result{};
}

boost::asio::awaitable<std::expected<void, DistError>> Updater::update_and_record(
    std::vector<DepotWork> depots, std::shared_ptr<const cdn::CdnClient> cdn, std::string version,
    std::string game_id, std::string branch) const {
  InstallState state;
  state.state_version = 1;
  state.version = std::move(version);
  state.game_id = std::move(game_id);
  state.branch = std::move(branch);
  state.platform = platform_;
  state.config.launch = launch_;
  for (const auto& d : depots) {
    InstalledDepot record{d.depot_id, 0, {}};
    for (const auto& f : d.manifest.files) {
      if (!f.platforms.empty() && std::find(f.platforms.begin(), f.platforms.end(), platform_) == f.platforms.end())
        continue;
      record.install_size_bytes += f.size;
      record.files.insert_or_assign(f.path, f.root_hash);
    }
    state.installed_depots.push_back(std::move(record));
  }
  runtime::Runtime& rt = cdn->runtime();
  auto running = update(std::move(depots), std::move(cdn));
  auto ran = co_await std::move(running);
  if (!ran) co_return ran;

  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  state.last_updated = since_epoch.count() < 0
                           ? 0
                           : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  auto recording = rt.blocking([this, &state]() -> std::expected<void, DistError> {
    sweep_part_files(install_dir_);
    if (auto aside = move_aside_folder_at_state(install_dir_); !aside) return aside;
    if (auto written = write_install_state(*this, state); !written) return written;
    return clear_update_mark(install_dir_);
  });
  co_return co_await std::move(recording);
}

}  // namespace kdist_core::update

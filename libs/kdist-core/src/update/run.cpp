// Updater::update: the run over all depots of one version, phase by phase.
#include <algorithm>
#include <chrono>

#include "kdist-core/cdn/client.hpp"
#include "kdist-core/update/state.hpp"
#include "kdist-core/update/tree_sweep.hpp"
#include "kdist-core/update/updater.hpp"
#include "platform/durable_tree.hpp"
#include "update/manifest_checks.hpp"
#include "update/replaced_files.hpp"
#include "update/run_files.hpp"
#include "update/stale_files.hpp"
#include "update/work_plan.hpp"

namespace kdist_core::update {

boost::asio::awaitable<std::expected<void, DistError>> Updater::update(
    std::vector<DepotWork> depots, std::shared_ptr<const cdn::CdnClient> cdn) const {
  auto replaced = ReplacedFiles::for_folder(install_dir_);
  auto running = update_holding(std::move(depots), std::move(cdn), replaced);
  auto ran = co_await std::move(running);
  replaced->release();
  co_return ran;
}

boost::asio::awaitable<std::expected<void, DistError>> Updater::update_holding(
    std::vector<DepotWork> depots, std::shared_ptr<const cdn::CdnClient> cdn,
    std::shared_ptr<ReplacedFiles> replaced) const {
  const auto progress = progress_ ? progress_ : null_progress_sink();
  runtime::Runtime& rt = cdn->runtime();
  if (auto made = platform::create_durable_directories(install_dir_); !made) {
    co_return std::unexpected(DistError::io(made.error().cause));
  }
  // Nothing on disk changes before the manifests pass.
  if (auto checked = check_manifests(install_dir_, depots); !checked) co_return checked;
  const std::size_t permits = budget_permits(memory_budget_);
  WorkPlan plan = plan_work(std::move(depots), platform_, permits);
  const std::size_t par = std::max<unsigned>(1, default_parallelism());
  auto listing = list_stale_files(rt, install_dir_, plan.manifest_paths, par);
  const std::vector<StaleFile> stale = co_await std::move(listing);

  // From here on files change: until the outcome is recorded the folder is
  // marked as being updated.
  if (auto marked = mark_update_under_way(install_dir_); !marked) co_return marked;
  auto kept = clean_stale_files(install_dir_, stale, plan.wanted_hashes, *progress);
  if (!kept) co_return std::unexpected(std::move(kept.error()));
  // Every file put in place is flushed as it arrives; the names that went
  // and came with their folders at the end.
  auto durable = std::make_shared<platform::DurableTree>(install_dir_);
  for (const auto& s : stale) durable->folder((install_dir_ / s.path).parent_path());

  progress->on_stage(downloading_phase(plan));
  VerificationOrder order = verification_order(plan, install_dir_, *progress);
  auto moved = moved_sources(*kept);
  FileRun run{&rt,     install_dir_,        progress, pause_, std::move(cdn), std::move(plan.items), moved, par,
              permits, std::move(replaced), durable};
  auto running = run_files(std::move(run), std::move(order));
  auto quarantine = co_await std::move(running);
  if (!quarantine) co_return std::unexpected(std::move(quarantine.error()));

  if (auto swept = remove_unmoved_sources(install_dir_, *kept, *moved); !swept) co_return swept;
  progress->on_stage(Phase::finalizing());
  if (!quarantine->empty()) co_return std::unexpected(DistError::Quarantined{std::move(*quarantine)});
  // Nothing names the tree done before it is on disk: not the caller's
  // answer, not `.kxsync`.
  auto flushing = rt.blocking([durable]() -> std::expected<void, DistError> {
    if (auto flushed = durable->finish(); !flushed) return std::unexpected(DistError::io(flushed.error().cause));
    return {};
  });
  co_return co_await std::move(flushing);
}

boost::asio::awaitable<std::expected<void, DistError>> Updater::update_and_record(
    std::vector<DepotWork> depots, std::shared_ptr<const cdn::CdnClient> cdn, std::string version, std::string game_id,
    std::string branch) const {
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
  // The replaced files are freed only once the outcome is on disk: freeing
  // them first would put the state file's write behind theirs.
  auto replaced = ReplacedFiles::for_folder(install_dir_);
  auto running = update_holding(std::move(depots), std::move(cdn), replaced);
  auto ran = co_await std::move(running);
  if (!ran) {
    replaced->release();
    co_return ran;
  }

  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  state.last_updated =
      since_epoch.count() < 0
          ? 0
          : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  auto recording = rt.blocking([this, &state, &replaced]() -> std::expected<void, DistError> {
    sweep_part_files(install_dir_);
    if (auto aside = move_aside_folder_at_state(install_dir_); !aside) return aside;
    auto written = making_room(replaced, [&] { return write_install_state(*this, state); });
    if (!written) return written;
    return clear_update_mark(install_dir_);
  });
  auto recorded = co_await std::move(recording);
  replaced->release();
  co_return recorded;
}

}  // namespace kdist_core::update

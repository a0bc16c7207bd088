/*
 * Moves a project's packages into the package manager's manifest and then applies that manifest,
 * all in one coroutine holding the project lock. The order matters: the folder is checked before
 * anything is changed, and the change step runs last, on what the migration left on disk. An error
 * in one step ends the run with its text, without undoing the steps before it.
 */
#include "kpm/commands/migrate.hpp"

#include <filesystem>
#include <utility>

#include "kpm-core/project.hpp"
#include "kpm/commands/apply.hpp"
#include "kpm/context.hpp"
#include "kpm/parts.hpp"
#include "kpm/touch_project.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/runtime.hpp"

namespace orvane::kpm {

namespace asio = boost::asio;
namespace stdfs = std::filesystem;

asio::awaitable<std::expected<boundary::kpm::MigrationResult, std::string>> migrate_project(LauncherParts launcher,
                                                                                            std::string path) {
  auto locking = launcher.kpm.project_lock->lock();
  auto held = co_await std::move(locking);

  auto checked = kpm_core::project::require_unity_project(stdfs::path(std::move(path)));
  if (!checked) co_return std::unexpected(checked.error().message());
  const stdfs::path project = std::move(*checked);

  // This job and the next borrow the project path from the coroutine's frame, so each is awaited
  // before the function goes on.
  auto migrating = launcher.runtime.blocking([&] { return kpm_core::project::migrate_from_mpm(project); });
  auto migrated = co_await std::move(migrating);
  if (!migrated) co_return std::unexpected(migrated.error().message());
  auto remembering = launcher.runtime.blocking([&] { return touch_project(launcher, project); });
  if (auto remembered = co_await std::move(remembering); !remembered) co_return std::unexpected(remembered.error());

  auto building = context(launcher, Progress::reported, false);
  auto built = co_await std::move(building);
  if (!built) co_return std::unexpected(std::move(built.error()));
  // Loaded only now, because a manifest read before the migration would lack the packages just
  // moved into it.
  auto manifest = kpm_core::project::ProjectManifest::load(project);
  if (!manifest) co_return std::unexpected(manifest.error().message());

  auto applying =
      run_on_own_runtime(built->ctx, project, &apply_plan,
                         PlanInput{plan_request(*built, PlanMode::Keep), std::move(*manifest), std::nullopt});
  auto outcome = flatten(co_await std::move(applying));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  // The moved and kept lists come from the migration, the last member from the change step.
  co_return boundary::kpm::MigrationResult{std::move(migrated->moved), std::move(migrated->kept), std::move(*outcome)};
}

asio::awaitable<Reply> kpm_migrate_project(Call& call, std::string path) {
  auto migrating = migrate_project(launcher_parts(*call.state), std::move(path));
  auto result = co_await std::move(migrating);
  co_return reply_of(result);
}

}  // namespace orvane::kpm

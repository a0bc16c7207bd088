/*
 * Carries out one change to a project's packages while the project lock is held. The path runs
 * through project_change, which checks the folder, saves the approvals sent along, loads the
 * manifest and edits it in memory; apply_change then runs apply_plan on an event loop of its own.
 * An add goes through prepare_add first, which may end early with a question about the repository,
 * and repair wraps the same apply step in moving folders aside and settling them afterwards. The
 * reply function starts the update notice once a change was applied.
 */
#include "kpm/commands/change.hpp"

#include <filesystem>
#include <mutex>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "kpm-core/config.hpp"
#include "kpm-core/manifest.hpp"
#include "kpm-core/project.hpp"
#include "kpm-core/repo_client.hpp"
#include "kpm-core/semver.hpp"
#include "kpm/commands/apply.hpp"
#include "kpm/commands/repair.hpp"
#include "kpm/context.hpp"
#include "kpm/parts.hpp"
#include "kpm/prefs.hpp"
#include "kpm/updates.hpp"
#include "records/utf8.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/runtime.hpp"

namespace orvane::kpm {

namespace {

namespace asio = boost::asio;
namespace stdfs = std::filesystem;
using boundary::kpm::ChangeOutcome;
using kpm_core::config::same_url;
using kpm_core::project::ProjectManifest;

using Change = std::expected<ChangeOutcome, std::string>;

// Null and blank texts count as absent; others stay as sent.
std::optional<std::string> given(const std::optional<std::string>& text) {
  if (!text || records::trim_white_space(*text).empty()) return std::nullopt;
  return text;
}

// File work of the repair on the shared pool, when there is one.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> on_pool(kpm_core::Context ctx, F fn) {
  // Without a runtime the work runs at once on the calling thread.
  if (ctx.runtime == nullptr) co_return fn();
  auto pooled = ctx.runtime->blocking(std::move(fn));
  co_return co_await std::move(pooled);
}

// "no repository offers <name>", followed by the repositories that could not
// be asked: the package may well be in one of them.
std::string not_offered(std::string_view name, const std::vector<std::string>& unreachable) {
  std::string text = fmt::format("no repository offers {}", name);
  for (const auto& warning : unreachable) text += "; " + warning;
  return text;
}

// The add request's desired state, or the answer that ends the command early.
asio::awaitable<std::expected<std::variant<PlanInput, ChangeOutcome>, std::string>> prepare_add(
    CommandContext cc, ProjectManifest manifest, boundary::kpm::Add add) {
  if (!kpm_core::manifest::is_safe_name(add.name)) {
    co_return std::unexpected(fmt::format("`{}` is not a package name", add.name));
  }
  const bool allow_prerelease = cc.prefs.prerelease || add.prerelease;
  auto loading = kpm_core::repo::load_listings(cc.ctx, {});
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return std::unexpected(loaded.error().message());
  const auto& index = loaded->index;

  std::vector<std::string> offering;
  for (const auto& source : index.sources_of(add.name)) offering.push_back(source->url);

  const std::optional<std::string> repository = given(add.repository);
  std::optional<std::string> chosen;
  if (repository) {
    for (const auto& url : offering) {
      if (same_url(url, *repository)) {
        // Takes the index's spelling of the URL rather than the request's, since this text may end
        // up in the lock entry.
        chosen = url;
        break;
      }
    }
    if (!chosen) co_return std::unexpected(fmt::format("{} does not offer {}", *repository, add.name));
  } else if (offering.size() >= 2 && manifest.locked.find(add.name) == nullptr) {
    // Asked only for a package that is not locked yet; with a lock entry the add goes on without a
    // question. Nothing has been written to the project at this point.
    co_return ChangeOutcome(boundary::kpm::ChooseRepository{add.name, std::move(offering)});
  }

  std::string range;
  if (const std::optional<std::string> asked = given(add.range)) {
    if (!kpm_core::semver::parse_range(*asked))
      co_return std::unexpected(fmt::format("`{}` is not a semver range", *asked));
    range = *asked;
  } else {
    // Limited to the chosen repository, so the range is not built from a version that only another
    // one offers.
    auto picked = default_range(index, add.name, allow_prerelease, chosen);
    if (!picked) co_return std::unexpected(not_offered(add.name, loaded->unreachable));
    range = std::move(*picked);
  }
  manifest.dependencies.insert_or_assign(add.name, {std::move(range)});

  PlanInput input{plan_request(cc, PlanMode::Keep), std::move(manifest), std::nullopt};
  if (chosen) {
    RepositoryPin pin{add.name, std::nullopt};
    // Copied before the placeholder overwrites the entry below; apply_plan needs it to undo the
    // pin before installing.
    if (const auto* locked = input.manifest.locked.find(add.name)) pin.previous = *locked;
    // Carries the chosen repository into the resolution, not a real version, which is why the
    // package is also named for upgrade below. The registry's own listing is expressed by leaving
    // the repository unset.
    kpm_core::project::LockedPackage placeholder{"0.0.0", {}, std::nullopt};
    if (!same_url(*chosen, cc.ctx.registry_listing_url())) placeholder.repository = *chosen;
    input.manifest.locked.insert_or_assign(add.name, std::move(placeholder));
    input.options.lock_mode = kpm_core::resolver::LockMode::upgrade_some({add.name});
    input.pin = std::move(pin);
  }
  if (allow_prerelease) input.options.prerelease_names.insert(add.name);
  co_return input;
}

asio::awaitable<Change> apply_change(CommandContext cc, stdfs::path project, PlanInput input) {
  // Two layers of failure come back, the runner's and the step's own; both are texts, so flatten
  // can make them one.
  auto running = run_on_own_runtime(cc.ctx, project, &apply_plan, std::move(input));
  co_return flatten(co_await std::move(running));
}

// Sets the locked packages aside unless something needs approval, applies,
// then drops them after "applied" and otherwise puts them back.
asio::awaitable<Change> repair(CommandContext cc, stdfs::path project, ProjectManifest manifest) {
  PlanInput input{plan_request(cc, PlanMode::Repair), std::move(manifest), std::nullopt};
  // The input is copied because the apply step needs it again. Probing first keeps a repair that
  // must wait for approval from moving any folder.
  auto probing = run_on_own_runtime(cc.ctx, project, &probe_approvals, input);
  auto approved = flatten(co_await std::move(probing));
  if (!approved) co_return std::unexpected(std::move(approved.error()));

  // Stays empty when approval is needed. The apply step still runs then, so that it can name the
  // packages waiting for approval.
  SetAside aside;
  if (*approved) {
    // Has to finish before the apply step, which installs into the project and takes over the
    // manifest read here.
    auto moving = on_pool(cc.ctx, [&] { return repair_dirs(project, input.manifest); });
    auto moved = co_await std::move(moving);
    if (!moved) co_return std::unexpected(std::move(moved.error()));
    aside = std::move(*moved);
  }

  auto applying = apply_change(cc, project, std::move(input));
  Change outcome = co_await std::move(applying);
  if (!aside.empty()) {
    // An error and a needsApproval answer both count as not applied, so the old packages return in
    // either case.
    const bool applied = outcome && std::holds_alternative<boundary::kpm::Applied>(*outcome);
    auto settling = on_pool(cc.ctx, [&] { applied ? drop_set_aside(aside) : restore_set_aside(aside); });
    co_await std::move(settling);
  }
  co_return outcome;
}

}  // namespace

std::expected<void, std::string> record_approvals(ConfigLock config_lock, kpm_core::Context& context,
                                                  std::span<const std::string> keys) {
  // With nothing to record, the config is neither locked nor read, and the context keeps the
  // approvals it has.
  if (keys.empty()) return {};
  std::lock_guard lock(config_lock);
  // Read afresh under the lock instead of taken from the context, so settings saved since the
  // context was built are not overwritten with older values.
  auto config = kpm_core::config::Config::load(context.home);
  if (!config) return std::unexpected(config.error().message());
  for (const auto& key : keys) {
    auto approval = boundary::kpm::parse_approval(key);
    if (!approval) return std::unexpected(std::move(approval.error()));
    if (approval->kind == boundary::kpm::Approval::Kind::Repository) {
      kpm_core::config::Approvals::approve_repository(*config, approval->name);
    } else {
      kpm_core::config::Approvals::approve_publisher(*config, approval->name);
    }
  }
  if (auto saved = config->save(context.home); !saved) return std::unexpected(saved.error().message());
  // Without this the context would keep its old approvals, and the resolution that follows would
  // not see the ones just granted.
  context.config.approvals = config->approvals;
  return {};
}

// Finds the newest version and the newest stable one in a single pass, then picks. With 1.2.0 and
// 2.0.0-beta.1 on offer the result is "^1.2.0", or "2.0.0-beta.1" when pre-releases are allowed;
// 0.3.1 alone gives "0.3.1". When all offers are pre-releases, the newest is taken even if they
// are not allowed.
std::optional<std::string> default_range(const kpm_core::repo::ListingSet::Index& index, std::string_view name,
                                         bool allow_prerelease, std::optional<std::string_view> repository) {
  const kpm_core::semver::Version* newest = nullptr;
  const kpm_core::semver::Version* newest_stable = nullptr;
  for (const auto& offer : index.offers_of(name)) {
    if (kpm_core::repo::is_yanked(*offer.version)) continue;
    if (repository && !same_url(offer.source->url, *repository)) continue;
    const kpm_core::semver::Version& version = offer.version->version;
    if (newest == nullptr || *newest < version) newest = &version;
    if (!version.is_prerelease() && (newest_stable == nullptr || *newest_stable < version)) newest_stable = &version;
  }
  const kpm_core::semver::Version* pick = allow_prerelease || newest_stable == nullptr ? newest : newest_stable;
  if (pick == nullptr) return std::nullopt;
  if (!pick->is_prerelease() && pick->major() != 0) return "^" + pick->text();
  return pick->text();
}

asio::awaitable<Change> project_change(LauncherParts launcher, std::string path, boundary::kpm::ChangeOp op,
                                       std::vector<std::string> approve) {
  // Held until the coroutine ends, so no other holder of this lock can change the project between
  // loading the manifest and installing.
  auto locking = launcher.kpm.project_lock->lock();
  auto held = co_await std::move(locking);

  auto checked = kpm_core::project::require_unity_project(stdfs::path(std::move(path)));
  if (!checked) co_return std::unexpected(checked.error().message());
  const stdfs::path project = std::move(*checked);
  const auto* add = std::get_if<boundary::kpm::Add>(&op);
  // An add may go ahead here if the request sets alongside_mck. Once the project has a KPM
  // manifest, this refusal no longer applies to any change.
  if (!kpm_core::project::has_kpm_manifest(project) && kpm_core::project::has_mpm_manifest(project) &&
      !(add != nullptr && add->alongside_mck)) {
    co_return std::unexpected(std::string(mck_project_text));
  }

  auto building = context(launcher, Progress::reported, false);
  auto built = co_await std::move(building);
  if (!built) co_return std::unexpected(std::move(built.error()));
  CommandContext& cc = *built;
  // Comes before resolving, so the approval gate sees the new grants. They stay saved when a later
  // step fails.
  if (auto recorded = record_approvals(launcher.kpm.config_lock, cc.ctx, approve); !recorded)
    co_return std::unexpected(std::move(recorded.error()));

  auto manifest = ProjectManifest::load(project);
  if (!manifest) co_return std::unexpected(manifest.error().message());

  if (std::holds_alternative<boundary::kpm::Repair>(op)) {
    auto repairing = repair(cc, project, std::move(*manifest));
    co_return co_await std::move(repairing);
  }

  PlanMode mode = PlanMode::Keep;
  if (const auto* remove = std::get_if<boundary::kpm::Remove>(&op)) {
    // Looks at what the project asks for, not at what is locked, so a package that came in only
    // through another one gives the error. The lock entries are not touched here.
    if (!manifest->dependencies.erase(remove->name)) {
      co_return std::unexpected(fmt::format("the project does not ask for {}", remove->name));
    }
  } else if (const auto* upgrade = std::get_if<boundary::kpm::Upgrade>(&op)) {
    if (!upgrade->name) {
      mode = PlanMode::UpgradeAll;
    } else if (manifest->locked.find(*upgrade->name) == nullptr) {
      // Judged by the lock, unlike removal, so a package pulled in by another one can be upgraded
      // by name.
      co_return std::unexpected(fmt::format("{} is not installed in this project", *upgrade->name));
    } else {
      mode = PlanMode::upgrade_one(*upgrade->name);
    }
  } else if (add != nullptr) {
    auto preparing = prepare_add(cc, std::move(*manifest), *add);
    auto prepared = co_await std::move(preparing);
    if (!prepared) co_return std::unexpected(std::move(prepared.error()));
    // The question about the repository: the edited manifest is dropped and the project stays as
    // it was.
    if (auto* early = std::get_if<ChangeOutcome>(&*prepared)) co_return std::move(*early);
    auto applying = apply_change(cc, project, std::move(std::get<PlanInput>(*prepared)));
    co_return co_await std::move(applying);
  }

  auto applying = apply_change(cc, project, PlanInput{plan_request(cc, mode), std::move(*manifest), std::nullopt});
  co_return co_await std::move(applying);
}

asio::awaitable<Reply> kpm_project_change(Call& call, std::string path, boundary::kpm::ChangeOp op,
                                          std::optional<std::vector<std::string>> approve) {
  auto changing = project_change(launcher_parts(*call.state), std::move(path), std::move(op),
                                 approve.value_or(std::vector<std::string>{}));
  auto outcome = co_await std::move(changing);
  // project_change has ended by now, so its hold on the project lock is over when the notice
  // starts.
  if (outcome && std::holds_alternative<boundary::kpm::Applied>(*outcome))
    notify_after_change(launcher_parts(*call.state));
  co_return reply_of(outcome);
}

}  // namespace orvane::kpm

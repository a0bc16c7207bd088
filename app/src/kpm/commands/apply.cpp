/*
 * Carries out the project steps behind the package commands: resolving a plan, asking for
 * approval, installing, and creating from a template. apply_plan() and probe_approvals() start
 * with the same resolution; the probe stops at whether approval is needed, while apply_plan()
 * either returns the items to approve or installs. run_on_pool_loop() lets such a step run on a
 * pool thread with an event loop of its own. Failures come back as text, except in the template
 * step, which keeps the typed error.
 */
#include "kpm/commands/apply.hpp"

#include <exception>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "kpm-core/install_apply.hpp"
#include "kpm-core/install_resolve.hpp"
#include "kpm/commands/browse.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"

namespace orvane::kpm {

namespace {

namespace asio = boost::asio;
using boundary::kpm::Applied;
using boundary::kpm::ChangeOutcome;
using boundary::kpm::NameVersion;
using boundary::kpm::NeedsApproval;
using kpm_core::errors::TrustLevel;

// An exception_ptr can be read only by throwing it again. The second catch covers values not
// derived from std::exception, which carry no text to show.
std::string failure_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "the project step stopped with an unknown failure";
  }
}

// Blocks the calling pool thread until the task ends. The work guard keeps
// the loop alive while the task waits on the shared pool or the network.
std::expected<void, std::string> run_loop(std::move_only_function<asio::awaitable<void>()>& task) {
  asio::io_context loop(1);
  auto guard = asio::make_work_guard(loop);
  std::exception_ptr failed;
  // The handler captures locals by reference, which holds because run() below does not return
  // before the handler has reset the guard. Without that reset the loop would never run out of
  // work and the pool thread would stay blocked.
  runtime::spawn_on(loop.get_executor(), task(), [&](std::exception_ptr e) {
    failed = e;
    guard.reset();
  });
  loop.run();
  if (failed) return std::unexpected(failure_text(failed));
  return {};
}

std::vector<NameVersion> name_versions(const std::vector<kpm_core::install::PackageVersion>& pairs) {
  std::vector<NameVersion> out;
  out.reserve(pairs.size());
  for (const auto& [name, version] : pairs) out.push_back({name, version});
  return out;
}

// Puts locked back as it was before the pin: with a previous version of 1.2.0 the entry returns to
// 1.2.0, and with none the entry is removed. Without a pin the manifest is left alone.
void undo_pin(kpm_core::project::ProjectManifest& manifest, const std::optional<RepositoryPin>& pin) {
  if (!pin) return;
  if (pin->previous) {
    manifest.locked.insert_or_assign(pin->name, *pin->previous);
  } else {
    manifest.locked.erase(pin->name);
  }
}

}  // namespace

// Builds the whole pending item and keeps only its key, so the key is formed by the same function
// as the one in the approval dialog.
std::expected<std::string, std::string> approval_key(std::string name, TrustLevel level, std::string_view listing_url,
                                                     std::optional<std::string_view> publisher) {
  auto item = boundary::kpm::pending_approval(std::move(name), origin_of(level), listing_url, publisher);
  if (!item) return std::unexpected(std::move(item.error()));
  return std::move(item->key);
}

std::expected<boundary::kpm::PendingApproval, std::string> pending_approval_of(
    const kpm_core::errors::NotApproved& held) {
  std::optional<std::string_view> publisher;
  if (held.publisher) publisher = *held.publisher;
  auto item = boundary::kpm::pending_approval(held.package, origin_of(held.level), held.repository, publisher);
  // The dialog names the publisher as the resolution does, "handle (id)";
  // the key keeps the bare id the approvals store.
  if (item && item->origin != boundary::kpm::Origin::ThirdParty && !held.source.empty()) item->who = held.source;
  return item;
}

namespace detail {

asio::awaitable<std::expected<void, std::string>> run_on_pool_loop(
    kpm_core::Context context, std::move_only_function<asio::awaitable<void>()> task) {
  // Checked before the pool is used, since the next step dereferences the runtime.
  if (context.runtime == nullptr) co_return std::unexpected(std::string("the project step has no runtime to run on"));
  std::expected<void, std::string> result;
  try {
    // The pool job refers to task inside this coroutine's frame, which stays alive because the
    // coroutine is suspended until the job ends. Exceptions thrown by the pool itself are turned
    // into text below, as run_loop() does for those of the task.
    auto pooled = context.runtime->blocking([&task] { return run_loop(task); });
    result = co_await std::move(pooled);
  } catch (const std::exception& e) {
    result = std::unexpected(std::string(e.what()));
  }
  co_return result;
}

}  // namespace detail

asio::awaitable<std::expected<ChangeOutcome, std::string>> apply_plan(kpm_core::Context context,
                                                                      std::filesystem::path project, PlanInput input) {
  // The manifest is passed without a move because the comparison or the install below still needs
  // it; the options are not used again.
  auto resolving = kpm_core::install::resolve_project(context, project, input.manifest, std::move(input.options));
  auto resolved = co_await std::move(resolving);
  if (!resolved) co_return std::unexpected(resolved.error().message());

  // This branch returns before the install, so a plan that needs approval gives a list of
  // questions and installs nothing.
  if (!resolved->needs_approval.empty()) {
    NeedsApproval needs;
    for (const auto& held : resolved->needs_approval) {
      auto item = pending_approval_of(held);
      if (!item) co_return std::unexpected(std::move(item.error()));
      // Held packages that share an approval key need one answer, so only the first of them is
      // listed.
      bool known = false;
      for (const auto& seen : needs.items) known = known || seen.key == item->key;
      if (!known) needs.items.push_back(std::move(*item));
    }
    // The dialog also shows what approval would lead to: the resolved versions compared with what
    // the project has installed.
    kpm_core::project::ResolvedVersions versions;
    for (const auto& package : resolved->packages) versions.insert_or_assign(package.name, package.version);
    const auto comparison = kpm_core::project::compare_installed(project, input.manifest, versions);
    needs.install = name_versions(comparison.to_install);
    co_return ChangeOutcome(std::move(needs));
  }

  // The pin has to be in the manifest during resolution and out of it before apply() receives the
  // manifest, so this is the only place for the call.
  undo_pin(input.manifest, input.pin);
  // Copied before resolved is moved into apply() on the next step. The install's own warnings are
  // appended later, so those from the resolution come first.
  std::vector<std::string> warnings = resolved->warnings;
  auto installing = kpm_core::install::apply(context, project, std::move(input.manifest), std::move(*resolved));
  auto report = co_await std::move(installing);
  if (!report) co_return std::unexpected(report.error().message());

  Applied applied;
  applied.installed = name_versions(report->installed);
  applied.removed = std::move(report->removed);
  // Only the count of unchanged packages is reported, not their names.
  applied.unchanged = report->unchanged.size();
  applied.upm_set = name_versions(report->upm_set);
  applied.upm_removed = std::move(report->upm_removed);
  for (const auto& path : report->legacy_removed)
    applied.legacy_removed.push_back(kpm_core::errors::display_path(path));
  for (auto& warning : report->warnings) warnings.push_back(std::move(warning));
  applied.warnings = std::move(warnings);
  co_return ChangeOutcome(std::move(applied));
}

// Answers true when nothing waits for approval. The manifest is dropped afterwards, so a pin needs
// no undoing here.
asio::awaitable<std::expected<bool, std::string>> probe_approvals(kpm_core::Context context,
                                                                  std::filesystem::path project, PlanInput input) {
  auto resolving = kpm_core::install::resolve_project(context, project, input.manifest, std::move(input.options));
  auto resolved = co_await std::move(resolving);
  if (!resolved) co_return std::unexpected(resolved.error().message());
  // NOLINTNEXTLINE(bugprone-standalone-empty): the check takes the value co_return hands on for a discarded one.
  co_return resolved->needs_approval.empty();
}

// Hands on the Error itself and not its message, so the caller can still tell kinds of failure
// apart.
asio::awaitable<std::expected<kpm_core::templates::CreatedProject, kpm_core::errors::Error>> create_from_template_step(
    kpm_core::Context context, std::filesystem::path project, CreateStepInput input) {
  auto creating =
      kpm_core::templates::create_project(context, std::move(input.source), project, std::move(input.options));
  co_return co_await std::move(creating);
}

}  // namespace orvane::kpm

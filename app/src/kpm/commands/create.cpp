/*
 * Creates a project from a template and then installs its packages, all under the project lock.
 * new_project_folder settles the target path, choose_version fills in a missing template version,
 * and two steps run on event loops of their own: create_from_template_step makes the project, then
 * apply_plan resolves its manifest. A template held back for approval ends the command with a
 * question before the second step, whereas a package held back in the second step is reported
 * inside the finished result.
 */
#include "kpm/commands/create.hpp"

#include <utility>
#include <variant>

#include "kpm-core/config.hpp"
#include "kpm-core/project.hpp"
#include "kpm-core/repo_client.hpp"
#include "kpm-core/template.hpp"
#include "kpm/commands/apply.hpp"
#include "kpm/commands/change.hpp"
#include "kpm/commands/unity.hpp"
#include "kpm/context.hpp"
#include "kpm/parts.hpp"
#include "kpm/touch_project.hpp"
#include "records/utf8.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/runtime.hpp"

namespace orvane::kpm {

namespace {

namespace asio = boost::asio;
namespace stdfs = std::filesystem;
using boundary::kpm::CreateProjectResult;
using kpm_core::templates::TemplateSource;

using Creation = std::expected<CreateProjectResult, std::string>;

// A template package named without a version gets the newest one offered;
// nothing offered leaves it to the creation.
asio::awaitable<std::expected<TemplateSource, std::string>> choose_version(kpm_core::Context ctx,
                                                                           TemplateSource source) {
  // A source of another kind, or one that already has a version, passes through without loading
  // any listing.
  auto* package = std::get_if<TemplateSource::Package>(&source.value);
  if (package == nullptr || package->version) co_return source;
  auto loading = kpm_core::repo::load_listings(ctx, {});
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return std::unexpected(loaded.error().message());
  if (auto latest = latest_offered_version(*loaded, package->name)) package->version = std::move(latest->first);
  co_return source;
}

}  // namespace

std::expected<stdfs::path, std::string> new_project_folder(std::string_view parent_dir, std::string_view name) {
  const std::string_view trimmed = records::trim_white_space(name);
  // The name has to be a single folder name: " Game " under "/work" gives /work/Game, while "a/b"
  // is refused. A separator would put the project in another folder, and joining with an absolute
  // path would drop the parent altogether.
  if (trimmed.empty() || trimmed == "." || trimmed == ".." ||
      trimmed.find_first_of("/\\:*?\"<>|") != std::string_view::npos) {
    return std::unexpected(std::string(bad_project_name_text));
  }
  return stdfs::path(records::trim_white_space(parent_dir)) / trimmed;
}

asio::awaitable<Creation> create_project(LauncherParts launcher, boundary::kpm::CreateRequest request) {
  // The same lock that package changes take, so none of them runs while a project is being
  // created.
  auto locking = launcher.kpm.project_lock->lock();
  auto held = co_await std::move(locking);

  auto folder = new_project_folder(request.parent_dir, request.name);
  if (!folder) co_return std::unexpected(std::move(folder.error()));

  auto building = context(launcher, Progress::reported, false);
  auto built = co_await std::move(building);
  if (!built) co_return std::unexpected(std::move(built.error()));
  CommandContext& cc = *built;
  if (auto recorded = record_approvals(launcher.kpm.config_lock, cc.ctx, request.approve); !recorded) {
    co_return std::unexpected(std::move(recorded.error()));
  }

  auto choosing = choose_version(cc.ctx, kpm_core::templates::locate_definition(
                                             request.template_id, kpm_core::config::templates_dir(cc.ctx.home)));
  auto chosen = co_await std::move(choosing);
  if (!chosen) co_return std::unexpected(std::move(chosen.error()));
  TemplateSource source = std::move(*chosen);

  kpm_core::templates::CreateOptions options;
  // A blank text counts as none; any other is passed on as sent, without trimming.
  if (request.unity && !records::trim_white_space(*request.unity).empty()) options.unity = request.unity;
  options.approve = false;
  auto creating = run_on_own_runtime(cc.ctx, *folder, &create_from_template_step,
                                     CreateStepInput{std::move(source), std::move(options)});
  auto ran = co_await std::move(creating);
  // The first check is for the runner's failure, the next for the step's own. The two are not
  // flattened because the step's error is typed and has to be examined for NotApproved, which
  // becomes a question to the user instead of an error text.
  if (!ran) co_return std::unexpected(std::move(ran.error()));
  if (!*ran) {
    if (const auto* held_back = ran->error().get_if<kpm_core::errors::NotApproved>()) {
      auto item = pending_approval_of(*held_back);
      if (!item) co_return std::unexpected(std::move(item.error()));
      co_return CreateProjectResult(boundary::kpm::CreateNeedsApproval{{std::move(*item)}});
    }
    co_return std::unexpected(ran->error().message());
  }
  kpm_core::templates::CreatedProject created = std::move(**ran);

  // Done before the resolution, so it has already happened for the new project when resolving
  // fails or has to wait for approval.
  auto remembering = launcher.runtime.blocking([&] { return touch_project(launcher, created.project); });
  if (auto remembered = co_await std::move(remembering); !remembered) co_return std::unexpected(remembered.error());
  // Read from the folder just created, so the resolution starts from what the creation wrote
  // there.
  auto manifest = kpm_core::project::ProjectManifest::load(created.project);
  if (!manifest) co_return std::unexpected(manifest.error().message());

  auto applying = run_on_own_runtime(cc.ctx, created.project, &apply_plan,
                                     PlanInput{plan_request(cc, PlanMode::Keep), std::move(*manifest), std::nullopt});
  auto outcome = flatten(co_await std::move(applying));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));

  boundary::kpm::Created done;
  done.path = kpm_core::errors::display_path(created.project);
  done.template_id = std::move(created.name);
  done.template_version = std::move(created.version);
  for (const auto& import : created.imports) done.imports.push_back(kpm_core::errors::display_path(import));
  done.warnings = std::move(created.warnings);
  auto reading = launcher.runtime.blocking([&] { return editor_for_project(created.project); });
  done.editor = co_await std::move(reading);
  // This can be needsApproval as well as applied: the project exists either way, and the command
  // still answers with Created.
  done.resolve = std::move(*outcome);
  co_return CreateProjectResult(std::move(done));
}

asio::awaitable<Reply> kpm_create_project(Call& call, boundary::kpm::CreateRequest request) {
  auto creating = create_project(launcher_parts(*call.state), std::move(request));
  auto result = co_await std::move(creating);
  co_return reply_of(result);
}

}  // namespace orvane::kpm

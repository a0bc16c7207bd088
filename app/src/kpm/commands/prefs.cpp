/*
 * Reads and changes the launcher's preferences and the stored approvals in the package manager's
 * config. Both writers work alike under the config lock: load the config anew, change it in
 * memory, save it. The commands that change something answer with a newly loaded view instead of
 * echoing the request, so the window receives what was stored. Failures travel as text up to the
 * reply.
 */
#include "kpm/commands/prefs.hpp"

#include <algorithm>
#include <mutex>

#include "kpm-core/config.hpp"
#include "kpm-core/errors.hpp"
#include "kpm/context.hpp"
#include "kpm/credentials.hpp"
#include "kpm/parts.hpp"
#include "kpm/prefs.hpp"
#include "records/utf8.hpp"

namespace orvane::kpm {

namespace {

using kpm_core::config::Config;

boost::asio::awaitable<std::optional<shell::CommandReply>> answer_view(LauncherParts launcher) {
  auto loading = load_prefs(launcher);
  auto view = co_await std::move(loading);
  co_return reply_of(view);
}

}  // namespace

boost::asio::awaitable<std::expected<boundary::kpm::KpmPrefsView, std::string>> load_prefs(LauncherParts launcher) {
  auto home = kpm_core::config::home_dir();
  if (!home) co_return std::unexpected(home.error().message());
  auto config = Config::load(*home);
  if (!config) co_return std::unexpected(config.error().message());
  const LauncherPrefs prefs = load_prefs_section(*config);
  const std::filesystem::path projects = default_projects_dir(prefs);
  auto choosing = registry_url(launcher, prefs);
  std::string registry = co_await std::move(choosing);

  boundary::kpm::KpmPrefsView view;
  view.projects_dir = kpm_core::errors::display_path(projects);
  view.prerelease = prefs.prerelease;
  view.setup_complete = prefs.setup_complete;
  // The stored development address and the registry that registry_url chose are separate fields,
  // so the window can show the setting beside the one in effect.
  view.dev_registry_url = prefs.dev_registry_url;
  view.registry_url = std::move(registry);
  view.kpm_home = kpm_core::errors::display_path(*home);
  view.approved_publishers = config->approvals.publishers;
  view.approved_repositories = config->approvals.repositories;
  // Tells only whether a key is stored; the key itself stays out of the view.
  view.cli_key_stored = registry_api_key().has_value();
  co_return view;
}

std::expected<void, std::string> set_prefs(ConfigLock config_lock, const boundary::kpm::PrefsUpdate& update) {
  auto home = kpm_core::config::home_dir();
  if (!home) return std::unexpected(home.error().message());
  // Held from before the load until the return. If two updates could both load first, the later
  // save would undo the earlier one.
  std::lock_guard lock(config_lock);
  auto config = Config::load(*home);
  if (!config) return std::unexpected(config.error().message());
  LauncherPrefs prefs = load_prefs_section(*config);
  // A field absent from the update keeps its stored value.
  if (update.projects_dir) {
    const std::string_view dir = records::trim_white_space(*update.projects_dir);
    // A blank folder clears the choice, so default_projects_dir decides again; "  /data/unity " is
    // stored without its outer spaces.
    prefs.projects_dir = dir.empty() ? std::nullopt : std::optional<std::string>(dir);
  }
  if (update.prerelease) prefs.prerelease = *update.prerelease;
  if (update.setup_complete) prefs.setup_complete = *update.setup_complete;
  if (update.dev_registry_url) {
    auto checked = boundary::kpm::check_dev_registry_url(*update.dev_registry_url);
    // A refused address drops the whole update, the fields set above included, because nothing is
    // saved before the end.
    if (!checked) return std::unexpected(std::move(checked.error()));
    prefs.dev_registry_url = std::move(*checked);
  }
  return save_prefs(prefs);
}

std::expected<void, std::string> revoke_approval(ConfigLock config_lock, std::string_view key) {
  auto home = kpm_core::config::home_dir();
  if (!home) return std::unexpected(home.error().message());
  std::lock_guard lock(config_lock);
  auto config = Config::load(*home);
  if (!config) return std::unexpected(config.error().message());
  auto approval = boundary::kpm::parse_approval(key);
  if (!approval) return std::unexpected(std::move(approval.error()));
  if (approval->kind == boundary::kpm::Approval::Kind::Repository) {
    retain_unrevoked(config->approvals.repositories, approval->name);
  } else {
    retain_approvals(config->approvals.publishers, approval->name);
  }
  // Saved even if no entry matched, so revoking an approval that isn't stored succeeds.
  if (auto saved = config->save(*home); !saved) return std::unexpected(saved.error().message());
  return {};
}

void retain_unrevoked(std::vector<std::string>& repositories, std::string_view url) {
  retain_other_repositories(repositories, url);
}

// Publisher ids must match exactly, case included; repeated entries of the same id all go.
void retain_approvals(std::vector<std::string>& publishers, std::string_view publisher_id) {
  std::erase_if(publishers, [&](const std::string& id) { return id == publisher_id; });
}

// Compares through same_url rather than as plain text, so each entry it counts as the same address
// is removed, however it is spelled.
void retain_other_repositories(std::vector<std::string>& repositories, std::string_view url) {
  std::erase_if(repositories, [&](const std::string& known) { return kpm_core::config::same_url(known, url); });
}

boost::asio::awaitable<Reply> kpm_prefs(Call& call) {
  auto answering = answer_view(launcher_parts(*call.state));
  co_return co_await std::move(answering);
}

boost::asio::awaitable<Reply> kpm_set_prefs(Call& call, boundary::kpm::PrefsUpdate update) {
  // A failed update is answered with its error text alone; the view is loaded only after a
  // successful save.
  if (auto set = set_prefs(launcher_parts(*call.state).kpm.config_lock, update); !set) {
    co_return shell::CommandReply::error_text(set.error());
  }
  auto answering = answer_view(launcher_parts(*call.state));
  co_return co_await std::move(answering);
}

boost::asio::awaitable<Reply> kpm_revoke_approval(Call& call, std::string key) {
  if (auto revoked = revoke_approval(launcher_parts(*call.state).kpm.config_lock, std::move(key)); !revoked) {
    co_return shell::CommandReply::error_text(revoked.error());
  }
  auto answering = answer_view(launcher_parts(*call.state));
  co_return co_await std::move(answering);
}

}  // namespace orvane::kpm

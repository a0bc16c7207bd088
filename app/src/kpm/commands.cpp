#include "kpm/commands.hpp"

#include "boundary/api_key_records.hpp"
#include "core/app_state.hpp"
#include "kpm/cli_key.hpp"
#include "kpm/commands/add_repository.hpp"
#include "kpm/commands/browse.hpp"
#include "kpm/commands/change.hpp"
#include "kpm/commands/create.hpp"
#include "kpm/commands/delete.hpp"
#include "kpm/commands/hub_modules.hpp"
#include "kpm/commands/migrate.hpp"
#include "kpm/commands/prefs.hpp"
#include "kpm/commands/projects.hpp"
#include "kpm/commands/publish.hpp"
#include "kpm/commands/refresh.hpp"
#include "kpm/commands/repositories.hpp"
#include "kpm/commands/templates.hpp"
#include "kpm/commands/unity.hpp"
#include "kpm/launcher_parts.hpp"
#include "kpm/links.hpp"
#include "kpm/parts.hpp"

namespace orvane::kpm {

LauncherParts launcher_parts(const AppState& state) {
  return LauncherParts{state.session, state.settings, state.installed, state.config, state.events(),
                       state.runtime,  *state.clock,   state.kpm()};
}

namespace {

std::optional<shell::CommandReply> kpm_take_link(Call& call) {
  auto link = call.state->kpm().pending_link->take();
  if (!link) return json_reply("null");
  return record_reply(*link);
}

std::optional<shell::CommandReply> kpm_cli_key_status(Call&) {
  const std::optional<std::string> key = cli_key_status();
  return record_reply(boundary::CliKeyStatus::from_stored(key));
}

constexpr CommandBody bodies[] = {
    {"check_tool", &check_tool},
    {"kpm_add_repository", nullptr, &kpm_add_repository},
    {"kpm_browse", nullptr, &kpm_browse},
    {"kpm_cli_key_status", &kpm_cli_key_status},
    {"kpm_create_project", nullptr, &kpm_create_project},
    {"kpm_hub_install_link", nullptr, &kpm_hub_install_link},
    {"kpm_install_unity_modules", &kpm_install_unity_modules},
    {"kpm_migrate_project", nullptr, &kpm_migrate_project},
    {"kpm_open_in_unity", &kpm_open_in_unity},
    {"kpm_prefs", nullptr, &kpm_prefs},
    {"kpm_project", nullptr, &kpm_project},
    {"kpm_project_add", &kpm_project_add},
    {"kpm_project_change", nullptr, &kpm_project_change},
    {"kpm_project_delete", nullptr, &kpm_project_delete},
    {"kpm_project_delete_preview", nullptr, &kpm_project_delete_preview},
    {"kpm_project_forget", &kpm_project_forget},
    {"kpm_projects", &kpm_projects},
    {"kpm_publish_package", nullptr, &kpm_publish_package},
    {"kpm_refresh", nullptr, &kpm_refresh},
    {"kpm_remove_repository", &kpm_remove_repository},
    {"kpm_repositories", nullptr, &kpm_repositories},
    {"kpm_required_editor", nullptr, &kpm_required_editor},
    {"kpm_required_modules", nullptr, &kpm_required_modules},
    {"kpm_revoke_approval", nullptr, &kpm_revoke_approval},
    {"kpm_set_prefs", nullptr, &kpm_set_prefs},
    {"kpm_set_repository_approved", &kpm_set_repository_approved},
    {"kpm_take_link", &kpm_take_link},
    {"kpm_template_delete", &kpm_template_delete},
    {"kpm_template_export", &kpm_template_export},
    {"kpm_template_from_project", &kpm_template_from_project},
    {"kpm_template_import", &kpm_template_import},
    {"kpm_template_publish", nullptr, &kpm_template_publish},
    {"kpm_template_save", &kpm_template_save},
    {"kpm_templates", nullptr, &kpm_templates},
    {"kpm_unity", &kpm_unity},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::kpm

/*
 * Builds the table of package manager commands that the dispatcher reads. Each entry ties a
 * handler to its name, section, run mode, injected values, parameters and answer type; three
 * functions each build one group, and commands() joins them once into a list that lives as long as
 * the program. The few handlers defined here answer straight from shared state or the credential
 * store. The others get at the application through launcher_parts(), which gathers the pieces of
 * AppState they work with.
 */
#include "kpm/commands.hpp"

#include <iterator>
#include <vector>

#include "boundary/api_key_records.hpp"
#include "boundary/kpm_registry_records.hpp"
#include "boundary/kpm_request_records.hpp"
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
#include "kpm/job_cancel.hpp"
#include "kpm/launcher_parts.hpp"
#include "kpm/links.hpp"
#include "kpm/parts.hpp"

// A template specialisation has to be declared before the first use that would instantiate it, so
// these stand above the tables, whose param<...> entries name the same types. A new record type
// used as a parameter belongs here too.
template <>
struct orvane::ParamKind<boundary::Tool> {
  static constexpr std::string_view text = "Tool";
};
template <>
struct orvane::ParamKind<boundary::kpm::ChangeOp> {
  static constexpr std::string_view text = "ChangeOp";
};
template <>
struct orvane::ParamKind<boundary::kpm::CreateRequest> {
  static constexpr std::string_view text = "CreateRequest";
};
template <>
struct orvane::ParamKind<boundary::kpm::PrefsUpdate> {
  // The text is written by hand and is independent of the C++ name: PrefsUpdate is presented as
  // KpmPrefsUpdate. Renaming the C++ type therefore leaves the text as it was.
  static constexpr std::string_view text = "KpmPrefsUpdate";
};
template <>
struct orvane::ParamKind<kpm_core::templates::TemplateDefinition> {
  static constexpr std::string_view text = "TemplateDefinition";
};

namespace orvane::kpm {

// Filled by position, so the order here has to follow the order of the members in LauncherParts.
// The clock is dereferenced on the way, which means state.clock must be set before any command
// asks for its parts.
LauncherParts launcher_parts(const AppState& state) {
  return LauncherParts{state.session,  state.settings, state.installed, state.config,
                       state.events(), state.runtime,  *state.clock,    state.part<kpm::KpmParts>()};
}

namespace {

// With no link pending the answer is a literal JSON null, the empty case of the optional<KpmLink>
// that the table declares for this command.
Reply kpm_take_link(Call& call) {
  auto link = call.state->part<kpm::KpmParts>().pending_link->take();
  if (!link) return json_reply("null");
  return record_reply(*link);
}

// Ends every job the page shows (changes, creations, migrations, refreshes)
// where it waits on the network; each fails with its own "cancelled".
Reply kpm_cancel(Call& call) {
  call.state->part<kpm::KpmParts>().jobs->cancel_all();
  // The table declares this command as answering void, and null is the reply that carries no
  // value.
  return json_reply("null");
}

// A keyring that is switched off, a store that cannot be used and a blank key all arrive here as
// none, so from_stored() sees two cases only: a usable key or no key. The Call goes unused, in
// line with the 0 for injections in the table.
Reply kpm_cli_key_status(Call&) {
  const std::optional<std::string> key = cli_key_status();
  return record_reply(boundary::CliKeyStatus::from_stored(key));
}

}  // namespace

namespace {

// Short names that keep the table entries below readable; they add no meaning of their own.
constexpr auto pkg = Section::packages;
constexpr auto task = RunMode::task;
constexpr auto blocking = RunMode::blocking;
// Injection flags are single bits joined with |, so handle_and_state asks for both values and a
// command that needs neither passes 0.
constexpr unsigned state = inject_app_state;
constexpr unsigned handle_and_state = inject_handle | inject_app_state;
using Text = std::string;
using OptText = std::optional<std::string>;

// Repositories, browsing, preferences, publishing, and the app-wide ones.
std::vector<Command> package_commands() {
  // The param list follows the handler's own arguments after Call, in the same order and with the
  // same types: kpm_add_repository(call, url, headers, approve) is listed as Text,
  // vector<TextPair>, bool. Handlers that return a Reply directly, such as kpm_cancel and
  // kpm_take_link, are at_once, while kpm_add_repository returns an awaitable and is a task. The
  // braces build the vector from an initializer list, which copies its elements, so Command has to
  // stay copyable.
  return {
      command<&check_tool>("check_tool", Section::app, RunMode::at_once, 0, param<boundary::Tool>("tool"))
          .answers<boundary::ToolStatus>(),
      command<&kpm_add_repository>("kpm_add_repository", pkg, task, state, param<Text>("url"),
                                   param<std::vector<TextPair>>("headers"), param<bool>("approve"))
          .answers<boundary::kpm::RepositoryView>(),
      command<&kpm_browse>("kpm_browse", pkg, task, state, param<OptText>("repository"), param<OptText>("search"),
                           param<bool>("refresh"))
          .answers<boundary::kpm::BrowseResult>(),
      command<&kpm_cancel>("kpm_cancel", pkg, RunMode::at_once, state).answers<void>(),
      command<&kpm_cli_key_status>("kpm_cli_key_status", Section::app, RunMode::at_once, 0)
          .answers<boundary::CliKeyStatus>(),
      command<&kpm_prefs>("kpm_prefs", pkg, task, state).answers<boundary::kpm::KpmPrefsView>(),
      command<&kpm_publish_package>("kpm_publish_package", pkg, task, state, param<Text>("dir"))
          .answers<boundary::kpm::PublishResult>(),
      command<&kpm_refresh>("kpm_refresh", pkg, task, handle_and_state).answers<std::uint64_t>(),
      command<&kpm_remove_repository>("kpm_remove_repository", pkg, task, state, param<Text>("url")).answers<void>(),
      command<&kpm_repositories>("kpm_repositories", pkg, task, state, param<bool>("refresh"))
          .answers<std::vector<boundary::kpm::RepositoryView>>(),
      command<&kpm_revoke_approval>("kpm_revoke_approval", pkg, task, state, param<Text>("key"))
          .answers<boundary::kpm::KpmPrefsView>(),
      command<&kpm_set_prefs>("kpm_set_prefs", pkg, task, state, param<boundary::kpm::PrefsUpdate>("update"))
          .answers<boundary::kpm::KpmPrefsView>(),
      command<&kpm_set_repository_approved>("kpm_set_repository_approved", pkg, task, state, param<Text>("url"),
                                            param<bool>("approved"))
          .answers<void>(),
      command<&kpm_take_link>("kpm_take_link", Section::app, RunMode::at_once, state)
          .answers<std::optional<links::KpmLink>>(),
  };
}

// Projects and the Unity editors they open in.
std::vector<Command> project_commands() {
  // Three entries run as blocking: kpm_install_unity_modules, kpm_projects and kpm_unity; the
  // others are tasks. The approve parameter of kpm_project_change is an optional around a vector,
  // so a list that was not given and a list that is empty are different values for the handler.
  return {
      command<&kpm_create_project>("kpm_create_project", pkg, task, handle_and_state,
                                   param<boundary::kpm::CreateRequest>("request"))
          .answers<boundary::kpm::CreateProjectResult>(),
      command<&kpm_hub_install_link>("kpm_hub_install_link", pkg, task, state, param<Text>("version"))
          .answers<std::optional<std::string>>(),
      command<&kpm_install_unity_modules>("kpm_install_unity_modules", pkg, blocking, state, param<Text>("version"),
                                          param<std::vector<std::string>>("modules"))
          .answers<boundary::kpm::UnityModulesStatus>(),
      command<&kpm_migrate_project>("kpm_migrate_project", pkg, task, handle_and_state, param<Text>("path"))
          .answers<boundary::kpm::MigrationResult>(),
      command<&kpm_open_in_unity>("kpm_open_in_unity", pkg, task, state, param<Text>("path"))
          .answers<boundary::kpm::RequiredEditor>(),
      command<&kpm_project>("kpm_project", pkg, task, state, param<Text>("path"))
          .answers<boundary::kpm::ProjectDetail>(),
      command<&kpm_project_add>("kpm_project_add", pkg, task, state, param<Text>("path"))
          .answers<boundary::kpm::ProjectSummary>(),
      command<&kpm_project_change>("kpm_project_change", pkg, task, handle_and_state, param<Text>("path"),
                                   param<boundary::kpm::ChangeOp>("op"),
                                   param<std::optional<std::vector<std::string>>>("approve"))
          .answers<boundary::kpm::ChangeOutcome>(),
      command<&kpm_project_delete>("kpm_project_delete", pkg, task, handle_and_state, param<Text>("path"),
                                   param<Text>("confirmName"), param<bool>("permanent"))
          .answers<boundary::kpm::DeleteProjectResult>(),
      command<&kpm_project_delete_preview>("kpm_project_delete_preview", pkg, task, handle_and_state,
                                           param<Text>("path"))
          .answers<boundary::kpm::DeletePreview>(),
      command<&kpm_project_forget>("kpm_project_forget", pkg, task, state, param<Text>("path")).answers<void>(),
      command<&kpm_projects>("kpm_projects", pkg, blocking, 0).answers<boundary::kpm::ProjectsView>(),
      command<&kpm_unity>("kpm_unity", pkg, blocking, 0).answers<boundary::kpm::UnityInstallsView>(),
  };
}

// Entries here differ in what they are given: deleting, exporting, importing, saving and making a
// template from a project pass 0 for injections, while the two required_ lookups, publishing and
// the listing take the application state. A handler that starts to use the state needs its flag
// changed in this table as well.
std::vector<Command> template_commands() {
  return {
      command<&kpm_required_editor>("kpm_required_editor", pkg, task, state, param<Text>("template"))
          .answers<std::optional<std::string>>(),
      command<&kpm_required_modules>("kpm_required_modules", pkg, task, state, param<Text>("template"))
          .answers<std::vector<std::string>>(),
      command<&kpm_template_delete>("kpm_template_delete", pkg, task, 0, param<Text>("id")).answers<void>(),
      command<&kpm_template_export>("kpm_template_export", pkg, task, 0, param<Text>("id"), param<Text>("outDir"))
          .answers<std::string>(),
      command<&kpm_template_from_project>("kpm_template_from_project", pkg, task, 0, param<Text>("path"),
                                          param<Text>("id"), param<OptText>("displayName"),
                                          param<OptText>("description"), param<OptText>("base"))
          .answers<boundary::kpm::TemplateEntry>(),
      command<&kpm_template_import>("kpm_template_import", pkg, task, 0, param<Text>("file"))
          .answers<kpm_core::templates::TemplateDefinition>(),
      command<&kpm_template_publish>("kpm_template_publish", pkg, task, state, param<Text>("id"),
                                     param<Text>("version"), param<Text>("license"))
          .answers<boundary::kpm::PublishResult>(),
      command<&kpm_template_save>("kpm_template_save", pkg, task, 0,
                                  param<kpm_core::templates::TemplateDefinition>("definition"),
                                  param<OptText>("originalId"))
          .answers<boundary::kpm::TemplateEntry>(),
      command<&kpm_templates>("kpm_templates", pkg, task, state, param<bool>("refresh"))
          .answers<boundary::kpm::TemplatesView>(),
  };
}

}  // namespace

// The list is built on the first call, and C++ makes that initialisation happen once even when
// threads race for it. The span points into this static vector, which is const and never grows, so
// callers may keep the span.
std::span<const Command> commands() {
  static const std::vector<Command> list = [] {
    std::vector<Command> all = package_commands();
    // The elements of a braced list are const, so group is a copy by value of each vector, and the
    // move iterators then empty that copy. With a const reference here the same iterators would
    // quietly copy every Command again. The resulting order is packages, projects, templates.
    for (auto group : {project_commands(), template_commands()})
      all.insert(all.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
    return all;
  }();
  return list;
}

}  // namespace orvane::kpm

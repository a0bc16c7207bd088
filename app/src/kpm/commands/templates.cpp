/*
 * Lists, saves, captures, deletes, exports and imports the templates kept in the folder
 * templates_dir names. Saves, deletes and imports hold the one store lock while they work; listing
 * and exporting do not take it. A save goes through a check, a timestamp, the claim or move of the
 * folder and the writing of the definition, in that order. Capturing a project only builds a
 * definition and then goes through the same save. The kpm_ functions at the end wrap these results
 * as replies.
 */
#include "kpm/commands/templates.hpp"

#include <chrono>
#include <mutex>
#include <system_error>
#include <unordered_set>

#include "boundary/kpm_registry_records.hpp"
#include "kpm-core/config.hpp"
#include "kpm-core/fs.hpp"
#include "kpm-core/manifest.hpp"
#include "kpm-core/project.hpp"
#include "kpm-core/repo_client.hpp"
#include "kpm-core/template_store.hpp"
#include "kpm/commands/browse.hpp"
#include "kpm/listings.hpp"
#include "records/instant.hpp"
#include "records/utf8.hpp"
#include "runtime/clock.hpp"

namespace orvane::kpm {

namespace {

namespace stdfs = std::filesystem;
using kpm_core::templates::TemplateDefinition;

std::expected<stdfs::path, std::string> templates_folder() {
  auto home = kpm_core::config::home_dir();
  if (!home) return std::unexpected(home.error().message());
  return kpm_core::config::templates_dir(*home);
}

// Something, folder or file or link, is at the path.
bool occupied(const stdfs::path& path) {
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // occupying the name.
  std::error_code ec;
  return stdfs::exists(stdfs::symlink_status(path, ec));
}

// True for empty text too. template_from_project uses it to treat an optional field of nothing but
// white space as not given.
bool blank(std::string_view text) { return records::trim_white_space(text).empty(); }

std::string not_a_template_id(std::string_view id) { return "`" + std::string(id) + "` is not a template id"; }

// The words of the save's own check, for a name taken by another program
// since it ran.
std::string already_exists_text(std::string_view id) { return "a template " + std::string(id) + " already exists"; }

// The launcher's changes to the store, one at a time: a save's check and
// its write are one step for every other save, delete and import.
std::mutex& store_lock() {
  // Created on first use and shared by the whole process. It is not recursive: a function that
  // holds it must not call save_template, delete_template or import_result, or it would block on
  // itself.
  static std::mutex lock;
  return lock;
}

// A call without launcher state gets the system clock, so saving a template works without that
// state.
const runtime::Clock& clock_of(const Call& call) {
  if (call.state) return launcher_parts(*call.state).clock;
  return runtime::SystemClock::instance();
}

}  // namespace

boundary::kpm::TemplateEntry template_entry(
    const stdfs::path& folder, const std::expected<TemplateDefinition, kpm_core::errors::Error>& definition) {
  boundary::kpm::TemplateEntry entry;
  entry.path = kpm_core::errors::display_path(folder);
  // Either the definition or the error is filled in, so an unreadable template still appears in
  // the list, with its folder shown.
  if (definition) {
    entry.id = definition->id;
    entry.definition = *definition;
  } else {
    entry.id = kpm_core::errors::display_path(folder.filename());
    entry.error = definition.error().message();
  }
  return entry;
}

boost::asio::awaitable<std::expected<boundary::kpm::TemplatesView, std::string>> templates_view(LauncherParts launcher,
                                                                                                bool refresh) {
  auto building = listings(launcher, refresh);
  auto built = co_await std::move(building);
  if (!built) co_return std::unexpected(std::move(built.error()));
  // Refers into built, which lives in the coroutine's frame and so stays valid across the awaits
  // below.
  const kpm_core::Context& ctx = built->ctx;

  boundary::kpm::TemplatesView view;
  for (const auto& local : kpm_core::templates::list_local(kpm_core::config::templates_dir(ctx.home))) {
    view.definitions.push_back(template_entry(local.folder, local.definition));
  }

  auto loading = kpm_core::repo::load_listings(ctx, {});
  auto set = co_await std::move(loading);
  // A failed load ends the whole view with an error; the local templates gathered above are not
  // returned on their own.
  if (!set) co_return std::unexpected(set.error().message());
  const BrowseSource source{set->index, set->listings, ctx.config.approvals, ctx.trusted_keys};
  for (auto& package : browse_all(source)) {
    if (package.is_template) view.packages.push_back(std::move(package));
  }
  sort_by_display_name(view.packages, true);

  view.warnings = std::move(set->warnings);
  if (ctx.offline) boundary::kpm::drop_offline_notices(view.warnings);
  co_return view;
}

std::expected<boundary::kpm::TemplateEntry, std::string> save_template(TemplateDefinition definition,
                                                                       const std::optional<std::string>& original_id,
                                                                       const runtime::Clock& clock) {
  auto templates = templates_folder();
  if (!templates) return std::unexpected(std::move(templates.error()));
  // Held until the function returns, so the name the check found free cannot be taken by another
  // save or import of this process before the definition is written.
  std::lock_guard held(store_lock());
  // The check gets its view of the store through this callback, which tests the name on disk.
  // Nothing on disk has been changed when it refuses.
  auto checked = boundary::kpm::check_template_save(definition, original_id, [&](std::string_view id) {
    return occupied(*templates / stdfs::path(std::string(id)));
  });
  if (!checked) return std::unexpected(std::move(checked.error()));

  // Rounded down to whole seconds before formatting: a clock at 12:00:05.9 gives 12:00:05.
  definition.updated_at = records::format_rfc3339(std::chrono::floor<std::chrono::seconds>(clock.system_now()));

  // Another program may have taken the name since the check: it is taken
  // here in one step that never replaces what is there.
  bool claimed = false;
  // Saving under the same id skips this block and just writes the definition into the existing
  // folder. With original id "a" and new id "b", folder "a" is moved to "b"; without an original
  // id, a new folder "b" is claimed.
  if (!original_id || *original_id != definition.id) {
    const stdfs::path from = original_id ? *templates / *original_id : stdfs::path();
    std::error_code ec;
    // Tested without following links, so a link to a folder is not moved. That case, and an
    // original folder that no longer exists, take the branch that claims a new folder.
    if (original_id && stdfs::is_directory(stdfs::symlink_status(from, ec))) {
      // The template's other files move with its definition.
      auto moved = kpm_core::templates::move_folder_to_free_name(from, *templates / definition.id);
      if (!moved) return std::unexpected(moved.error().message());
      // The move has two ways to fail: an error above, or a successful answer of false, which
      // means the target name is already taken. The claim below answers in the same way.
      if (!*moved) return std::unexpected(already_exists_text(definition.id));
    } else {
      auto made = kpm_core::templates::claim_new_folder(*templates, definition.id);
      if (!made) return std::unexpected(made.error().message());
      if (!*made) return std::unexpected(already_exists_text(definition.id));
      claimed = true;
    }
  }
  auto folder = kpm_core::templates::write_definition(*templates, definition);
  if (!folder) {
    // Only a folder this call created is given up again. A moved folder holds the template's other
    // files, so claimed stays false for it.
    if (claimed) kpm_core::templates::release_new_folder(*templates, definition.id);
    return std::unexpected(folder.error().message());
  }
  return template_entry(*folder, definition);
}

std::expected<boundary::kpm::TemplateEntry, std::string> template_from_project(
    const stdfs::path& project, std::string_view id, const std::optional<std::string>& display_name,
    const std::optional<std::string>& description, const std::optional<std::string>& base,
    const runtime::Clock& clock) {
  auto folder = kpm_core::project::require_unity_project(project);
  if (!folder) return std::unexpected(folder.error().message());
  // A missing or blank base falls back to the default template base.
  const std::string chosen_base = base && !blank(*base) ? *base : std::string(default_template_base);
  auto definition = kpm_core::templates::from_project(id, chosen_base, *folder, clock);
  if (!definition) return std::unexpected(definition.error().message());
  // A blank name or description leaves what from_project put in the definition. Text that is not
  // blank is stored as given, without trimming.
  if (display_name && !blank(*display_name)) definition->display_name = *display_name;
  if (description && !blank(*description)) definition->description = *description;
  // No previous id: an existing template of that id is never overwritten.
  return save_template(std::move(*definition), std::nullopt, clock);
}

std::expected<void, std::string> delete_template(std::string_view id) {
  // Checked before the id becomes part of a path, because the folder at that path is later removed
  // with everything in it.
  if (!kpm_core::manifest::is_safe_name(id)) return std::unexpected(not_a_template_id(id));
  auto templates = templates_folder();
  if (!templates) return std::unexpected(std::move(templates.error()));
  const stdfs::path folder = *templates / std::string(id);
  std::lock_guard held(store_lock());
  std::error_code ec;
  // A folder counts as a template only if it holds a definition file; otherwise nothing is
  // removed. An error while looking also reads as no template.
  if (!stdfs::is_regular_file(folder / kpm_core::templates::definition_file, ec)) {
    return std::unexpected("there is no template " + std::string(id));
  }
  // A link in the tree is removed itself, never followed.
  auto removed = kpm_core::fs::remove_dir_all_forced(folder);
  if (!removed) {
    // For an I/O failure the system's own text is reported; other errors give their full message.
    if (const auto* io = removed.error().get_if<kpm_core::errors::Error::Io>()) return std::unexpected(io->io.text());
    return std::unexpected(removed.error().message());
  }
  return {};
}

// The id must be a plain template name, as for deleting, since it is joined to the store's path.
// The answer is the display form of the path that was written.
std::expected<std::string, std::string> export_stored_template(std::string_view id, const stdfs::path& out_dir) {
  if (!kpm_core::manifest::is_safe_name(id)) return std::unexpected(not_a_template_id(id));
  auto templates = templates_folder();
  if (!templates) return std::unexpected(std::move(templates.error()));
  auto written = kpm_core::templates::export_template(*templates / std::string(id), out_dir);
  if (!written) return std::unexpected(written.error().message());
  return kpm_core::errors::display_path(*written);
}

std::expected<std::string, std::string> import_result(const stdfs::path& file) {
  auto templates = templates_folder();
  if (!templates) return std::unexpected(std::move(templates.error()));
  std::lock_guard held(store_lock());
  auto imported = kpm_core::templates::import_template(file, *templates);
  if (!imported) return std::unexpected(imported.error().message());
  auto json = records::to_text(*imported);
  if (!json) return std::unexpected(json.error().message());
  return std::move(*json);
}

boost::asio::awaitable<Reply> kpm_templates(Call& call, bool refresh) {
  auto listing = templates_view(launcher_parts(*call.state), refresh);
  auto view = co_await std::move(listing);
  co_return reply_of(view);
}

Reply kpm_template_save(Call& call, kpm_core::templates::TemplateDefinition definition,
                        std::optional<std::string> original_id) {
  return reply_of(save_template(std::move(definition), original_id, clock_of(call)));
}

Reply kpm_template_from_project(Call& call, std::string path, std::string id, std::optional<std::string> display_name,
                                std::optional<std::string> description, std::optional<std::string> base) {
  return reply_of(
      template_from_project(std::move(path), std::move(id), display_name, description, base, clock_of(call)));
}

Reply kpm_template_delete(Call&, std::string id) {
  auto deleted = delete_template(std::move(id));
  if (!deleted) return shell::CommandReply::error_text(deleted.error());
  return json_reply("null");
}

Reply kpm_template_export(Call&, std::string id, std::string out_dir) {
  return reply_of(export_stored_template(std::move(id), std::move(out_dir)));
}

Reply kpm_template_import(Call&, std::string file) {
  auto imported = import_result(std::move(file));
  if (!imported) return shell::CommandReply::error_text(imported.error());
  // The text is already JSON, so it is passed on as it is. Going through reply_of would treat it
  // as a plain string value.
  return json_reply(std::move(*imported));
}

}  // namespace orvane::kpm

// Templates as files: capturing a project as a definition, exporting a
// stored template, and importing an exported one into the store.

#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "kpm-core/archive.hpp"
#include "kpm-core/fs.hpp"
#include "kpm-core/json.hpp"
#include "kpm-core/manifest.hpp"
#include "kpm-core/project.hpp"
#include "kpm-core/semver.hpp"
#include "kpm-core/template.hpp"
#include "runtime/clock.hpp"
#include "support/temp_name.hpp"
#include "support/text.hpp"
#include <base/ascii.hpp>
#include <records/instant.hpp>
#include <records/utf8.hpp>

namespace kpm_core::templates {

namespace stdfs = std::filesystem;
using errors::Error;
using errors::IoError;

namespace {

// Names the temporary zip and also goes to the filter, so temporary files left in the folder by an
// earlier export are not packed either.
constexpr std::string_view export_prefix = ".kpm-pack-";

std::unexpected<Error> invalid_id(std::string_view id) {
  return std::unexpected(Error::rejected(fmt::format("`{}` is not a valid template id (reverse-DNS)", id)));
}

// A fresh "<templates>/.import-XXXXXX" folder.
std::expected<stdfs::path, Error> make_import_folder(const stdfs::path& templates) {
  std::string pattern = (templates / ".import-XXXXXX").native();
  // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable string and
  // holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(Error::io(IoError::from_errno(errno), templates));
  return stdfs::path(std::move(pattern));
}

// A symlink counts by itself, so even a dangling one at the destination is moved aside. A status
// that can't be read counts as absent.
bool exists_no_follow(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::symlink_status(path, ec).type() != stdfs::file_type::not_found && !ec;
}

std::expected<stdfs::path, Error> export_archive(const TemplateDefinition& definition, const stdfs::path& folder,
                                                 const stdfs::path& output) {
  auto entries = collect_entries(definition, folder);
  if (!entries) return std::unexpected(std::move(entries.error()));
  // Each named file is looked for before the temporary zip is made, so a missing one ends the
  // export with nothing written.
  for (const auto& path : *entries) {
    std::error_code ec;
    if (!stdfs::is_regular_file(path, ec)) {
      return std::unexpected(
          Error::message(fmt::format("{}: {} is missing", definition.id, errors::display_path(path))));
    }
  }
  stdfs::path archive = output / (definition.id + ".zip");
  // Made in the output folder itself, so the rename below stays within one folder and replaces an
  // older zip in a single step.
  auto temp = temp_name::create_file(output, export_prefix, ".zip");
  if (!temp) return std::unexpected(std::move(temp.error()));
  // The output may lie inside the packed folder. The filter then drops an older zip under the
  // final name as well as the temporary one being written.
  const archive::EntryFilter include =
      temp_name::output_filter(temp_name::self_entry_name(folder, output, archive), export_prefix);
  if (auto written = archive::write_zip(folder, temp->path(), include); !written) {
    return std::unexpected(std::move(written.error()));
  }
  if (::rename(temp->path().c_str(), archive.c_str()) != 0) {
    return std::unexpected(Error::io(IoError::from_errno(errno), archive));
  }
  // Until this point each early return lets the guard delete the temporary file; now that name is
  // gone and there is nothing left to remove.
  temp->release();
  return archive;
}

// Unpacks the archive into a fresh import folder, then swaps it in for the
// stored folder of the id, which is only set aside until the swap is done.
std::expected<void, Error> replace_from_archive(const stdfs::path& file, const stdfs::path& templates,
                                                const stdfs::path& destination, const RenameFn& rename) {
  std::error_code ec;
  stdfs::create_directories(templates, ec);
  if (ec) return std::unexpected(Error::io(ec, templates));
  // Staged inside the store, beside the destination, so that the swap is a rename between
  // neighbours and not a copy.
  auto staged = make_import_folder(templates);
  if (!staged) return std::unexpected(std::move(staged.error()));
  // The result is dropped so that a failed cleanup doesn't hide the error being returned.
  auto discard = [](const stdfs::path& folder) { (void)fs::remove_dir_all_forced(folder); };

  // The whole archive is unpacked before the stored template is touched, so a broken one costs no
  // more than the staging folder.
  if (auto extracted = archive::extract(file, *staged); !extracted) {
    discard(*staged);
    return std::unexpected(std::move(extracted.error()));
  }
  std::optional<stdfs::path> aside;
  if (exists_no_follow(destination)) {
    auto spare = make_import_folder(templates);
    if (!spare) {
      discard(*staged);
      return std::unexpected(std::move(spare.error()));
    }
    // Renaming a folder over an empty one replaces it.
    if (auto moved = rename(destination, *spare); !moved) {
      discard(*staged);
      discard(*spare);
      return std::unexpected(std::move(moved.error()));
    }
    // Set only once the move has succeeded; from here a filled `aside` means the old template has
    // to be put back or discarded.
    aside = std::move(*spare);
  }
  if (auto moved = rename(*staged, destination); !moved) {
    // The stored template goes back where it was; it is never removed here.
    if (aside) (void)rename(*aside, destination);
    discard(*staged);
    return std::unexpected(std::move(moved.error()));
  }
  // The old template is deleted last, once the new one is in its place.
  if (aside) discard(*aside);
  return {};
}

}  // namespace

// The plain rename for import_template, which takes the operation as an argument so that a caller
// can supply another.
std::expected<void, Error> default_rename(const stdfs::path& from, const stdfs::path& to) {
  return fs::rename_path(from, to);
}

std::expected<TemplateDefinition, Error> from_project(std::string_view id, std::string_view base,
                                                      const std::optional<stdfs::path>& project,
                                                      const runtime::Clock& clock) {
  TemplateDefinition definition;
  definition.kpm_template = 1;
  definition.id = std::string(id);
  definition.base = std::string(base);
  // Cut to whole seconds first, then widened to the unit the formatter takes, so the stamp carries
  // no fraction.
  const auto now = std::chrono::time_point_cast<std::chrono::seconds>(clock.system_now());
  definition.updated_at = records::format_rfc3339(std::chrono::time_point_cast<records::Instant::duration>(now));
  // The id is tested before the project is read, so a bad id is reported even if the project can't
  // be loaded.
  if (!manifest::is_reverse_dns_name(id)) return invalid_id(id);
  if (!project) return definition;

  auto manifest = project::ProjectManifest::load(*project);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  for (const auto& [name, request] : manifest->dependencies) {
    definition.kpm_dependencies.insert_or_assign(name, request.version);
  }
  definition.repositories = manifest->repositories;

  auto version = project::read_editor_version(*project);
  if (!version) return std::unexpected(std::move(version.error()));
  // A project without an editor version, or with one that doesn't parse, still gives a definition;
  // its `unity` is just left unset.
  if (*version) {
    if (auto unity = semver::UnityVersion::parse((*version)->editor_version)) {
      // The release part is dropped: 6000.5.9f1 becomes "6000.5", which is as much as the check on
      // a chain compares.
      definition.unity = fmt::format("{}.{}", unity->major, unity->minor);
    }
  }
  return definition;
}

// Writes one of two forms: a zip of the whole folder when the definition names Unity packages,
// otherwise a single definition file named after the id.
std::expected<stdfs::path, Error> export_template(const stdfs::path& folder, const stdfs::path& output) {
  auto definition = load_definition(folder);
  if (!definition) return std::unexpected(std::move(definition.error()));
  std::error_code ec;
  // The folder has to exist before export_archive runs, which creates its temporary file there and
  // resolves the path to find its own entry.
  stdfs::create_directories(output, ec);
  if (ec) return std::unexpected(Error::io(ec, output));
  if (!definition->unity_packages.empty()) return export_archive(*definition, folder, output);
  stdfs::path target = output / (definition->id + ".kpmtemplate");
  if (auto written = fs::write_atomic(target, json::to_pretty_json(*definition)); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return target;
}

std::expected<TemplateDefinition, Error> import_template(const stdfs::path& file, const stdfs::path& templates,
                                                         const RenameFn& rename) {
  std::string ext = file.extension().native();
  if (!ext.empty()) ext.erase(0, 1);
  // Every other extension, or none, is read as the text of a definition.
  if (!base::iequals(ext, "zip")) {
    auto text = fs::read_text(file);
    if (!text) return std::unexpected(std::move(text.error()));
    auto definition = read_definition(*text);
    if (!definition) return std::unexpected(std::move(definition.error()));
    // A lone definition can't bring the files it names, so storing it would leave a template with
    // dangling entries.
    if (!definition->unity_packages.empty()) {
      return std::unexpected(
          Error::message(fmt::format("{} references files; import the exported zip instead", definition->id)));
    }
    if (auto written = write_definition(templates, *definition); !written) {
      return std::unexpected(std::move(written.error()));
    }
    return std::move(*definition);
  }

  // The definition is read straight from the zip before unpacking, because its id decides the
  // destination and a refused definition must leave the store untouched.
  auto bytes = archive::read_entry_bytes(file, definition_file);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Two layers: the outer result tells of a zip that can't be read, the inner one of a zip without
  // the entry.
  if (!*bytes) {
    return std::unexpected(
        Error::message(fmt::format("{} has no {} at its root", errors::display_path(file), definition_file)));
  }
  auto definition = read_definition(records::utf8_lossy(**bytes));
  if (!definition) return std::unexpected(std::move(definition.error()));
  // Swaps the whole stored folder, so files of the earlier template don't linger, unlike the
  // single-file import above, which replaces the definition alone.
  if (auto replaced = replace_from_archive(file, templates, templates / definition->id, rename); !replaced) {
    return std::unexpected(std::move(replaced.error()));
  }
  return std::move(*definition);
}

}  // namespace kpm_core::templates

// Packing a local template for publishing: the chain is laid down as a
// project in a private temporary folder, the project gets the template
// package's package.json, and the folder is packed.

#include "kpm-core/template_publish.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kpm-core/context.hpp"
#include "kpm-core/fs.hpp"
#include "kpm-core/json.hpp"
#include "kpm-core/project.hpp"
#include "kpm-core/semver.hpp"
#include "kpm-core/template.hpp"
#include "kpm-core/template_create.hpp"
#include "templates/work_folder.hpp"

namespace kpm_core::templates {

namespace stdfs = std::filesystem;
using errors::Error;

namespace {

// The definition's `unity` as written, else the laid-down project's editor
// major.minor.
std::expected<std::string, Error> unity_to_record(const TemplateDefinition& definition, const stdfs::path& project) {
  // A version given in the definition wins, and the project is then not read at all.
  if (definition.unity) return *definition.unity;
  auto recorded = project::read_editor_version(project);
  if (!recorded) return std::unexpected(std::move(recorded.error()));
  std::optional<semver::UnityVersion> parsed;
  // A read failure has already returned above. What is left are a project with no recorded version
  // and a text that does not parse; both leave `parsed` empty and share the error below.
  if (*recorded) parsed = semver::UnityVersion::parse((*recorded)->editor_version);
  if (!parsed) return std::unexpected(Error::message(fmt::format("{}: no Unity version to record", definition.id)));
  // A parsed major of 2022 and minor of 3 is recorded as "2022.3"; the rest of the editor version
  // is dropped.
  return fmt::format("{}.{}", parsed->major, parsed->minor);
}

// The template package's manifest, its keys in byte order.
std::string package_json(const TemplateDefinition& definition, const PublishDetails& details, std::string unity) {
  records::Object author;
  author.set("name", details.author);
  // A definition without a display name is published under its id, and one without a description
  // gets a sentence made from the id.
  std::vector<records::Member> members = {
      {"name", definition.id},
      {"version", details.version},
      {"displayName", definition.display_name.value_or(definition.id)},
      {"description", definition.description.value_or(fmt::format("Project template {}", definition.id))},
      {"unity", std::move(unity)},
      {"author", std::move(author)},
      {"license", details.license},
      {"type", "template"},
      {"kpmType", "template"},
  };
  // Gives author, description, displayName, kpmType, license, name, type, unity, version. The keys
  // are distinct, so the unstable sort still has just one possible result.
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  records::Object object;
  for (auto& member : members) object.push_back(std::move(member.key), std::move(member.value));
  return json::to_pretty_json(object);
}

// "a/b/" names the folder "a/b", whose templates folder is "a".
stdfs::path without_trailing_separator(stdfs::path folder) {
  while (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  // A bare root comes back unchanged: "/" has no file name either, but its parent is itself, so
  // the loop must also stop when no relative path is left.
  return folder;
}

}  // namespace

boost::asio::awaitable<std::expected<archive::PackedArchive, Error>> pack_for_publish(Context context,
                                                                                      stdfs::path template_folder,
                                                                                      stdfs::path out,
                                                                                      PublishDetails details) {
  auto definition = load_definition(template_folder);
  if (!definition) co_return std::unexpected(std::move(definition.error()));
  CreateOptions options;
  // "a/b/" gives "a". A single relative name such as "b" has an empty parent, and the option then
  // keeps its default.
  if (stdfs::path holder = without_trailing_separator(template_folder).parent_path(); !holder.empty()) {
    options.templates_dir = std::move(holder);
  }
  options.approve = true;

  // Held to the end of the coroutine, because the project that is packed last lies inside this
  // folder.
  auto work = make_work_folder("kpm-publish-");
  if (!work) co_return std::unexpected(std::move(work.error()));
  const stdfs::path project = work->path() / definition->id;

  auto creating =
      create_project(context, TemplateSource{TemplateSource::Template{template_folder}}, project, std::move(options));
  auto created = co_await std::move(creating);
  if (!created) co_return std::unexpected(std::move(created.error()));
  // Checked on the result of laying the project down, which is what reports the queued imports,
  // and before anything is written or packed.
  if (!created->imports.empty()) {
    co_return std::unexpected(Error::message(
        fmt::format("{} queues .unitypackage files, which a package archive may not contain; publish it as a "
                    "definition file instead",
                    definition->id)));
  }

  // Has to follow the creation, since the fallback reads the editor version out of the finished
  // project.
  auto unity = unity_to_record(*definition, created->project);
  if (!unity) co_return std::unexpected(std::move(unity.error()));
  const std::string text = package_json(*definition, details, std::move(*unity));
  // Must be on disk before the packing below, which takes the folder as it stands.
  if (auto written = fs::write_atomic(created->project / "package.json", text); !written) {
    co_return std::unexpected(std::move(written.error()));
  }
  co_return archive::pack(created->project, out);
}

}  // namespace kpm_core::templates

// Creating a project from a template chain: the target check, the chain
// walk, the template package (fetched or given), its checks and unpacking,
// the optional editor version, and the chain's merge into the project.

#include "kpm-core/template_create.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "kpm-core/config.hpp"
#include "kpm-core/context.hpp"
#include "kpm-core/fs.hpp"
#include "kpm-core/project.hpp"
#include "kpm-core/semver.hpp"
#include "templates/template_fetch.hpp"
#include "templates/work_folder.hpp"

namespace kpm_core::templates {

namespace stdfs = std::filesystem;
using errors::Error;

namespace {

std::unexpected<Error> io_error(const std::error_code& ec, const stdfs::path& path) {
  return std::unexpected(Error::io(ec, path));
}

// A missing target or an empty folder.
std::expected<void, Error> check_target(const stdfs::path& target) {
  // The link itself is looked at, so a dangling symlink counts as present. It then fails to open
  // as a folder, as a plain file does, and the caller gets that error.
  std::error_code ec;
  if (stdfs::symlink_status(target, ec).type() == stdfs::file_type::not_found) return {};
  stdfs::directory_iterator it(target, ec);
  if (ec) return io_error(ec, target);
  if (it != stdfs::directory_iterator()) {
    return std::unexpected(Error::message(fmt::format("{} exists and is not empty", errors::display_path(target))));
  }
  return {};
}

// Either field is enough to mark the package as a template.
bool is_template_package(const manifest::PackageManifest& manifest) {
  return manifest.kpm_type == manifest::KpmType::template_ || manifest.type == "template";
}

bool below(const semver::UnityVersion& a, const semver::UnityVersion& b) {
  return a.major != b.major ? a.major < b.major : a.minor < b.minor;
}

// No template may target an older major.minor than what it builds on; release
// parts are not compared.
std::expected<void, Error> check_unity_chain(const std::optional<std::string>& package_unity,
                                             const std::vector<ChainedTemplate>& chain) {
  // The version stated most recently on the way from the package to the starting template. With a
  // package at 2022.3 and a base template at 6000.0, a starting template at 2022.3 is refused,
  // because it is held against 6000.0.
  std::optional<std::string> running = package_unity;
  for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
    const TemplateDefinition& definition = link->definition;
    // A template without a version leaves `running` alone, so the next one is compared with what
    // lies further down.
    if (!definition.unity) continue;
    if (running) {
      const auto mine = semver::UnityVersion::parse(*definition.unity);
      const auto base = semver::UnityVersion::parse(*running);
      if (!mine || !base) {
        return std::unexpected(Error::rejected(fmt::format("{}: `unity` is not a Unity version", definition.id)));
      }
      if (below(*mine, *base)) {
        return std::unexpected(Error::message(fmt::format("template {} targets Unity {}, below its base's {}",
                                                          definition.id, mine->to_string(), base->to_string())));
      }
    }
    running = definition.unity;
  }
  return {};
}

std::expected<void, Error> record_editor_version(const stdfs::path& target, const std::string& unity) {
  const auto parsed = semver::UnityVersion::parse(unity);
  // A version without its release part, such as 6000.5, does not name one editor and is refused
  // before anything is written.
  if (!parsed || !parsed->release) {
    return std::unexpected(
        Error(Error::Accelerator{fmt::format("--unity {} is not a full editor version like 6000.5.9f1", unity)}));
  }
  return fs::write_atomic(target / "ProjectSettings" / "ProjectVersion.txt",
                          project::format_project_version({unity, std::nullopt}));
}

// Copies the file into KpmImport under its own name, replacing an earlier copy.
std::expected<stdfs::path, Error> queue_import(const stdfs::path& target, const stdfs::path& file) {
  const stdfs::path folder = target / "KpmImport";
  std::error_code ec;
  stdfs::create_directories(folder, ec);
  if (ec) return io_error(ec, folder);
  // Only the file name is kept, so files of the same name from two templates share one place, and
  // the one copied later stays.
  stdfs::path copy = folder / file.filename();
  stdfs::copy_file(file, copy, stdfs::copy_options::overwrite_existing, ec);
  if (ec) return io_error(ec, file);
  return copy;
}

// From the template nearest the package to the starting one, so that the
// nearer a template is to the start, the later it writes and the more it wins.
std::expected<void, Error> merge_chain(const std::vector<ChainedTemplate>& chain, const stdfs::path& target,
                                       project::ProjectManifest& manifest, std::vector<stdfs::path>& imports) {
  for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
    const TemplateDefinition& definition = link->definition;
    for (const auto& [name, range] : definition.kpm_dependencies) {
      // Overwrites the range already there, whether it came from the unpacked project or from a
      // template further from the start.
      manifest.dependencies.insert_or_assign(name, project::DependencyRequest{range});
    }
    for (const auto& url : definition.repositories) {
      bool present = false;
      // A repository already known under the same URL keeps its place and spelling; new ones go to
      // the end.
      for (const auto& known : manifest.repositories) present = present || config::same_url(known, url);
      if (!present) manifest.repositories.push_back(url);
    }
    // Entries are resolved against the folder of their own link, not that of the starting
    // template. A failure here leaves files copied so far in place, but the manifest has changed
    // in memory alone, since lay_down saves it after the merge.
    auto files = collect_entries(definition, link->folder);
    if (!files) return std::unexpected(std::move(files.error()));
    for (const auto& file : *files) {
      auto copy = queue_import(target, file);
      if (!copy) return std::unexpected(std::move(copy.error()));
      imports.push_back(std::move(*copy));
    }
  }
  return {};
}

// Everything after the archive is at hand: inspection, checks, unpacking and
// the merge, on the calling thread.
std::expected<CreatedProject, Error> lay_down(const stdfs::path& archive,
                                              const std::optional<archive::Expected>& identity,
                                              const TemplateChain& chain, const stdfs::path& target,
                                              const CreateOptions& options, CreatedProject out) {
  auto inspected = archive::inspect(archive, identity, false);
  if (!inspected) return std::unexpected(std::move(inspected.error()));
  // Warnings are copied out first, because into_result consumes the inspection.
  for (const auto& issue : inspected->warnings) out.warnings.push_back(issue.text());
  auto checked = std::move(*inspected).into_result(errors::display_path(archive));
  if (!checked) return std::unexpected(std::move(checked.error()));
  const manifest::PackageManifest& manifest = *checked->manifest;
  if (!is_template_package(manifest)) {
    return std::unexpected(Error::message(
        fmt::format("{} {} is not a template package (kpmType: template)", manifest.name, manifest.version)));
  }
  // This is the last check before the target is touched; a package or chain refused up to here
  // leaves no project folder behind.
  if (auto unity = check_unity_chain(manifest.unity, chain.links); !unity) return std::unexpected(unity.error());

  std::error_code ec;
  stdfs::create_directories(target, ec);
  if (ec) return io_error(ec, target);
  if (auto extracted = archive::extract(archive, target); !extracted) return std::unexpected(extracted.error());
  // The template package's own manifest is no part of the new project.
  for (const char* name : {"package.json", "package.json.meta"}) {
    if (auto removed = fs::remove_file_forced(target / name); !removed) return std::unexpected(removed.error());
  }
  // Has to follow the unpacking, since the project files it looks for come out of the archive.
  auto project = project::require_unity_project(target);
  if (!project) return std::unexpected(std::move(project.error()));
  // Written after the unpacking so that the requested version replaces a ProjectVersion.txt the
  // package brought along.
  if (options.unity) {
    if (auto recorded = record_editor_version(target, *options.unity); !recorded) {
      return std::unexpected(recorded.error());
    }
  }

  // Loaded from the unpacked target, so the dependencies and repositories the package ships are
  // what the chain is merged over.
  auto project_manifest = project::ProjectManifest::load(target);
  if (!project_manifest) return std::unexpected(std::move(project_manifest.error()));
  if (auto merged = merge_chain(chain.links, target, *project_manifest, out.imports); !merged) {
    return std::unexpected(merged.error());
  }
  if (auto saved = project_manifest->save(target); !saved) return std::unexpected(saved.error());

  out.project = std::move(*project);
  out.name = manifest.name;
  out.version = manifest.version;
  // Ids are listed from the starting template towards the package, the reverse of the merge order.
  for (const auto& link : chain.links) out.templates.push_back(link.definition.id);
  return out;
}

}  // namespace

// Runs the cheap local steps first: the target test and the chain walk can both fail before a
// package is fetched. After that it obtains one archive, fetched or given, and lay_down does the
// rest without suspending.
boost::asio::awaitable<std::expected<CreatedProject, Error>> create_project(Context context, TemplateSource source,
                                                                            stdfs::path target, CreateOptions options) {
  if (auto free = check_target(target); !free) co_return std::unexpected(std::move(free.error()));
  // An explicit templates folder takes the place of the one under the kpm home.
  const stdfs::path templates = options.templates_dir.value_or(config::templates_dir(context.home));
  auto chain = resolve_chain(source, templates);
  if (!chain) co_return std::unexpected(std::move(chain.error()));

  // The fetch works inside this folder, so `work` has to stay alive until lay_down has finished
  // reading the archive.
  auto work = make_work_folder("kpm-create-");
  if (!work) co_return std::unexpected(std::move(work.error()));

  CreatedProject out;
  stdfs::path archive;
  std::optional<archive::Expected> identity;
  // A fetched package brings the identity it is expected to have, which lay_down passes to the
  // inspection, and its warnings become the first ones in the result.
  if (const auto* package = chain->end.get_if<TemplateSource::Package>()) {
    auto fetching = fetch_package(context, *package, work->path(), options.approve);
    auto fetched = co_await std::move(fetching);
    if (!fetched) co_return std::unexpected(std::move(fetched.error()));
    archive = std::move(fetched->archive);
    identity = std::move(fetched->identity);
    out.warnings = std::move(fetched->warnings);
  } else if (const auto* given = chain->end.get_if<TemplateSource::Archive>()) {
    archive = given->path;
  } else {
    // The walk always ends past the local templates.
    co_return std::unexpected(Error::message("the template chain ends at a template folder"));
  }
  co_return lay_down(archive, identity, *chain, target, options, std::move(out));
}

}  // namespace kpm_core::templates

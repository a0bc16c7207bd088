// Template definitions and the local template store: reading and writing
// template.kpmtemplate, listing the store, turning references into sources,
// walking chains of bases and checking the files a definition names.

#include "kpm-core/template.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "kpm-core/fs.hpp"
#include "kpm-core/json.hpp"
#include "kpm-core/manifest.hpp"
#include "support/text.hpp"
#include <base/ascii.hpp>

namespace kpm_core::templates {

namespace stdfs = std::filesystem;
using errors::Error;

namespace {

// Most definitions one chain may hold; resolve_chain fails when it would have to add a ninth.
constexpr std::size_t max_links = 8;

bool is_file(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::is_regular_file(path, ec);
}

bool has_definition(const stdfs::path& folder) { return is_file(folder / definition_file); }

// "name@version" at the first "@".
TemplateSource::Package split_reference(std::string_view reference) {
  // Later "@" signs stay in the version: "a@1@2" gives "a" and "1@2". A trailing "@" gives an
  // empty version, which still counts as a version given.
  const std::size_t at = reference.find('@');
  if (at == std::string_view::npos) return {std::string(reference), std::nullopt};
  return {std::string(reference.substr(0, at)), std::string(reference.substr(at + 1))};
}

std::string extension_of(const stdfs::path& path) {
  std::string ext = path.extension().native();
  if (!ext.empty()) ext.erase(0, 1);
  return ext;
}

// Refuses an entry that could lead out of the template folder: one without pieces, one starting
// with a slash or backslash, and one with a ".." piece or a colon, as in "C:x".
bool is_refused_entry(std::string_view entry, const std::vector<std::string>& pieces) {
  if (pieces.empty()) return true;
  if (entry.front() == '/' || entry.front() == '\\') return true;
  return std::any_of(pieces.begin(), pieces.end(),
                     [](const std::string& piece) { return piece == ".." || piece.find(':') != std::string::npos; });
}

}  // namespace

std::expected<TemplateDefinition, records::Error> TemplateDefinition::parse(std::string_view text) {
  return records::from_text<TemplateDefinition>(text);
}

std::expected<TemplateDefinition, Error> read_definition(std::string_view bytes) {
  // A leading UTF-8 byte order mark is dropped before the JSON reader sees the text.
  if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  auto definition = TemplateDefinition::parse(bytes);
  if (!definition) return std::unexpected(json::parse_error(definition_file, std::move(definition.error())));
  if (definition->kpm_template != 1) {
    return std::unexpected(Error::rejected(fmt::format("{}: kpmTemplate {} is not supported (this kpm reads 1)",
                                                       definition->id, definition->kpm_template)));
  }
  // The id becomes a folder name in the store and a file name on export, so each definition read
  // through here must have a well-formed one.
  if (!manifest::is_reverse_dns_name(definition->id)) {
    return std::unexpected(
        Error::rejected(fmt::format("`{}` is not a valid template id (reverse-DNS)", definition->id)));
  }
  return std::move(*definition);
}

std::expected<TemplateDefinition, Error> load_definition(const stdfs::path& folder) {
  auto text = fs::read_text(folder / definition_file);
  if (!text) return std::unexpected(std::move(text.error()));
  return read_definition(*text);
}

// The folder is named after the id, so writing the same id again replaces its definition file and
// leaves other files in that folder as they are.
std::expected<stdfs::path, Error> write_definition(const stdfs::path& templates, const TemplateDefinition& definition) {
  stdfs::path folder = templates / definition.id;
  if (auto written = fs::write_atomic(folder / definition_file, json::to_pretty_json(definition)); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return folder;
}

// A store that is missing or can't be opened gives an empty list. A template whose definition
// fails to load stays in the list, carrying its error in place of the definition.
std::vector<LocalTemplate> list_local(const stdfs::path& templates) {
  std::vector<LocalTemplate> out;
  std::error_code ec;
  stdfs::directory_iterator it(templates, ec);
  if (ec) return out;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const stdfs::path& folder = it->path();
    if (!has_definition(folder)) continue;
    out.push_back({folder, load_definition(folder)});
  }
  // Component by component, each compared as bytes.
  std::stable_sort(out.begin(), out.end(), [](const LocalTemplate& a, const LocalTemplate& b) {
    return std::lexicographical_compare(
        a.folder.begin(), a.folder.end(), b.folder.begin(), b.folder.end(),
        [](const stdfs::path& x, const stdfs::path& y) { return x.native() < y.native(); });
  });
  return out;
}

// The first match wins: a zip file, a definition file, a folder holding a definition, a template
// in the store, and last a package reference. A local path therefore hides a stored template of
// the same name, which in turn hides a package.
TemplateSource locate_definition(std::string_view reference, const stdfs::path& templates) {
  const stdfs::path given{std::string(reference)};
  if (is_file(given)) {
    const std::string ext = extension_of(given);
    if (base::iequals(ext, "zip")) return {TemplateSource::Zip{given}};
    if (ext == "kpmtemplate") {
      // A bare file name has an empty parent, which stands for the current folder.
      stdfs::path folder = given.parent_path();
      return {TemplateSource::Folder{folder.empty() ? stdfs::path(".") : std::move(folder)}};
    }
  }
  std::error_code ec;
  if (stdfs::is_directory(given, ec) && has_definition(given)) return {TemplateSource::Folder{given}};
  // An empty reference would join to the store folder itself, so it is kept out of this lookup.
  if (!reference.empty() && has_definition(templates / given)) return {TemplateSource::Folder{templates / given}};
  return {split_reference(reference)};
}

// Follows `base` from definition to definition while each one is found in the store. The links run
// from the starting template towards the package, and `end` is the first source that lies outside
// the store.
std::expected<TemplateChain, Error> resolve_chain(const TemplateSource& source, const stdfs::path& templates) {
  TemplateChain chain;
  const auto* start = source.get_if<TemplateSource::Folder>();
  // Anything but a folder has no local definition to follow, so the chain has no links and ends
  // where it starts.
  if (start == nullptr) {
    chain.end = source;
    return chain;
  }
  stdfs::path current = start->path;
  for (;;) {
    auto definition = load_definition(current);
    if (!definition) return std::unexpected(std::move(definition.error()));
    const bool seen = std::any_of(chain.links.begin(), chain.links.end(),
                                  [&](const ChainedTemplate& link) { return link.definition.id == definition->id; });
    // Found by id, so a cycle stops at the first repeat; if a builds on b and b on a, the message
    // reads "a -> b -> a".
    if (seen) {
      std::string walk = "template base cycle: ";
      for (const auto& link : chain.links) walk += link.definition.id + " -> ";
      walk += definition->id;
      return std::unexpected(Error::rejected(std::move(walk)));
    }
    // Tested before the push: eight links pass, and the ninth definition is loaded but refused.
    if (chain.links.size() == max_links) {
      return std::unexpected(Error::rejected(
          fmt::format("template {} has more than {} base links", chain.links.front().definition.id, max_links)));
    }
    TemplateSource::Package base = split_reference(definition->base);
    // The base name is joined to the store path below, so it has to be a plain name before that
    // lookup.
    if (!manifest::is_safe_name(base.name)) {
      return std::unexpected(Error::rejected(
          fmt::format("{}: base `{}` is not a template id or package name", definition->id, definition->base)));
    }
    // The definition is moved away here; `base` holds its own strings and can still be used
    // afterwards.
    chain.links.push_back({current, std::move(*definition)});
    // A base that names a version goes to the package source even when the store holds a template
    // of that name.
    if (!base.version && has_definition(templates / base.name)) {
      current = templates / base.name;
      continue;
    }
    chain.end = {std::move(base)};
    return chain;
  }
}

// Turns the `unityPackages` entries into paths under the folder, and fails on the first refused
// entry. Whether the files exist is not looked at here; export_archive tests that itself.
std::expected<std::vector<stdfs::path>, Error> collect_entries(const TemplateDefinition& definition,
                                                               const stdfs::path& folder) {
  std::vector<stdfs::path> out;
  for (const auto& entry : definition.unity_packages) {
    const std::vector<std::string> pieces = path_components(entry);
    if (is_refused_entry(entry, pieces)) {
      return std::unexpected(Error::rejected(
          fmt::format("{}: unityPackages entry `{}` leaves the template folder", definition.id, entry)));
    }
    stdfs::path path = folder;
    for (const auto& piece : pieces) path /= piece;
    out.push_back(std::move(path));
  }
  return out;
}

}  // namespace kpm_core::templates

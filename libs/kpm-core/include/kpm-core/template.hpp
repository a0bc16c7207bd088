#pragma once

// Template definitions (`template.kpmtemplate`), the local template store,
// template chains, and the exchange of templates as files. The namespace is
// `templates`: `template` is a keyword here.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "kpm-core/errors.hpp"
#include <records/records.hpp>

namespace runtime {
class Clock;
}

namespace kpm_core::templates {

struct TemplateDefinition {
  std::uint32_t kpm_template = 0;
  std::string id;
  std::optional<std::string> display_name;
  std::optional<std::string> description;
  std::string base;
  std::optional<std::string> unity;
  records::OrderedMap<std::string> kpm_dependencies;
  std::vector<std::string> repositories;
  std::vector<std::string> unity_packages;
  std::optional<std::string> updated_at;
  records::OrderedMap<records::Value> other_keys;

  static std::expected<TemplateDefinition, records::Error> parse(std::string_view text);
  friend bool operator==(const TemplateDefinition&, const TemplateDefinition&) = default;
};

// The definition's file inside a template folder.
inline constexpr std::string_view definition_file = "template.kpmtemplate";

// What a template reference names.
struct TemplateSource {
  // An exported template archive (its content is not looked at here).
  struct Zip {
    std::filesystem::path path;
    friend bool operator==(const Zip&, const Zip&) = default;
  };
  // A template folder holding template.kpmtemplate.
  struct Folder {
    std::filesystem::path path;
    friend bool operator==(const Folder&, const Folder&) = default;
  };
  // A template package of a repository; no version means any.
  struct Package {
    std::string name;
    std::optional<std::string> version;
    friend bool operator==(const Package&, const Package&) = default;
  };
  using Archive = Zip;
  using Template = Folder;

  std::variant<Zip, Folder, Package> value;

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  friend bool operator==(const TemplateSource&, const TemplateSource&) = default;
};

// One link of a chain: a template folder and its definition.
struct ChainedTemplate {
  std::filesystem::path folder;
  TemplateDefinition definition;
};

// A resolved template: the links from the one asked for to the last local
// base (at most 8), and where the walk stopped.
struct TemplateChain {
  std::vector<ChainedTemplate> links;
  TemplateSource end;
};

// A folder of the store with its definition, or the error reading it gave.
struct LocalTemplate {
  std::filesystem::path folder;
  std::expected<TemplateDefinition, errors::Error> definition;
};

// A definition file's bytes (a byte-order mark skipped): shape errors are
// `Error::Json` on "template.kpmtemplate"; a version other than 1 and an id
// that is not reverse-DNS are `Error::Rejected`.
std::expected<TemplateDefinition, errors::Error> read_definition(std::string_view bytes);
// "<folder>/template.kpmtemplate"; unreadable or non-UTF-8 text is `Error::Io`.
std::expected<TemplateDefinition, errors::Error> load_definition(const std::filesystem::path& folder);
// Replaces "<templates>/<id>/template.kpmtemplate" atomically (other files of
// the folder stay) and gives the folder.
std::expected<std::filesystem::path, errors::Error> write_definition(const std::filesystem::path& templates,
                                                                     const TemplateDefinition& definition);
// Every folder of the store holding a regular template.kpmtemplate, sorted by
// path (bytes). An unreadable store lists as empty.
std::vector<LocalTemplate> list_local(const std::filesystem::path& templates);
// An archive, a definition file or folder, a stored id, else a package
// reference "name[@version]". Never fails.
TemplateSource locate_definition(std::string_view reference, const std::filesystem::path& templates);
// Walks the bases of a folder source through the store.
std::expected<TemplateChain, errors::Error> resolve_chain(const TemplateSource& source,
                                                          const std::filesystem::path& templates);
// The definition's `unityPackages` entries joined to its folder; an entry
// that could leave the folder is `Error::Rejected`.
std::expected<std::vector<std::filesystem::path>, errors::Error> collect_entries(const TemplateDefinition& definition,
                                                                                 const std::filesystem::path& folder);

// A new definition (`updatedAt` from the clock) capturing the project's
// requested packages, repositories and Unity major.minor. Writes nothing.
std::expected<TemplateDefinition, errors::Error> from_project(std::string_view id, std::string_view base,
                                                              const std::optional<std::filesystem::path>& project,
                                                              const runtime::Clock& clock);

// Writes "<output>/<id>.zip" (every file of the folder) when the definition
// queues Unity packages, else "<output>/<id>.kpmtemplate", and gives its path.
// The archive is written under a temporary name and renamed into place, so a
// failed export leaves an earlier one intact. (`export` is a keyword.)
std::expected<std::filesystem::path, errors::Error> export_template(const std::filesystem::path& folder,
                                                                    const std::filesystem::path& output);

// How import moves folders; tests make it fail.
using RenameFn = std::function<std::expected<void, errors::Error>(const std::filesystem::path& from,
                                                                  const std::filesystem::path& to)>;
std::expected<void, errors::Error> default_rename(const std::filesystem::path& from, const std::filesystem::path& to);

// Imports an exported file into the store: an archive (".zip" in any case)
// replaces the stored folder of its id whole, only once it is fully
// extracted, and never loses the stored one; a definition file replaces only
// the stored definition. Gives the imported definition.
std::expected<TemplateDefinition, errors::Error> import_template(const std::filesystem::path& file,
                                                                 const std::filesystem::path& templates,
                                                                 const RenameFn& rename = default_rename);

}  // namespace kpm_core::templates

template <>
struct records::Codec<kpm_core::templates::TemplateDefinition>
    : records::Record<kpm_core::templates::TemplateDefinition> {
  using T = kpm_core::templates::TemplateDefinition;
  static constexpr std::string_view name = "TemplateDefinition";
  static constexpr auto other_keys = &T::other_keys;
  // Written in this order; optional members only when present, lists and the
  // dependency map only when not empty, other keys last.
  static constexpr auto fields =
      std::tuple(field<&T::kpm_template>("kpmTemplate"), field<&T::id>("id"),
                 field<&T::display_name>("displayName").optional().omit_if_absent(),
                 field<&T::description>("description").optional().omit_if_absent(), field<&T::base>("base"),
                 field<&T::unity>("unity").optional().omit_if_absent(),
                 field<&T::kpm_dependencies>("kpmDependencies").optional().omit_if_empty(),
                 field<&T::repositories>("repositories").optional().omit_if_empty(),
                 field<&T::unity_packages>("unityPackages").optional().omit_if_empty(),
                 field<&T::updated_at>("updatedAt").optional().omit_if_absent());
};

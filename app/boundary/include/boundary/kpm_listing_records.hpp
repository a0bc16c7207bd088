/*
 * Plain data structs for the package browser, the templates page and the preferences, each
 * followed further down by a records::Codec specialisation that ties its members to JSON keys.
 * BrowseResult and TemplatesView both carry PackageListing entries and both send their warnings
 * through WithoutOfflineNotices, so the vector in memory can hold more than the JSON shows.
 * LauncherPrefs and Releases are read as well, so their codecs mark the keys that input may lack.
 * A new member has to be added in two places, the struct and its codec's `fields`, or it stays out
 * of the JSON.
 */
#pragma once
// The package manager's repositories, the packages their listings offer, the
// user's template definitions and the preferences view; and the two shapes the
// commands read: the launcher's section of the configuration file and Unity's
// list of editor releases.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/accelerator_records.hpp"
#include "boundary/kpm_project_records.hpp"
#include "kpm-core/template.hpp"
#include "records/records.hpp"

namespace boundary::kpm {

// Holds a header's name and a flag but has no member for the value, so a view built from it cannot
// give the value away. Keep it that way when adding members.
struct RepositoryHeader {
  std::string name;
  bool stored = false;  // header values never leave the back end
};

// An absent `package_count` and a count of 0 mean different things: the first says that no listing
// could be loaded, the second that a loaded listing offers no packages. Test the optional itself,
// not just its value.
struct RepositoryView {
  std::string url;
  std::optional<std::string> name;
  std::optional<std::string> id;
  bool built_in = false;
  std::vector<RepositoryHeader> headers;
  bool approved = false;
  std::optional<std::uint64_t> package_count;  // null when no listing could be loaded
  bool from_cache = false;
  std::optional<std::string> warning;  // left out when there is none
};

// `origin` starts as ThirdParty, so a listing whose trust level was never set is not presented as
// official or verified. `approved` likewise starts as false.
struct PackageListing {
  std::string name;
  std::string display_name;
  std::optional<std::string> description;
  std::string version;
  std::vector<std::string> versions;
  Origin origin = Origin::ThirdParty;
  std::string repository;
  std::optional<std::string> repository_name;
  std::optional<std::string> publisher;
  std::optional<std::string> unity;
  bool is_template = false;
  std::string kpm_type;
  bool approved = false;
};

// Code that looks at `warnings` directly, for instance to count them, still sees the offline
// notices, because they are dropped only while the codec writes. The cached state reaches the page
// through `from_cache` of each repository.
struct BrowseResult {
  std::vector<PackageListing> packages;
  std::vector<RepositoryView> repositories;
  std::vector<std::string> warnings;  // written without the offline notices
};

// The type does not tie `definition` and `error` together. Whoever fills an entry has to keep them
// consistent, so that a null definition comes with a text that explains it.
struct TemplateEntry {
  std::string id;
  std::string path;
  std::optional<kpm_core::templates::TemplateDefinition> definition;  // null when the file could not be read
  std::optional<std::string> error;
};

struct TemplatesView {
  std::vector<PackageListing> packages;
  std::vector<TemplateEntry> definitions;
  std::vector<std::string> warnings;  // written without the offline notices
};

// `projects_dir` is a plain string here but optional in LauncherPrefs, so the default folder must
// be worked out before this view is filled. `cli_key_stored` tells only whether a key exists; the
// key itself has no member.
struct KpmPrefsView {
  std::string projects_dir;
  bool prerelease = false;
  bool setup_complete = false;
  std::optional<std::string> dev_registry_url;
  std::string registry_url;
  std::string kpm_home;
  std::vector<std::string> approved_publishers;
  std::vector<std::string> approved_repositories;
  bool cli_key_stored = false;
};

// The launcher's section of the package manager's configuration (key "launcher").
struct LauncherPrefs {
  // Leave this empty when the user has chosen nothing, instead of storing the default path. The
  // codec then omits the key, and the default is not fixed in the configuration file.
  std::optional<std::string> projects_dir;  // none: the default projects folder
  bool prerelease = false;
  std::vector<std::string> projects;
  bool setup_complete = false;
  std::optional<std::string> dev_registry_url;
  accelerator::AcceleratorPrefs accelerator;
  friend bool operator==(const LauncherPrefs&, const LauncherPrefs&) = default;
};

// Unity's list of editor releases for one version.
struct Release {
  std::string version;
  std::optional<std::string> short_revision;
  friend bool operator==(const Release&, const Release&) = default;
};
struct Releases {
  std::vector<Release> results;
};

}  // namespace boundary::kpm

namespace records {

template <>
struct Codec<boundary::kpm::RepositoryHeader> : Record<boundary::kpm::RepositoryHeader> {
  using T = boundary::kpm::RepositoryHeader;
  static constexpr std::string_view name = "RepositoryHeader";
  static constexpr auto fields = std::tuple(field<&T::name>("name"), field<&T::stored>("stored"));
};

template <>
struct Codec<boundary::kpm::RepositoryView> : Record<boundary::kpm::RepositoryView> {
  using T = boundary::kpm::RepositoryView;
  static constexpr std::string_view name = "RepositoryView";
  // `warning` is the one field marked omit_if_absent. The other optionals, `name`, `id` and
  // `packageCount`, keep their key and are written as null.
  static constexpr auto fields = std::tuple(
      field<&T::url>("url"), field<&T::name>("name"), field<&T::id>("id"), field<&T::built_in>("builtIn"),
      field<&T::headers>("headers"), field<&T::approved>("approved"), field<&T::package_count>("packageCount"),
      field<&T::from_cache>("fromCache"), field<&T::warning>("warning").optional().omit_if_absent());
};

template <>
struct Codec<boundary::kpm::PackageListing> : Record<boundary::kpm::PackageListing> {
  using T = boundary::kpm::PackageListing;
  static constexpr std::string_view name = "PackageListing";
  static constexpr auto fields =
      std::tuple(field<&T::name>("name"), field<&T::display_name>("displayName"), field<&T::description>("description"),
                 field<&T::version>("version"), field<&T::versions>("versions"), field<&T::origin>("origin"),
                 field<&T::repository>("repository"), field<&T::repository_name>("repositoryName"),
                 field<&T::publisher>("publisher"), field<&T::unity>("unity"), field<&T::is_template>("isTemplate"),
                 field<&T::kpm_type>("kpmType"), field<&T::approved>("approved"));
};

template <>
struct Codec<boundary::kpm::BrowseResult> : Record<boundary::kpm::BrowseResult> {
  using T = boundary::kpm::BrowseResult;
  static constexpr std::string_view name = "BrowseResult";
  // The filter is attached to this field, not to the vector's type, so another record with a
  // `warnings` list has to ask for it again.
  static constexpr auto fields =
      std::tuple(field<&T::packages>("packages"), field<&T::repositories>("repositories"),
                 field<&T::warnings>("warnings").with<boundary::kpm::WithoutOfflineNotices>());
};

template <>
struct Codec<boundary::kpm::TemplateEntry> : Record<boundary::kpm::TemplateEntry> {
  using T = boundary::kpm::TemplateEntry;
  static constexpr std::string_view name = "TemplateEntry";
  static constexpr auto fields = std::tuple(field<&T::id>("id"), field<&T::path>("path"),
                                            field<&T::definition>("definition"), field<&T::error>("error"));
};

template <>
struct Codec<boundary::kpm::TemplatesView> : Record<boundary::kpm::TemplatesView> {
  using T = boundary::kpm::TemplatesView;
  static constexpr std::string_view name = "TemplatesView";
  static constexpr auto fields =
      std::tuple(field<&T::packages>("packages"), field<&T::definitions>("definitions"),
                 field<&T::warnings>("warnings").with<boundary::kpm::WithoutOfflineNotices>());
};

template <>
struct Codec<boundary::kpm::KpmPrefsView> : Record<boundary::kpm::KpmPrefsView> {
  using T = boundary::kpm::KpmPrefsView;
  static constexpr std::string_view name = "KpmPrefsView";
  static constexpr auto fields =
      std::tuple(field<&T::projects_dir>("projectsDir"), field<&T::prerelease>("prerelease"),
                 field<&T::setup_complete>("setupComplete"), field<&T::dev_registry_url>("devRegistryUrl"),
                 field<&T::registry_url>("registryUrl"), field<&T::kpm_home>("kpmHome"),
                 field<&T::approved_publishers>("approvedPublishers"),
                 field<&T::approved_repositories>("approvedRepositories"), field<&T::cli_key_stored>("cliKeyStored"));
};

template <>
struct Codec<boundary::kpm::LauncherPrefs> : Record<boundary::kpm::LauncherPrefs> {
  using T = boundary::kpm::LauncherPrefs;
  static constexpr std::string_view name = "LauncherPrefs";
  // All six keys are optional, so a section that holds just some of them still reads. On writing,
  // only the two optional strings disappear when absent; the flags, the project list and the
  // accelerator section are written even at their defaults.
  static constexpr auto fields =
      std::tuple(field<&T::projects_dir>("projectsDir").optional().omit_if_absent(),
                 field<&T::prerelease>("prerelease").optional(), field<&T::projects>("projects").optional(),
                 field<&T::setup_complete>("setupComplete").optional(),
                 field<&T::dev_registry_url>("devRegistryUrl").optional().omit_if_absent(),
                 field<&T::accelerator>("accelerator").optional());
};

template <>
struct Codec<boundary::kpm::Release> : Record<boundary::kpm::Release> {
  using T = boundary::kpm::Release;
  static constexpr std::string_view name = "Release";
  // A release without `shortRevision` still reads, while one without `version` does not.
  static constexpr auto fields =
      std::tuple(field<&T::version>("version"), field<&T::short_revision>("shortRevision").optional());
};

template <>
struct Codec<boundary::kpm::Releases> : Record<boundary::kpm::Releases> {
  using T = boundary::kpm::Releases;
  static constexpr std::string_view name = "Releases";
  // `results` is required: an object without it is a read error, whereas an empty array is a valid
  // answer with no releases.
  static constexpr auto fields = std::tuple(field<&T::results>("results"));
};

}  // namespace records

/*
 * Result records for the project, change, creation, deletion and editor commands, with a few
 * helpers for their derived parts and the codecs that turn them into JSON. Commands that can end
 * in several ways return a std::variant, and its Tagged codec pairs each alternative with a status
 * word by position. ChangeOutcome is shared: a change ends in one, and MigrationResult and Created
 * embed one as `resolve`, so a finished migration or creation may still report that packages wait
 * for approval. WithoutOfflineNotices is declared here and also serves the browse and templates
 * views.
 */
#pragma once
// The package manager's project views: the project list and detail, the
// outcome of a change (with the approvals it may need), creation, migration,
// deletion, and the Unity editor and Hub facts. Written only, as command results.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/records.hpp"

namespace boundary::kpm {

// Where deleted projects go, as the page names it.
inline constexpr std::string_view trash_name = "Recycle Bin";

// A package's trust level.
enum class Origin { Official, Verified, Community, ThirdParty };

// A project that could not be read can still take its place in the list, with `error` set, so one
// bad folder need not fail the whole view. `package_count` is not optional and stays 0 in an entry
// where it was never filled, so look at `error` before taking 0 to mean a project without
// packages.
struct ProjectSummary {
  std::string path;
  std::string name;
  bool exists = false;
  std::optional<std::string> unity_version;
  bool managed = false;
  bool needs_migration = false;
  std::uint64_t package_count = 0;
  std::optional<std::string> error;  // why the project could not be read
};

struct ProjectsView {
  std::string projects_dir;
  std::vector<ProjectSummary> projects;
};

struct RequiredEditor {
  std::optional<std::string> version;
  std::optional<std::string> revision;
  std::optional<std::string> installed;
  std::optional<std::string> hub_install_url;
};

// "unityhub://<version>/<revision>".
std::string hub_install_url(std::string_view version, std::string_view revision);
// The editor record, with the Hub link whenever the version and its revision are known.
RequiredEditor required_editor(std::optional<std::string> version, std::optional<std::string> revision,
                               std::optional<std::string> installed);

struct ProjectPackage {
  std::string name;
  std::optional<std::string> display_name;
  std::optional<std::string> requested;
  std::optional<std::string> locked;
  std::optional<std::string> installed;
  std::optional<std::string> repository;
};

// Unlike ProjectPackage, this has one definite `version` and a folder, with no requested or locked
// state to compare.
struct LocalPackage {
  std::string name;
  std::string version;
  std::optional<std::string> display_name;
  std::string dir;
};

// An available update; also part of the local endpoint's update report.
struct PackageUpdate {
  std::string name;
  std::optional<std::string> installed;
  std::optional<std::string> wanted;
  std::optional<std::string> latest;
  friend bool operator==(const PackageUpdate&, const PackageUpdate&) = default;
};

// The summary is nested under its own key, not merged into the detail. `problems` and `warnings`
// are separate lists, and only `warnings` is filtered on writing, so a text that must reach the
// page unfiltered belongs in `problems`.
struct ProjectDetail {
  ProjectSummary summary;
  RequiredEditor editor;
  std::vector<ProjectPackage> packages;
  std::vector<LocalPackage> local_packages;
  std::vector<PackageUpdate> updates;
  std::vector<std::string> repositories;
  std::vector<std::string> problems;
  std::vector<std::string> warnings;  // written without the offline notices
};

// Removes every warning holding ": offline, using the listing cached"; the
// repository list reports the cached state instead.
void drop_offline_notices(std::vector<std::string>& warnings);
// Judges a single text and leaves the list alone; WithoutOfflineNotices::write asks it about each
// entry. The match depends on the wording, so if the notice is reworded where it is made, this
// test has to change with it or the notices will show up again.
bool is_offline_notice(std::string_view warning);

// Field codec of the `warnings` lists of the detail, browse and templates
// views: the offline notices are left out whenever the list is written.
struct WithoutOfflineNotices {
  // Reading does not filter: a notice present in the input stays in the vector and is dropped at
  // the next write.
  static bool read(records::Reader& r, std::vector<std::string>& out) { return records::read(r, out); }
  // Skips the notices while the array is being written, so the caller's vector keeps them and no
  // copy is made. Three warnings of which one is a notice come out as a two-element array, and a
  // list of nothing but notices comes out as an empty array, not as null or a missing key.
  static void write(records::Writer& w, const std::vector<std::string>& v) {
    w.begin_array();
    for (const auto& warning : v) {
      if (!is_offline_notice(warning)) w.string(warning);
    }
    w.end_array();
  }
  // Debug text is passed to the ordinary list codec and so includes the notices. It can show more
  // entries than the JSON of the same record.
  static void debug(std::string& out, const std::vector<std::string>& v) {
    records::Codec<std::vector<std::string>>::debug(out, v);
  }
  // Filtering changes how many strings are written, not their type, so the described shape is that
  // of a plain string list.
  static void shape(records::Shapes& s) { records::shape_of<std::vector<std::string>>(s); }
};

// `origin` tells what has to be approved: the repository for ThirdParty, the publisher for the
// other levels. pending_approval() applies that rule and can fail, so use it to create items
// instead of filling them by hand.
struct PendingApproval {
  std::string name;
  Origin origin = Origin::ThirdParty;
  std::string who;
  std::string key;
};

// The approval a package needs: its repository when it is third-party, else its
// publisher. A trusted package whose repository names no publisher cannot be
// approved, and the text says so.
std::expected<PendingApproval, std::string> pending_approval(std::string package, Origin origin,
                                                             std::string_view repository,
                                                             std::optional<std::string_view> publisher);

// [name, version], written as a two-element array.
struct NameVersion {
  std::string name;
  std::string version;
  friend bool operator==(const NameVersion&, const NameVersion&) = default;
};

// The outcomes of a change, tagged by "status".
struct NeedsApproval {
  // The approvals still needed. This outcome has no lists of removed packages and no `unchanged`
  // count; those exist only in Applied.
  std::vector<PendingApproval> items;
  std::vector<NameVersion> install;
};
// There is room for one package name, so a change in which several packages have more than one
// possible repository can ask about only one of them per outcome.
struct ChooseRepository {
  std::string name;
  std::vector<std::string> repositories;
};
// Additions carry a name and a version, removals just a name, and untouched packages are only
// counted. `warnings` has no offline filter here, unlike the list in ProjectDetail, so offline
// notices put into it are written out.
struct Applied {
  std::vector<NameVersion> installed;
  std::vector<std::string> removed;
  std::uint64_t unchanged = 0;
  std::vector<NameVersion> upm_set;
  std::vector<std::string> upm_removed;
  std::vector<std::string> legacy_removed;
  std::vector<std::string> warnings;
};
using ChangeOutcome = std::variant<NeedsApproval, ChooseRepository, Applied>;

// Holding this record does not mean that the packages are installed. `moved` and `kept_in_mpm` are
// reported next to `resolve`, which can itself be NeedsApproval or ChooseRepository.
struct MigrationResult {
  std::vector<std::string> moved;
  std::vector<std::string> kept_in_mpm;
  // Assign this explicitly. A default-constructed variant holds its first alternative, so an
  // untouched member would be reported as "needsApproval" with empty lists.
  ChangeOutcome resolve;
};

// The outcomes of a project creation, tagged by "status".
struct CreateNeedsApproval {
  // Only the approvals are listed; there is no `install` list as in NeedsApproval, which is why
  // creation has a type of its own for this outcome.
  std::vector<PendingApproval> items;
};
// The JSON can carry two statuses, an outer "created" and one inside `resolve`. With "created"
// outside and "needsApproval" inside, the project exists but its packages still wait, so a caller
// has to check both.
struct Created {
  std::string path;
  std::string template_id;
  std::string template_version;
  std::vector<std::string> imports;
  std::vector<std::string> warnings;
  RequiredEditor editor;
  ChangeOutcome resolve;
};
using CreateProjectResult = std::variant<CreateNeedsApproval, Created>;

// `trash_problem` is separate from the counts, so a preview can report the folder's size and a
// problem with the Recycle Bin at the same time.
struct DeletePreview {
  std::string path;
  std::string name;
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::uint64_t unreadable = 0;
  // The conversion is spelled out because a std::string_view does not turn into a std::string
  // implicitly. The default means that code filling the record need not set the name.
  std::string trash = std::string(trash_name);
  std::optional<std::string> trash_problem;
};

// `trash` has its default text even when `permanent` is true, so test `permanent` before telling
// the user where the folder went. A set `list_error` does not mean that the deletion failed: the
// folder is gone and only the project list still holds the entry.
struct DeleteProjectResult {
  std::string path;
  std::string trash = std::string(trash_name);
  bool permanent = false;
  std::optional<std::string> needs_permanent;
  std::optional<std::string> list_error;
};

// The text of `listError`: the folder went to the Recycle Bin (or was deleted
// permanently) but the project could not be taken off the list.
std::string list_error_text(bool permanent, std::string_view error);

// The outcomes of kpm_install_unity_modules, tagged by "status".
struct ModulesDone {};
// The only module outcome with data. The others are empty types, where the alternative held by the
// variant is the whole message.
struct ModulesMissing {
  std::vector<std::string> missing;
};
// Each empty outcome needs its own type, because the variant is built from and matched on types.
// ModulesDone comes first, so a default-constructed UnityModulesStatus already says "done"; assign
// the real outcome on every path.
struct ModulesHubOpen {};
struct ModulesBusy {};
struct ModulesStuck {};
struct ModulesTimedOut {};
using UnityModulesStatus =
    std::variant<ModulesDone, ModulesMissing, ModulesHubOpen, ModulesBusy, ModulesStuck, ModulesTimedOut>;

// `download_url` is not optional, so fill it whether or not the Hub is installed; `location` may
// stay empty.
struct HubStatus {
  bool installed = false;
  std::optional<std::string> location;
  std::string download_url;
};

struct EditorInstall {
  std::string version;
  std::string path;
  std::vector<std::string> modules;
};

// `hub` and `editors` are independent: the record can list editors while `hub.installed` is false.
struct UnityInstallsView {
  HubStatus hub;
  std::vector<EditorInstall> editors;
};

}  // namespace boundary::kpm

namespace records {

template <>
struct Codec<boundary::kpm::Origin> : Words<boundary::kpm::Origin> {
  using E = boundary::kpm::Origin;
  static constexpr std::string_view name = "Origin";
  // The JSON carries these words, not the enum's numbers. Enumerators can therefore be reordered
  // freely, but changing a word changes what the page receives, and a new enumerator needs an
  // entry of its own here.
  static constexpr std::array words = {Word<E>{E::Official, "official"}, Word<E>{E::Verified, "verified"},
                                       Word<E>{E::Community, "community"},
                                       Word<E>{E::ThirdParty, "third-party", "ThirdParty"}};
};

template <>
struct Codec<boundary::kpm::ProjectSummary> : Record<boundary::kpm::ProjectSummary> {
  using T = boundary::kpm::ProjectSummary;
  static constexpr std::string_view name = "ProjectSummary";
  // No field is marked omit_if_absent, so a project without a known editor version or an error
  // still has both keys, with null as their value.
  static constexpr auto fields = std::tuple(field<&T::path>("path"), field<&T::name>("name"),
                                            field<&T::exists>("exists"), field<&T::unity_version>("unityVersion"),
                                            field<&T::managed>("managed"), field<&T::needs_migration>("needsMigration"),
                                            field<&T::package_count>("packageCount"), field<&T::error>("error"));
};

template <>
struct Codec<boundary::kpm::ProjectsView> : Record<boundary::kpm::ProjectsView> {
  using T = boundary::kpm::ProjectsView;
  static constexpr std::string_view name = "ProjectsView";
  static constexpr auto fields = std::tuple(field<&T::projects_dir>("projectsDir"), field<&T::projects>("projects"));
};

template <>
struct Codec<boundary::kpm::RequiredEditor> : Record<boundary::kpm::RequiredEditor> {
  using T = boundary::kpm::RequiredEditor;
  static constexpr std::string_view name = "RequiredEditor";
  // With a version but no revision and no installed editor, the object holds the version and three
  // nulls, `hubInstallUrl` among them.
  static constexpr auto fields =
      std::tuple(field<&T::version>("version"), field<&T::revision>("revision"), field<&T::installed>("installed"),
                 field<&T::hub_install_url>("hubInstallUrl"));
};

template <>
struct Codec<boundary::kpm::ProjectPackage> : Record<boundary::kpm::ProjectPackage> {
  using T = boundary::kpm::ProjectPackage;
  static constexpr std::string_view name = "ProjectPackage";
  static constexpr auto fields =
      std::tuple(field<&T::name>("name"), field<&T::display_name>("displayName"), field<&T::requested>("requested"),
                 field<&T::locked>("locked"), field<&T::installed>("installed"), field<&T::repository>("repository"));
};

template <>
struct Codec<boundary::kpm::LocalPackage> : Record<boundary::kpm::LocalPackage> {
  using T = boundary::kpm::LocalPackage;
  static constexpr std::string_view name = "LocalPackage";
  static constexpr auto fields = std::tuple(field<&T::name>("name"), field<&T::version>("version"),
                                            field<&T::display_name>("displayName"), field<&T::dir>("dir"));
};

template <>
struct Codec<boundary::kpm::PackageUpdate> : Record<boundary::kpm::PackageUpdate> {
  using T = boundary::kpm::PackageUpdate;
  static constexpr std::string_view name = "PackageUpdate";
  // These keys appear in two outputs, the project detail and the local endpoint's update report,
  // so renaming one changes both.
  static constexpr auto fields = std::tuple(field<&T::name>("name"), field<&T::installed>("installed"),
                                            field<&T::wanted>("wanted"), field<&T::latest>("latest"));
};

template <>
struct Codec<boundary::kpm::ProjectDetail> : Record<boundary::kpm::ProjectDetail> {
  using T = boundary::kpm::ProjectDetail;
  static constexpr std::string_view name = "ProjectDetail";
  // Only `warnings` names a field codec of its own; the remaining fields use the default codec of
  // their type, such as Codec<ProjectSummary> for `summary`.
  static constexpr auto fields =
      std::tuple(field<&T::summary>("summary"), field<&T::editor>("editor"), field<&T::packages>("packages"),
                 field<&T::local_packages>("localPackages"), field<&T::updates>("updates"),
                 field<&T::repositories>("repositories"), field<&T::problems>("problems"),
                 field<&T::warnings>("warnings").with<boundary::kpm::WithoutOfflineNotices>());
};

template <>
struct Codec<boundary::kpm::PendingApproval> : Record<boundary::kpm::PendingApproval> {
  using T = boundary::kpm::PendingApproval;
  static constexpr std::string_view name = "PendingApproval";
  static constexpr auto fields =
      std::tuple(field<&T::name>("name"), field<&T::origin>("origin"), field<&T::who>("who"), field<&T::key>("key"));
};

// [name, version]
template <>
struct Codec<boundary::kpm::NameVersion> {
  using T = boundary::kpm::NameVersion;
  // Position carries the meaning, as there are no keys: name "com.a" with version "1.2.0" becomes
  // ["com.a","1.2.0"]. Swapping the two calls would still give valid JSON but exchange the values
  // for the reader. This codec has no read(), so the pair can only be written.
  static void write(Writer& w, const T& v) {
    w.begin_array();
    w.string(v.name);
    w.string(v.version);
    w.end_array();
  }
  // Debug text uses parentheses where the JSON uses brackets, and quotes both parts through
  // debug_quote.
  static void debug(std::string& out, const T& v) {
    out += "(" + debug_quote(v.name) + ", " + debug_quote(v.version) + ")";
  }
  // Describes a named tuple of two strings. It is separate from write(), so a third element or
  // another type must be changed in both.
  static void shape(Shapes& s) {
    s.named("NameVersion", [](Shapes& d) { d.tuple({&shape_of<std::string>, &shape_of<std::string>}); });
  }
};

template <>
struct Codec<boundary::kpm::NeedsApproval> : Record<boundary::kpm::NeedsApproval> {
  using T = boundary::kpm::NeedsApproval;
  static constexpr std::string_view name = "NeedsApproval";
  static constexpr auto fields = std::tuple(field<&T::items>("items"), field<&T::install>("install"));
};
template <>
struct Codec<boundary::kpm::ChooseRepository> : Record<boundary::kpm::ChooseRepository> {
  using T = boundary::kpm::ChooseRepository;
  static constexpr std::string_view name = "ChooseRepository";
  static constexpr auto fields = std::tuple(field<&T::name>("name"), field<&T::repositories>("repositories"));
};
template <>
struct Codec<boundary::kpm::Applied> : Record<boundary::kpm::Applied> {
  using T = boundary::kpm::Applied;
  static constexpr std::string_view name = "Applied";
  static constexpr auto fields =
      std::tuple(field<&T::installed>("installed"), field<&T::removed>("removed"), field<&T::unchanged>("unchanged"),
                 field<&T::upm_set>("upmSet"), field<&T::upm_removed>("upmRemoved"),
                 field<&T::legacy_removed>("legacyRemoved"), field<&T::warnings>("warnings"));
};
template <>
struct Codec<boundary::kpm::ChangeOutcome> : Tagged<boundary::kpm::ChangeOutcome> {
  static constexpr std::string_view name = "ChangeOutcome";
  static constexpr std::string_view tag = "status";
  // The order must follow the alternatives of ChangeOutcome: Applied is at index 2 and so gets
  // "applied". When an alternative is added, put its word at the same index and raise the array
  // size; reordering only one side would label outcomes wrongly.
  static constexpr std::array<std::string_view, 3> words = {"needsApproval", "chooseRepository", "applied"};
};

template <>
struct Codec<boundary::kpm::MigrationResult> : Record<boundary::kpm::MigrationResult> {
  using T = boundary::kpm::MigrationResult;
  static constexpr std::string_view name = "MigrationResult";
  // `resolve` goes through the tagged codec and so becomes a nested object with its own "status".
  static constexpr auto fields =
      std::tuple(field<&T::moved>("moved"), field<&T::kept_in_mpm>("keptInMpm"), field<&T::resolve>("resolve"));
};

template <>
struct Codec<boundary::kpm::CreateNeedsApproval> : Record<boundary::kpm::CreateNeedsApproval> {
  using T = boundary::kpm::CreateNeedsApproval;
  // The same name as the codec of the change outcome's NeedsApproval, although this record has no
  // `install`. Do not treat the name as unique to one type.
  static constexpr std::string_view name = "NeedsApproval";
  static constexpr auto fields = std::tuple(field<&T::items>("items"));
};
template <>
struct Codec<boundary::kpm::Created> : Record<boundary::kpm::Created> {
  using T = boundary::kpm::Created;
  static constexpr std::string_view name = "Created";
  // `template_id` is written as "template", a C++ keyword that cannot be used as a member name.
  static constexpr auto fields =
      std::tuple(field<&T::path>("path"), field<&T::template_id>("template"),
                 field<&T::template_version>("templateVersion"), field<&T::imports>("imports"),
                 field<&T::warnings>("warnings"), field<&T::editor>("editor"), field<&T::resolve>("resolve"));
};
template <>
struct Codec<boundary::kpm::CreateProjectResult> : Tagged<boundary::kpm::CreateProjectResult> {
  static constexpr std::string_view name = "CreateProjectResult";
  static constexpr std::string_view tag = "status";
  // Follows the order of CreateProjectResult: index 0 is CreateNeedsApproval, index 1 is Created.
  static constexpr std::array<std::string_view, 2> words = {"needsApproval", "created"};
};

template <>
struct Codec<boundary::kpm::DeletePreview> : Record<boundary::kpm::DeletePreview> {
  using T = boundary::kpm::DeletePreview;
  static constexpr std::string_view name = "DeletePreview";
  // The byte and file counts are 64-bit in C++ and are written as plain fields, next to
  // `trashProblem`, which is null when there is no problem.
  static constexpr auto fields = std::tuple(field<&T::path>("path"), field<&T::name>("name"), field<&T::bytes>("bytes"),
                                            field<&T::files>("files"), field<&T::unreadable>("unreadable"),
                                            field<&T::trash>("trash"), field<&T::trash_problem>("trashProblem"));
};

template <>
struct Codec<boundary::kpm::DeleteProjectResult> : Record<boundary::kpm::DeleteProjectResult> {
  using T = boundary::kpm::DeleteProjectResult;
  static constexpr std::string_view name = "DeleteProjectResult";
  static constexpr auto fields =
      std::tuple(field<&T::path>("path"), field<&T::trash>("trash"), field<&T::permanent>("permanent"),
                 field<&T::needs_permanent>("needsPermanent"), field<&T::list_error>("listError"));
};

template <>
struct Codec<boundary::kpm::ModulesDone> : Record<boundary::kpm::ModulesDone> {
  static constexpr std::string_view name = "Done";
  // There are no members to list, so the written object consists of the tag alone:
  // {"status":"done"}. The other empty outcomes below work the same way.
  static constexpr auto fields = std::tuple();
};
template <>
struct Codec<boundary::kpm::ModulesMissing> : Record<boundary::kpm::ModulesMissing> {
  using T = boundary::kpm::ModulesMissing;
  static constexpr std::string_view name = "Missing";
  // The word "missing" appears twice in the result, as the status and as the key of the list:
  // {"status":"missing","missing":["android"]}.
  static constexpr auto fields = std::tuple(field<&T::missing>("missing"));
};
template <>
struct Codec<boundary::kpm::ModulesHubOpen> : Record<boundary::kpm::ModulesHubOpen> {
  static constexpr std::string_view name = "HubOpen";
  static constexpr auto fields = std::tuple();
};
template <>
struct Codec<boundary::kpm::ModulesBusy> : Record<boundary::kpm::ModulesBusy> {
  static constexpr std::string_view name = "Busy";
  static constexpr auto fields = std::tuple();
};
template <>
struct Codec<boundary::kpm::ModulesStuck> : Record<boundary::kpm::ModulesStuck> {
  static constexpr std::string_view name = "Stuck";
  static constexpr auto fields = std::tuple();
};
template <>
struct Codec<boundary::kpm::ModulesTimedOut> : Record<boundary::kpm::ModulesTimedOut> {
  static constexpr std::string_view name = "TimedOut";
  static constexpr auto fields = std::tuple();
};
template <>
struct Codec<boundary::kpm::UnityModulesStatus> : Tagged<boundary::kpm::UnityModulesStatus> {
  static constexpr std::string_view name = "UnityModulesStatus";
  static constexpr std::string_view tag = "status";
  // One word for each of the six alternatives, in the variant's order: ModulesHubOpen is at index
  // 2 and gives "hubOpen". These words are what the JSON carries; the capitalised names in the
  // codecs above are separate.
  static constexpr std::array<std::string_view, 6> words = {"done", "missing", "hubOpen", "busy", "stuck", "timedOut"};
};

template <>
struct Codec<boundary::kpm::HubStatus> : Record<boundary::kpm::HubStatus> {
  using T = boundary::kpm::HubStatus;
  static constexpr std::string_view name = "HubStatus";
  static constexpr auto fields = std::tuple(field<&T::installed>("installed"), field<&T::location>("location"),
                                            field<&T::download_url>("downloadUrl"));
};

template <>
struct Codec<boundary::kpm::EditorInstall> : Record<boundary::kpm::EditorInstall> {
  using T = boundary::kpm::EditorInstall;
  static constexpr std::string_view name = "EditorInstall";
  // An editor with no modules gives an empty array for `modules`, not null, since the member is a
  // plain vector.
  static constexpr auto fields =
      std::tuple(field<&T::version>("version"), field<&T::path>("path"), field<&T::modules>("modules"));
};

template <>
struct Codec<boundary::kpm::UnityInstallsView> : Record<boundary::kpm::UnityInstallsView> {
  using T = boundary::kpm::UnityInstallsView;
  static constexpr std::string_view name = "UnityInstallsView";
  static constexpr auto fields = std::tuple(field<&T::hub>("hub"), field<&T::editors>("editors"));
};

}  // namespace records

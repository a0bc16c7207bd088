/*
 * Pairs plain structs with records::Codec specializations that fix their key names, their
 * enumeration words and, for storage and path errors, a hand-written layout. AcceleratorStatus is
 * the hub: it gathers the release, preferences, service, metrics, storage and projects, and it
 * travels again as `view` inside the link, clear and install answers. Several shapes are aliases
 * of the Accelerator core's types, so the codecs here name members that are declared in the core.
 * A struct and its codec are kept in step by hand: a new member reaches the page only once it also
 * has an entry in the codec.
 */
#pragma once
// The Unity Accelerator's records: the requests the page sends, the stored
// preferences (kept in the launcher's section of the package manager's
// configuration), and the status and result views the page is answered with.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "boundary/events.hpp"
#include "kpm-core/accelerator/clear.hpp"
#include "kpm-core/accelerator/config.hpp"
#include "kpm-core/accelerator/installer.hpp"
#include "kpm-core/accelerator/metrics.hpp"
#include "kpm-core/accelerator/prefs.hpp"
#include "kpm-core/accelerator/service.hpp"
#include "kpm-core/accelerator/storage.hpp"
#include "records/records.hpp"

namespace boundary::accelerator {

// ---------------------------------------------------------------------------
// Requests and stored preferences

// How to run Unity's installer: "interactive" opens its window, anything else
// runs it unattended with the values below.
struct InstallRequest {
  // A text, not an enumeration, so an unfamiliar word is not turned away by the type; it simply
  // falls under the unattended case.
  std::string mode;
  std::optional<std::string> storage_dir;
  std::optional<std::string> install_dir;
  std::string admin_username;
  std::string admin_password;  // never shown in the debug form
  // The codec repeats this default through its own `yes` function for a request that lacks the
  // key, while this initialiser serves a request built in C++. Change both together or the two
  // ways of building a request will differ.
  bool usage_statistics = true;
};

// A change to the stored preferences: absent or null leaves a value as it is.
struct PrefsUpdate {
  // Test these members for presence, not for truth: false is a real change, while no value means
  // the preference is left alone. For example {"enabled": false} sets one member and leaves five
  // empty, whereas {} leaves all six empty.
  std::optional<bool> enabled;
  std::optional<bool> per_project_namespaces;
  std::optional<bool> import_result_caching;
  // An empty string is a value and so counts as a change; only the missing member means no change.
  // Because null also means no change, this record cannot ask for a stored text to be removed.
  std::optional<std::string> endpoint;
  std::optional<std::string> storage_dir;
  std::optional<std::string> install_dir;
  // Compares member by member, and an empty optional differs from one that holds false or an empty
  // string.
  friend bool operator==(const PrefsUpdate&, const PrefsUpdate&) = default;
};

using kpm_core::accelerator::ClearScope;

// The two members narrow the clear along separate lines: `scope` picks the kind of content,
// `prefixes` the namespaces it applies to.
struct ClearRequest {
  ClearScope scope = ClearScope::Everything;
  // Only the missing list stands for every prefix. A list that is present but empty is a different
  // value that names no prefix, so the two must not be folded together.
  std::optional<std::vector<std::string>> prefixes;  // none: every prefix
};

// The stored preferences are the Accelerator core's records.
using kpm_core::accelerator::AcceleratorPrefs;
using kpm_core::accelerator::LinkedProject;
using kpm_core::accelerator::PreviousSettings;
using kpm_core::accelerator::TermsAcceptance;

// The key of a project in AcceleratorPrefs::linked comparisons: the
// platform's path key ("." and ".." parts, repeated and trailing "/" gone,
// compared exactly). The map itself is keyed by the displayed paths.
std::string linked_key(std::string_view project_path);

// The stored form: a generic value, so every object comes out with sorted keys.
std::expected<records::Value, records::Error> stored_value(const AcceleratorPrefs& prefs);

// ---------------------------------------------------------------------------
// Status and results

// The Accelerator release this launcher offers; every value is fixed.
struct AcceleratorRelease {
  // The members own their text although the constants below are string views, so a release record
  // can be stored and moved with the status without depending on other storage.
  std::string version;
  std::string date;
  std::string url;
  std::string file_name;
  std::string downloads_page;
  std::string docs_url;
  std::string terms_url;
  std::string teams_terms_url;
};

using kpm_core::accelerator::release_version;
// Belongs to release_version, which is defined in the core, so moving to another release means
// editing this date as well as the core's values.
inline constexpr std::string_view release_date = "2026-03-10";
// Taken from the core's constant instead of being spelled out again, so the address shown to the
// page cannot drift from the one the core holds.
inline constexpr std::string_view release_url = kpm_core::accelerator::installer_url;
inline constexpr std::string_view downloads_page_url = "https://docs.unity3d.com/Manual/accelerator-download.html";
inline constexpr std::string_view docs_url = "https://docs.unity3d.com/Manual/UnityAccelerator.html";
using kpm_core::accelerator::teams_terms_url;
using kpm_core::accelerator::terms_url;

// Serves as the default initialiser of AcceleratorStatus::release, so it runs whenever a status is
// built without an explicit release. It must therefore be declared before that struct and must not
// build a default status itself, which would recurse.
AcceleratorRelease offered_release();
using kpm_core::accelerator::installer_file_name;

// The Accelerator core's shapes, written as the page reads them.
using ServiceState = kpm_core::accelerator::ServiceState;

// Held as an optional in the status, which separates two cases: no service record at all, and a
// service whose state could not be told.
struct AcceleratorService {
  std::string name;
  // Starts as Unknown so that a record whose state was not filled in claims neither that the
  // service runs nor that it is stopped.
  ServiceState state = ServiceState::Unknown;
};

using AcceleratorMetrics = kpm_core::accelerator::AgentMetrics;
using kpm_core::accelerator::metrics_from_answer;
using kpm_core::accelerator::parse_metrics;

using CacheDirUsage = kpm_core::accelerator::CacheDir;
using StorageUsage = kpm_core::accelerator::StorageUsage;
using VolumeSpace = kpm_core::accelerator::Volume;

using kpm_core::accelerator::default_min_free_bytes;
using kpm_core::accelerator::default_min_free_percent;

// The free space below which the Accelerator evicts.
inline constexpr auto& eviction_floor_bytes = kpm_core::accelerator::min_free_bytes;

// StorageUsage's keys inline, then the drive and the eviction settings.
struct AcceleratorStorage {
  // Nested in C++ but flattened when written, so code that reads the written form finds totalBytes
  // and its neighbours beside `volume`, not under a `usage` key.
  StorageUsage usage;
  std::optional<VolumeSpace> volume;
  // Inside this struct the name means this member, which hides the namespace-level reference of
  // the same name declared above. Prefer make_storage to setting it by hand, since nothing
  // recomputes it when the drive or the two settings below change.
  std::optional<std::uint64_t> eviction_floor_bytes;  // null when the drive is unknown
  // make_storage takes both settings as arguments, so these two defaults matter only for a record
  // that is put together without it.
  std::uint64_t min_free_bytes = default_min_free_bytes;
  std::uint64_t min_free_percent = default_min_free_percent;
};

// Builds the storage record with the eviction floor filled in from the drive.
AcceleratorStorage make_storage(StorageUsage usage, std::optional<VolumeSpace> volume, std::uint64_t min_free_bytes,
                                std::uint64_t min_free_percent);

// One row of the status's project list. The three flags `supported`, `linked` and `managed` are
// stored separately and nothing in the record ties them together, so the code that fills a row has
// to keep them consistent.
struct AcceleratorProject {
  std::string path;
  std::string name;
  std::optional<std::string> unity_version;
  bool supported = false;
  // The one flag that count_linked looks at; changing it after the count was taken leaves
  // AcceleratorStatus::linked_count out of date.
  bool linked = false;
  bool managed = false;
  std::optional<std::string> namespace_prefix;
  std::optional<std::string> endpoint;
  // Has three states: true, false and not known. Reading a missing value as false would lose the
  // last one.
  std::optional<bool> import_result_caching;
  bool open_in_unity = false;
  // A failure that concerns one project travels in that project's own row, so the list can still
  // carry the others with their details.
  std::optional<std::string> error;
};

using kpm_core::accelerator::default_http_port;
using kpm_core::accelerator::default_protobuf_port;

// A default-constructed status is already complete enough to send: it describes a machine with
// nothing installed, nothing running, the default ports and no projects. Code that fills it needs
// to set only what it found out, and members left as empty optionals reach the page as null.
struct AcceleratorStatus {
  // The platform and the ability to install are taken from the core's own values, so they are
  // right without any help from the code that fills in the rest.
  std::string platform = std::string(kpm_core::accelerator::host_platform);
  bool can_install_here = kpm_core::accelerator::installs_here;
  AcceleratorRelease release = offered_release();
  // Embeds the preferences through the same codec that describes them elsewhere, so a key added to
  // AcceleratorPrefs there also appears in every status sent to the page.
  AcceleratorPrefs prefs;
  bool terms_accepted = false;
  bool installed = false;
  std::optional<std::string> executable;
  std::optional<std::string> install_dir;
  std::optional<std::string> storage_dir;
  std::optional<std::string> version;
  std::optional<AcceleratorService> service;
  bool running = false;
  std::optional<std::string> endpoint;
  bool local = true;
  // Both ports are 16-bit, so a number read from text has to be checked against 65535 before it is
  // stored here; a larger one would wrap, as 65536 would become 0.
  std::uint16_t protobuf_port = default_protobuf_port;
  std::uint16_t http_port = default_http_port;
  std::optional<std::string> dashboard_url;
  std::optional<AcceleratorMetrics> metrics;
  std::optional<AcceleratorStorage> storage;
  std::vector<AcceleratorProject> projects;
  // Derived from `projects` by count_linked, and not updated when the list changes, so set it
  // after the list is final. Three projects with `linked` true, false and true give 2.
  std::uint64_t linked_count = 0;
  std::optional<std::string> admin_username;
  // Tells the page only that a password is stored. Neither this record nor the preferences' codec
  // has a place for the password itself, and that should stay so because the status is sent with
  // many answers.
  bool admin_password_stored = false;
  std::optional<std::string> installer_path;
};

// The names the Accelerator core gives the same shapes.
using AgentMetrics = AcceleratorMetrics;
using CacheDir = CacheDirUsage;
using Volume = VolumeSpace;
using ProjectAcceleratorStatus = AcceleratorProject;

using kpm_core::accelerator::dashboard_url;
// How many projects have `linked` true.
std::uint64_t count_linked(const std::vector<AcceleratorProject>& projects);

// A project and the text of its failure, written as a two-element array.
struct PathError {
  // The order of the two members matters beyond C++: the written form has no keys, so the reader
  // knows the path only by its being first.
  std::string path;
  std::string error;
};

// A single call can succeed for some projects and fail for others, which is why the result has
// four lists and not one verdict. An answer with entries in `errors` may still have changed
// projects named in `linked` or `unlinked`.
struct AcceleratorLinkResult {
  std::vector<std::string> linked;
  std::vector<std::string> unlinked;
  std::vector<std::string> skipped;
  std::vector<PathError> errors;
  // Has to be collected after the changes are made, or the page would redraw itself with the state
  // from before them.
  AcceleratorStatus view;
};

// States two facts at once, so it fits only a clear that both removed the folders and restarted
// the service; a clear limited to some namespaces needs another text.
inline constexpr std::string_view whole_cache_cleared = "The cache folders were removed and the service restarted.";

// Keeps namespaces and removed folders in separate lists, so the page can tell which way the cache
// was cleared, and carries a fresh status because a clear changes the storage figures.
struct AcceleratorClearResult {
  std::vector<std::string> namespaces;
  std::vector<std::string> deleted_dirs;
  std::string output;
  AcceleratorStatus view;
};

// Unsigned and Unchecked must stay apart: the first is a finding about the file, the second says
// that no finding was made.
enum class SignatureState { Verified, Unsigned, Unchecked };

// The default value says unchecked and not from Unity, so a signature that was never filled in
// cannot pass for a verified one. `signer` and `reason` are optional because which of them has
// something to say depends on the state.
struct InstallerSignature {
  SignatureState state = SignatureState::Unchecked;
  std::optional<std::string> signer;
  std::optional<std::string> reason;
  // Separate from `state`: a signature can be verified and still name another signer, so code that
  // needs Unity's own installer has to look at both members.
  bool unity = false;
};

// A verified signature, with `unity` set when the signer's name holds
// "unity technologies" (ASCII letters lower-cased only).
InstallerSignature verified_signature(std::string signer);
// Matches a part of the name, not the whole. "UNITY TECHNOLOGIES ApS" is lowered to "unity
// technologies aps" and matches, while "Unity" alone does not, since the second word is missing.
bool is_unity_signer(std::string_view signer);

// Keeps the check's outcome together with the file it belongs to, so a path is not handed on
// without its signature state; until that is set it reads as Unchecked.
struct InstallerDownload {
  std::string path;
  std::uint64_t bytes = 0;
  InstallerSignature signature;
};

// The outcomes of accelerator_install, tagged by "status".
struct Installed {
  // As the first alternative of AcceleratorInstallResult, this is what a default-constructed
  // result holds. Assign the real outcome before returning one, or it will report an installation
  // that did not happen.
  AcceleratorStatus view;
};
// Says that the installer ended, not that it succeeded; the exit code has to be read for that.
struct Finished {
  // Unsigned and 32 bits wide like a Windows process exit code, so a value such as 0xC0000005 is
  // passed on as 3221225477 and not as a negative number. The initial 0 is the usual code for
  // success, so always set it.
  std::uint32_t exit_code = 0;
  AcceleratorStatus view;
};
// Has no members because the outcome is told entirely by its tag; the type exists so that the
// variant has a distinct alternative for it.
struct Cancelled {};
struct Unsupported {
  std::string command;
};
struct NotDownloaded {};
// Carries the reason as text, since the tag alone would not tell the user why the installer was
// not accepted.
struct Unverified {
  std::string reason;
};
using AcceleratorInstallResult = std::variant<Installed, Finished, Cancelled, Unsupported, NotDownloaded, Unverified>;

struct AcceleratorProgress {
  // A share can be worked out only when `total` is present and not zero: 50 of 200 is 25 percent,
  // while without a total only the amount so far can be shown.
  std::uint64_t done = 0;
  std::optional<std::uint64_t> total;  // null when the server gave no size
};

// Field codec of a text read and written as usual but never shown in log lines.
struct SecretText {
  // Reading and writing pass the text through unchanged, so the written form of a record still
  // contains the secret; only the debug form is fit for a log line.
  static bool read(records::Reader& r, std::string& out) { return r.read_string(out); }
  static void write(records::Writer& w, const std::string& v) { w.string(v); }
  // Leaves its second argument unused and appends a constant, so the output gives away neither the
  // length of the text nor whether it was empty.
  static void debug(std::string& out, const std::string&) { out += "\"<hidden>\""; }
  // Describes the field as an ordinary string, so hiding it from logs does not change the type the
  // page works with.
  static void shape(records::Shapes& s) { s.simple("string"); }
};

// The text is the name the page listens for, so it has to change on both sides at once; the
// template argument ties the payload to AcceleratorProgress.
inline constexpr Event<AcceleratorProgress> progress_event{"accelerator-progress"};

}  // namespace boundary::accelerator

namespace records {

// The user name and password are plain strings marked optional, so once a request is read an
// absent value can no longer be told from an empty one. The two folders are real optionals and
// keep that difference.
template <>
struct Codec<boundary::accelerator::InstallRequest> : Record<boundary::accelerator::InstallRequest> {
  using T = boundary::accelerator::InstallRequest;
  static constexpr std::string_view name = "InstallRequest";
  // A function and not a constant because or_else is given an address to call for the fallback
  // value.
  static bool yes() { return true; }
  // The `with` on adminPassword replaces the usual string codec for that one field. Dropping it
  // would still read and write correctly, but the password would then appear in the debug form.
  static constexpr auto fields =
      std::tuple(field<&T::mode>("mode"), field<&T::storage_dir>("storageDir").optional().array_required_place(),
                 field<&T::install_dir>("installDir").optional().array_required_place(),
                 field<&T::admin_username>("adminUsername").optional(),
                 field<&T::admin_password>("adminPassword").optional().with<boundary::accelerator::SecretText>(),
                 field<&T::usage_statistics>("usageStatistics").or_else(&yes));
};

template <>
struct Codec<boundary::accelerator::PrefsUpdate> : Record<boundary::accelerator::PrefsUpdate> {
  using T = boundary::accelerator::PrefsUpdate;
  static constexpr std::string_view name = "PrefsUpdate";
  // The contract knows this record by a longer name than `name` gives, so a search for one of the
  // two will not find the other.
  static constexpr std::string_view contract_name = "AcceleratorPrefsUpdate";
  static constexpr auto fields =
      std::tuple(field<&T::enabled>("enabled").optional().array_required_place(),
                 field<&T::per_project_namespaces>("perProjectNamespaces").optional().array_required_place(),
                 field<&T::import_result_caching>("importResultCaching").optional().array_required_place(),
                 field<&T::endpoint>("endpoint").optional().array_required_place(),
                 field<&T::storage_dir>("storageDir").optional().array_required_place(),
                 field<&T::install_dir>("installDir").optional().array_required_place());
};

template <>
struct Codec<boundary::accelerator::ClearScope> : Words<boundary::accelerator::ClearScope> {
  using E = boundary::accelerator::ClearScope;
  static constexpr std::string_view name = "ClearScope";
  // A word is bound to its enumerator by the pair, not by its position, so renaming an enumerator
  // leaves the text the page uses untouched. A new enumerator needs its own pair here.
  static constexpr std::array words = {Word<E>{E::Shaders, "shaders"}, Word<E>{E::Artifacts, "artifacts"},
                                       Word<E>{E::Metadata, "metadata"}, Word<E>{E::Everything, "everything"}};
};

template <>
struct Codec<boundary::accelerator::ClearRequest> : Record<boundary::accelerator::ClearRequest> {
  using T = boundary::accelerator::ClearRequest;
  static constexpr std::string_view name = "ClearRequest";
  // Only `prefixes` is marked optional. The struct's default of Everything is thus for requests
  // built in C++, not a promise that the page may leave the scope out.
  static constexpr auto fields = std::tuple(field<&T::scope>("scope"), field<&T::prefixes>("prefixes").optional());
};

template <>
struct Codec<boundary::accelerator::TermsAcceptance> : Record<boundary::accelerator::TermsAcceptance> {
  using T = boundary::accelerator::TermsAcceptance;
  static constexpr std::string_view name = "TermsAcceptance";
  static constexpr auto fields =
      std::tuple(field<&T::at>("at"), field<&T::version>("version"), field<&T::terms>("terms"));
};

// Nested in a linked project as `previous`. Leaving out importResultCaching when absent keeps "was
// not set" distinct from "was set to false" in the stored settings.
template <>
struct Codec<boundary::accelerator::PreviousSettings> : Record<boundary::accelerator::PreviousSettings> {
  using T = boundary::accelerator::PreviousSettings;
  static constexpr std::string_view name = "PreviousSettings";
  static constexpr auto fields = std::tuple(
      field<&T::mode>("mode"), field<&T::endpoint>("endpoint"), field<&T::namespace_prefix>("namespacePrefix"),
      field<&T::import_result_caching>("importResultCaching").optional().omit_if_absent());
};

template <>
struct Codec<boundary::accelerator::LinkedProject> : Record<boundary::accelerator::LinkedProject> {
  using T = boundary::accelerator::LinkedProject;
  static constexpr std::string_view name = "LinkedProject";
  // Without `previous` a stored entry shrinks to its endpoint and prefix; a reader has to take the
  // missing key as no earlier settings, not as empty ones.
  static constexpr auto fields =
      std::tuple(field<&T::endpoint>("endpoint"), field<&T::namespace_prefix>("namespacePrefix"),
                 field<&T::previous>("previous").optional().omit_if_absent());
};

template <>
struct Codec<boundary::accelerator::AcceleratorPrefs> : Record<boundary::accelerator::AcceleratorPrefs> {
  using T = boundary::accelerator::AcceleratorPrefs;
  static constexpr std::string_view name = "AcceleratorPrefs";
  static bool yes() { return true; }
  // The first three keys have no omit rule and are written whatever they hold; the others are left
  // out when absent or, for `linked`, when empty, which keeps untouched preferences short. A
  // stored object without importResultCaching reads as true, so {} means caching on and no linked
  // projects.
  static constexpr auto fields = std::tuple(field<&T::enabled>("enabled").optional(),
                                            field<&T::per_project_namespaces>("perProjectNamespaces").optional(),
                                            field<&T::import_result_caching>("importResultCaching").or_else(&yes),
                                            field<&T::install_dir>("installDir").optional().omit_if_absent(),
                                            field<&T::storage_dir>("storageDir").optional().omit_if_absent(),
                                            field<&T::endpoint>("endpoint").optional().omit_if_absent(),
                                            field<&T::terms_accepted>("termsAccepted").optional().omit_if_absent(),
                                            field<&T::admin_username>("adminUsername").optional().omit_if_absent(),
                                            field<&T::linked>("linked").optional().omit_if_empty());
};

template <>
struct Codec<boundary::accelerator::AcceleratorRelease> : Record<boundary::accelerator::AcceleratorRelease> {
  using T = boundary::accelerator::AcceleratorRelease;
  static constexpr std::string_view name = "AcceleratorRelease";
  static constexpr auto fields = std::tuple(
      field<&T::version>("version"), field<&T::date>("date"), field<&T::url>("url"), field<&T::file_name>("fileName"),
      field<&T::downloads_page>("downloadsPage"), field<&T::docs_url>("docsUrl"), field<&T::terms_url>("termsUrl"),
      field<&T::teams_terms_url>("teamsTermsUrl"));
};

template <>
struct Codec<boundary::accelerator::ServiceState> : Words<boundary::accelerator::ServiceState> {
  using E = boundary::accelerator::ServiceState;
  static constexpr std::string_view name = "ServiceState";
  // Unknown has a word of its own, so an undetermined state reaches the page as the text "unknown"
  // and not as a missing value.
  static constexpr std::array words = {Word<E>{E::Running, "running"}, Word<E>{E::Stopped, "stopped"},
                                       Word<E>{E::Pending, "pending"}, Word<E>{E::Unknown, "unknown"}};
};

template <>
struct Codec<boundary::accelerator::AcceleratorService> : Record<boundary::accelerator::AcceleratorService> {
  using T = boundary::accelerator::AcceleratorService;
  static constexpr std::string_view name = "AcceleratorService";
  static constexpr auto fields = std::tuple(field<&T::name>("name"), field<&T::state>("state"));
};

// AcceleratorMetrics and AgentMetrics are two names of one type, so this codec serves both, and a
// second specialization under the other name would not compile.
template <>
struct Codec<boundary::accelerator::AcceleratorMetrics> : Record<boundary::accelerator::AcceleratorMetrics> {
  using T = boundary::accelerator::AcceleratorMetrics;
  static constexpr std::string_view name = "AcceleratorMetrics";
  static constexpr auto fields =
      std::tuple(field<&T::hits>("hits"), field<&T::misses>("misses"), field<&T::bytes_in>("bytesIn"),
                 field<&T::bytes_out>("bytesOut"), field<&T::connects>("connects"),
                 field<&T::evicted_files>("evictedFiles"), field<&T::evicted_bytes>("evictedBytes"));
};

template <>
struct Codec<boundary::accelerator::CacheDirUsage> : Record<boundary::accelerator::CacheDirUsage> {
  using T = boundary::accelerator::CacheDirUsage;
  static constexpr std::string_view name = "CacheDirUsage";
  static constexpr auto fields = std::tuple(field<&T::name>("name"), field<&T::path>("path"), field<&T::bytes>("bytes"),
                                            field<&T::files>("files"));
};

template <>
struct Codec<boundary::accelerator::StorageUsage> : Record<boundary::accelerator::StorageUsage> {
  using T = boundary::accelerator::StorageUsage;
  static constexpr std::string_view name = "StorageUsage";
  // These keys are also written straight into AcceleratorStorage's object, so a key added here
  // must not clash with volume, evictionFloorBytes, minFreeBytes or minFreePercent.
  static constexpr auto fields =
      std::tuple(field<&T::total_bytes>("totalBytes"), field<&T::files>("files"), field<&T::cache_bytes>("cacheBytes"),
                 field<&T::log_bytes>("logBytes"), field<&T::other_bytes>("otherBytes"),
                 field<&T::cache_dirs>("cacheDirs"), field<&T::unreadable>("unreadable"));
};

template <>
struct Codec<boundary::accelerator::VolumeSpace> : Record<boundary::accelerator::VolumeSpace> {
  using T = boundary::accelerator::VolumeSpace;
  static constexpr std::string_view name = "VolumeSpace";
  static constexpr auto fields =
      std::tuple(field<&T::mount>("mount"), field<&T::total_bytes>("totalBytes"), field<&T::free_bytes>("freeBytes"));
};

// Written only: the usage's keys stand inline at the top level.
template <>
struct Codec<boundary::accelerator::AcceleratorStorage> {
  using T = boundary::accelerator::AcceleratorStorage;
  static constexpr std::string_view name = "AcceleratorStorage";
  // Opens the object itself and calls write_fields, not write, for the usage; the latter would
  // start a nested object. The drive and the floor are written even when empty, so the page can
  // rely on the keys being there.
  static void write(Writer& w, const T& v) {
    w.begin_object();
    Codec<boundary::accelerator::StorageUsage>::write_fields(w, v.usage);
    write_field(w, "volume", v.volume);
    write_field(w, "evictionFloorBytes", v.eviction_floor_bytes);
    write_field(w, "minFreeBytes", v.min_free_bytes);
    write_field(w, "minFreePercent", v.min_free_percent);
    w.end_object();
  }
  // Unlike the written form, this one keeps the usage nested under its own label, following the
  // C++ struct.
  static void debug(std::string& out, const T& v) {
    out += "AcceleratorStorage { usage: ";
    Codec<boundary::accelerator::StorageUsage>::debug(out, v.usage);
    out += ", volume: ";
    Codec<std::optional<boundary::accelerator::VolumeSpace>>::debug(out, v.volume);
    out += ", evictionFloorBytes: ";
    Codec<std::optional<std::uint64_t>>::debug(out, v.eviction_floor_bytes);
    out += ", minFreeBytes: " + std::to_string(v.min_free_bytes);
    out += ", minFreePercent: " + std::to_string(v.min_free_percent) + " }";
  }
  // Has to mirror write by hand, key for key: usage fields first, then the same four names. A key
  // changed in only one of the two would make the described shape differ from what is sent.
  static void shape(Shapes& s) {
    s.named(name, [](Shapes& d) {
      d.begin_object();
      Codec<boundary::accelerator::StorageUsage>::shape_fields(d);
      d.field("volume", false, "always", &shape_of<decltype(T::volume)>);
      d.field("evictionFloorBytes", false, "always", &shape_of<decltype(T::eviction_floor_bytes)>);
      d.field("minFreeBytes", false, "always", &shape_of<decltype(T::min_free_bytes)>);
      d.field("minFreePercent", false, "always", &shape_of<decltype(T::min_free_percent)>);
      d.end_object();
    });
  }
};

template <>
struct Codec<boundary::accelerator::AcceleratorProject> : Record<boundary::accelerator::AcceleratorProject> {
  using T = boundary::accelerator::AcceleratorProject;
  static constexpr std::string_view name = "AcceleratorProject";
  static constexpr auto fields =
      std::tuple(field<&T::path>("path"), field<&T::name>("name"), field<&T::unity_version>("unityVersion"),
                 field<&T::supported>("supported"), field<&T::linked>("linked"), field<&T::managed>("managed"),
                 field<&T::namespace_prefix>("namespacePrefix"), field<&T::endpoint>("endpoint"),
                 field<&T::import_result_caching>("importResultCaching"), field<&T::open_in_unity>("openInUnity"),
                 field<&T::error>("error"));
};

template <>
struct Codec<boundary::accelerator::AcceleratorStatus> : Record<boundary::accelerator::AcceleratorStatus> {
  using T = boundary::accelerator::AcceleratorStatus;
  static constexpr std::string_view name = "AcceleratorStatus";
  // None of the optional members has an omit rule, so the page receives the same set of keys every
  // time, with null for what is missing.
  static constexpr auto fields = std::tuple(
      field<&T::platform>("platform"), field<&T::can_install_here>("canInstallHere"), field<&T::release>("release"),
      field<&T::prefs>("prefs"), field<&T::terms_accepted>("termsAccepted"), field<&T::installed>("installed"),
      field<&T::executable>("executable"), field<&T::install_dir>("installDir"), field<&T::storage_dir>("storageDir"),
      field<&T::version>("version"), field<&T::service>("service"), field<&T::running>("running"),
      field<&T::endpoint>("endpoint"), field<&T::local>("local"), field<&T::protobuf_port>("protobufPort"),
      field<&T::http_port>("httpPort"), field<&T::dashboard_url>("dashboardUrl"), field<&T::metrics>("metrics"),
      field<&T::storage>("storage"), field<&T::projects>("projects"), field<&T::linked_count>("linkedCount"),
      field<&T::admin_username>("adminUsername"), field<&T::admin_password_stored>("adminPasswordStored"),
      field<&T::installer_path>("installerPath"));
};

// [path, error]
template <>
struct Codec<boundary::accelerator::PathError> {
  using T = boundary::accelerator::PathError;
  // Both parts are written as strings in a fixed order; swapping the two calls would give a valid
  // array with the meanings exchanged.
  static void write(Writer& w, const T& v) {
    w.begin_array();
    w.string(v.path);
    w.string(v.error);
    w.end_array();
  }
  static void debug(std::string& out, const T& v) {
    out += "(" + debug_quote(v.path) + ", " + debug_quote(v.error) + ")";
  }
  static void shape(Shapes& s) {
    // Describes a tuple of exactly two strings, matching the array in write, so adding a third
    // part means changing both functions.
    s.named("PathError", [](Shapes& d) { d.tuple({&shape_of<std::string>, &shape_of<std::string>}); });
  }
};

template <>
struct Codec<boundary::accelerator::AcceleratorLinkResult> : Record<boundary::accelerator::AcceleratorLinkResult> {
  using T = boundary::accelerator::AcceleratorLinkResult;
  static constexpr std::string_view name = "AcceleratorLinkResult";
  static constexpr auto fields =
      std::tuple(field<&T::linked>("linked"), field<&T::unlinked>("unlinked"), field<&T::skipped>("skipped"),
                 field<&T::errors>("errors"), field<&T::view>("view"));
};

template <>
struct Codec<boundary::accelerator::AcceleratorClearResult> : Record<boundary::accelerator::AcceleratorClearResult> {
  using T = boundary::accelerator::AcceleratorClearResult;
  static constexpr std::string_view name = "AcceleratorClearResult";
  static constexpr auto fields = std::tuple(field<&T::namespaces>("namespaces"), field<&T::deleted_dirs>("deletedDirs"),
                                            field<&T::output>("output"), field<&T::view>("view"));
};

template <>
struct Codec<boundary::accelerator::SignatureState> : Words<boundary::accelerator::SignatureState> {
  using E = boundary::accelerator::SignatureState;
  static constexpr std::string_view name = "SignatureState";
  // Named differently in the contract, where the bare word SignatureState would not say that it
  // concerns the installer.
  static constexpr std::string_view contract_name = "InstallerSignatureState";
  static constexpr std::array words = {Word<E>{E::Verified, "verified"}, Word<E>{E::Unsigned, "unsigned"},
                                       Word<E>{E::Unchecked, "unchecked"}};
};

template <>
struct Codec<boundary::accelerator::InstallerSignature> : Record<boundary::accelerator::InstallerSignature> {
  using T = boundary::accelerator::InstallerSignature;
  static constexpr std::string_view name = "InstallerSignature";
  static constexpr auto fields = std::tuple(field<&T::state>("state"), field<&T::signer>("signer"),
                                            field<&T::reason>("reason"), field<&T::unity>("unity"));
};

template <>
struct Codec<boundary::accelerator::InstallerDownload> : Record<boundary::accelerator::InstallerDownload> {
  using T = boundary::accelerator::InstallerDownload;
  static constexpr std::string_view name = "InstallerDownload";
  static constexpr auto fields =
      std::tuple(field<&T::path>("path"), field<&T::bytes>("bytes"), field<&T::signature>("signature"));
};

template <>
struct Codec<boundary::accelerator::Installed> : Record<boundary::accelerator::Installed> {
  using T = boundary::accelerator::Installed;
  static constexpr std::string_view name = "Installed";
  static constexpr auto fields = std::tuple(field<&T::view>("view"));
};
template <>
struct Codec<boundary::accelerator::Finished> : Record<boundary::accelerator::Finished> {
  using T = boundary::accelerator::Finished;
  static constexpr std::string_view name = "Finished";
  static constexpr auto fields = std::tuple(field<&T::exit_code>("exitCode"), field<&T::view>("view"));
};
template <>
struct Codec<boundary::accelerator::Cancelled> : Record<boundary::accelerator::Cancelled> {
  static constexpr std::string_view name = "Cancelled";
  // An empty tuple still makes a full record codec, which the tagged variant needs for each
  // alternative. No `T` alias is declared because there is no member to point at.
  static constexpr auto fields = std::tuple();
};
template <>
struct Codec<boundary::accelerator::Unsupported> : Record<boundary::accelerator::Unsupported> {
  using T = boundary::accelerator::Unsupported;
  static constexpr std::string_view name = "Unsupported";
  static constexpr auto fields = std::tuple(field<&T::command>("command"));
};
template <>
struct Codec<boundary::accelerator::NotDownloaded> : Record<boundary::accelerator::NotDownloaded> {
  static constexpr std::string_view name = "NotDownloaded";
  static constexpr auto fields = std::tuple();
};
template <>
struct Codec<boundary::accelerator::Unverified> : Record<boundary::accelerator::Unverified> {
  using T = boundary::accelerator::Unverified;
  static constexpr std::string_view name = "Unverified";
  static constexpr auto fields = std::tuple(field<&T::reason>("reason"));
};
template <>
struct Codec<boundary::accelerator::AcceleratorInstallResult>
    : Tagged<boundary::accelerator::AcceleratorInstallResult> {
  static constexpr std::string_view name = "AcceleratorInstallResult";
  static constexpr std::string_view tag = "status";
  // Matched to the variant by position, not by type: index 0 is Installed and index 4 is
  // NotDownloaded. Reordering either list alone would report outcomes under the wrong word. The
  // size is spelled out as well, so a new alternative needs a new word and a larger number, and a
  // word left out would silently become an empty text.
  static constexpr std::array<std::string_view, 6> words = {"installed",   "finished",      "cancelled",
                                                            "unsupported", "notDownloaded", "unverified"};
};

template <>
struct Codec<boundary::accelerator::AcceleratorProgress> : Record<boundary::accelerator::AcceleratorProgress> {
  using T = boundary::accelerator::AcceleratorProgress;
  static constexpr std::string_view name = "AcceleratorProgress";
  // `total` has no omit rule, so an unknown size arrives as null and the page need not test
  // whether the key exists.
  static constexpr auto fields = std::tuple(field<&T::done>("done"), field<&T::total>("total"));
};

}  // namespace records

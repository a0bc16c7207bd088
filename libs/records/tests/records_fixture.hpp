/*
 * Declares plain structs, enums and variants, and gives each a records::Codec specialization that
 * maps it to and from JSON text. The data types hold no parsing logic. The codec's base class
 * picks the written form: Record for objects, Words for enums, Unit for dataless alternatives, and
 * Tagged, External or Untagged for variants. A codec's name is also its key among the shape
 * definitions, so two codecs that share a name conflict there. A specialization must be declared
 * before any code that would instantiate it, so types and codecs travel together in this header.
 */
#pragma once

// Records shaped like the launcher's, used to exercise every rule.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/records.hpp"

namespace fixture {

// Differs from CustomGame in having no id and in holding both paths as text. Nothing here converts
// one into the other, so a field added to one has to be added to the other by hand.
struct CustomGameInput {
  std::string name;
  std::string executable;
  std::vector<std::string> args;
  std::optional<std::string> working_dir;
  std::map<std::string, std::string> env;
};

struct LaunchRequest {
  std::optional<std::string> profile_id;
  std::vector<std::string> extra_args;
  // Defaulted, so it compares member by member and a member added later takes part without further
  // work.
  friend bool operator==(const LaunchRequest&, const LaunchRequest&) = default;
};

struct LaunchOverrides {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  // An empty optional and an empty string are different values here: the codec leaves the key out
  // for the first, while "" is still a value to write.
  std::optional<std::string> working_dir;
  std::optional<std::string> executable;
  friend bool operator==(const LaunchOverrides&, const LaunchOverrides&) = default;
};

struct CustomGame {
  std::string id;
  std::string name;
  // A path is described as a plain string in the shapes, so this field looks the same in JSON as
  // the text one in CustomGameInput.
  std::filesystem::path executable;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> working_dir;
  std::map<std::string, std::string> env;
};

struct TwoTexts {
  std::optional<std::string> a;
  std::optional<std::string> b;
  friend bool operator==(const TwoTexts&, const TwoTexts&) = default;
};

enum class Platform { Windows, Linux, Mac };
enum class Tool { UnityHub };
enum class Pair { One, Two };
// Without enumerators there is no word to read or write; this is the empty edge case of the Words
// form.
enum class Nothing {};
enum class Decision { Once, Always, Deny };

// These initial values agree with the fallback in the codec. Change both together, or a
// default-constructed object and one read from {} will differ.
struct Notifications {
  bool update_available = true;
  bool download_complete = true;
};

struct LibraryGame {
  std::string id;
  std::optional<std::string> display_name;
  bool custom = false;
  bool installed_only = false;
  std::optional<std::string> installed_version;
};

struct Settings {
  // Must stay equal to what two() returns in the codec, which is the value used when the key is
  // missing.
  std::uint32_t schema_version = 2;
  std::string default_install_dir;
  // The two caps are independent members in different units. Nothing here converts one to the
  // other or checks that they agree.
  std::optional<std::uint64_t> bandwidth_cap_bytes_per_sec;
  std::optional<std::uint64_t> bandwidth_cap_mb_per_sec;
  Notifications notifications;
  // Starts as false, while the codec falls back to true. A default-constructed Settings therefore
  // differs from one read from text that lacks this key.
  bool session_channel_enabled = false;
  std::optional<std::string> dev_api_base_url;
  std::map<std::string, std::string> game_shortcuts;
};

// ChangeOp: internally tagged.
struct Add {
  std::string name;
  std::optional<std::string> range;
  bool prerelease = false;
  std::optional<std::string> repository;
  bool alongside_mck = false;
};
struct Remove {
  std::string name;
};
struct Upgrade {
  std::optional<std::string> name;
};
// Carries no data: being the active alternative of ChangeOp is all it says.
struct Resolve {};
struct Repair {};
using ChangeOp = std::variant<Add, Remove, Upgrade, Resolve, Repair>;

// ShortcutChoice: externally tagged with data.
struct Unplaced {};
struct Placed {
  std::string path;
};
struct Deleted {};
using ShortcutChoice = std::variant<Unplaced, Placed, Deleted>;

// The two-form reading of a launch-override entry.
using Entry = std::variant<std::map<std::string, LaunchOverrides>, LaunchOverrides>;

// Package-manager flavour: document-ordered maps, other keys kept.
struct RepoConfig {
  std::string url;
  std::optional<std::string> name;
  std::optional<std::string> id;
  records::OrderedMap<std::string> headers;
};
struct Config {
  std::vector<RepoConfig> repositories;
  // Receives the keys that the codec's field list does not name, through other_keys.
  records::OrderedMap<records::Value> other;
};

struct Publisher {
  std::string id;
  std::string handle;
  bool verified = false;
};

// A family whose records let a repeated key take the later value.
struct Lenient {
  std::string id;
  records::OrderedMap<std::string> tags;
};

struct ApiConfig {
  std::string base_url;
  std::string auth_url;
};
struct AppConfig {
  ApiConfig api;
  bool require_login = false;
  std::optional<std::string> note;
  Decision decision = Decision::Once;
};

}  // namespace fixture

// Each field pairs a member pointer with its JSON key, and a field without optional() must be
// present in the text. Here {"name":"a","executable":"b"} is complete, and the other three keys
// may be missing. The specialization belongs to namespace records, so field needs no qualification
// inside it.
template <>
struct records::Codec<fixture::CustomGameInput> : records::Record<fixture::CustomGameInput> {
  using T = fixture::CustomGameInput;
  static constexpr std::string_view name = "CustomGameInput";
  static constexpr auto fields =
      std::tuple(field<&T::name>("name"), field<&T::executable>("executable"), field<&T::args>("args").optional(),
                 field<&T::working_dir>("working_dir").optional(), field<&T::env>("env").optional());
};

template <>
struct records::Codec<fixture::LaunchRequest> : records::Record<fixture::LaunchRequest> {
  using T = fixture::LaunchRequest;
  static constexpr std::string_view name = "LaunchRequest";
  static constexpr auto fields =
      std::tuple(field<&T::profile_id>("profile_id").optional(), field<&T::extra_args>("extra_args").optional());
};

template <>
struct records::Codec<fixture::LaunchOverrides> : records::Record<fixture::LaunchOverrides> {
  using T = fixture::LaunchOverrides;
  static constexpr std::string_view name = "LaunchOverrides";
  // The alias is accepted on reading only; writing uses "args". args and env are always written,
  // even when empty, whereas the last two keys are left out when absent and so never appear as
  // null.
  static constexpr auto fields =
      std::tuple(field<&T::args>("args").alias("extra_args").optional(), field<&T::env>("env").optional(),
                 field<&T::working_dir>("working_dir").optional().omit_if_absent(),
                 field<&T::executable>("executable").optional().omit_if_absent());
};

template <>
struct records::Codec<fixture::CustomGame> : records::Record<fixture::CustomGame> {
  using T = fixture::CustomGame;
  static constexpr std::string_view name = "CustomGame";
  // Only working_dir is left out when absent. In CustomGameInput the same member lacks
  // omit_if_absent(), so there its key is always written and its value may be null.
  static constexpr auto fields =
      std::tuple(field<&T::id>("id"), field<&T::name>("name"), field<&T::executable>("executable"),
                 field<&T::args>("args").optional(), field<&T::working_dir>("working_dir").optional().omit_if_absent(),
                 field<&T::env>("env").optional());
};

template <>
struct records::Codec<fixture::TwoTexts> : records::Record<fixture::TwoTexts> {
  using T = fixture::TwoTexts;
  static constexpr std::string_view name = "TwoTexts";
  static constexpr auto fields = std::tuple(field<&T::a>("a").optional(), field<&T::b>("b").optional());
};

template <>
struct records::Codec<fixture::Platform> : records::Words<fixture::Platform> {
  using E = fixture::Platform;
  static constexpr std::string_view name = "Platform";
  // The word, not the enumerator's name, is what appears in JSON, so an enumerator can be renamed
  // freely but changing a word changes the format. An enumerator added above needs its own entry
  // here.
  static constexpr std::array words = {Word<E>{E::Windows, "windows"}, Word<E>{E::Linux, "linux"},
                                       Word<E>{E::Mac, "mac"}};
};

template <>
struct records::Codec<fixture::Tool> : records::Words<fixture::Tool> {
  using E = fixture::Tool;
  static constexpr std::string_view name = "Tool";
  // The text is free of C++ naming rules, so it can hold a hyphen. The array's size is deduced
  // from its entries.
  static constexpr std::array words = {Word<E>{E::UnityHub, "unity-hub"}};
};

template <>
struct records::Codec<fixture::Pair> : records::Words<fixture::Pair> {
  using E = fixture::Pair;
  static constexpr std::string_view name = "Pair";
  // The shape lists the words in this order. Wrapped in records::Open, the same enum is described
  // with the same words plus "open":true.
  static constexpr std::array words = {Word<E>{E::One, "one"}, Word<E>{E::Two, "two"}};
};

template <>
struct records::Codec<fixture::Nothing> : records::Words<fixture::Nothing> {
  using E = fixture::Nothing;
  static constexpr std::string_view name = "Nothing";
  // The element type and size are spelled out because std::array cannot deduce them from empty
  // braces.
  static constexpr std::array<Word<E>, 0> words = {};
};

template <>
struct records::Codec<fixture::Decision> : records::Words<fixture::Decision> {
  using E = fixture::Decision;
  static constexpr std::string_view name = "Decision";
  static constexpr std::array words = {Word<E>{E::Once, "once"}, Word<E>{E::Always, "always"},
                                       Word<E>{E::Deny, "deny"}};
};

template <>
struct records::Codec<fixture::Notifications> : records::Record<fixture::Notifications> {
  using T = fixture::Notifications;
  // Differs from the C++ type's name. The shape definition and references to it go by this text.
  static constexpr std::string_view name = "NotificationSettings";
  // Has to stand above fields: the initializer of a static member sees only class members already
  // declared.
  static bool yes() { return true; }
  static constexpr auto fields = std::tuple(field<&T::update_available>("update_available").or_else(&yes),
                                            field<&T::download_complete>("download_complete").or_else(&yes));
};

template <>
struct records::Codec<fixture::LibraryGame> : records::Record<fixture::LibraryGame> {
  using T = fixture::LibraryGame;
  static constexpr std::string_view name = "LibraryGame";
  // Only id is required. custom is written even when false, while installed_only is dropped when
  // false and installed_version when absent, so a missing installed_only key and an explicit false
  // mean the same.
  static constexpr auto fields = std::tuple(
      field<&T::id>("id"), field<&T::display_name>("display_name").optional().array_required_place(),
      field<&T::custom>("custom").optional(), field<&T::installed_only>("installed_only").optional().omit_if_false(),
      field<&T::installed_version>("installed_version").optional().omit_if_absent());
};

template <>
struct records::Codec<fixture::Settings> : records::Record<fixture::Settings> {
  using T = fixture::Settings;
  static constexpr std::string_view name = "Settings";
  // The fallbacks are functions, so their values are made when a key is missing and not stored in
  // the field list.
  static std::uint32_t two() { return 2; }
  static bool yes() { return true; }
  // Returns a value-initialized Notifications, so a missing object gets both flags as true from
  // the struct's own initializers.
  static fixture::Notifications both() { return {}; }
  // default_install_dir is the one key that must be present; all others have a fallback or are
  // optional. The megabyte cap also answers to "bandwidth_cap_mbps" and is marked read_only().
  // game_shortcuts is left out when the map is empty.
  static constexpr auto fields = std::tuple(
      field<&T::schema_version>("schema_version").or_else(&two), field<&T::default_install_dir>("default_install_dir"),
      field<&T::bandwidth_cap_bytes_per_sec>("bandwidth_cap_bytes_per_sec").optional(),
      field<&T::bandwidth_cap_mb_per_sec>("bandwidth_cap_mb_per_sec")
          .alias("bandwidth_cap_mbps")
          .optional()
          .read_only(),
      field<&T::notifications>("notifications").or_else(&both),
      field<&T::session_channel_enabled>("session_channel_enabled").or_else(&yes),
      field<&T::dev_api_base_url>("dev_api_base_url").optional().omit_if_absent(),
      field<&T::game_shortcuts>("game_shortcuts").optional().omit_if_empty());
};

template <>
struct records::Codec<fixture::Add> : records::Record<fixture::Add> {
  using T = fixture::Add;
  static constexpr std::string_view name = "Add";
  static constexpr std::string_view expecting = "struct variant ChangeOp::Add";
  // The JSON key "alongsideMck" is camel case, unlike the member, so the key cannot be derived
  // from the member's name.
  static constexpr auto fields = std::tuple(
      field<&T::name>("name"), field<&T::range>("range").optional(), field<&T::prerelease>("prerelease").optional(),
      field<&T::repository>("repository").optional(), field<&T::alongside_mck>("alongsideMck").optional());
};
template <>
struct records::Codec<fixture::Remove> : records::Record<fixture::Remove> {
  using T = fixture::Remove;
  static constexpr std::string_view name = "Remove";
  static constexpr std::string_view expecting = "struct variant ChangeOp::Remove";
  static constexpr auto fields = std::tuple(field<&T::name>("name"));
};
template <>
struct records::Codec<fixture::Upgrade> : records::Record<fixture::Upgrade> {
  using T = fixture::Upgrade;
  static constexpr std::string_view name = "Upgrade";
  static constexpr std::string_view expecting = "struct variant ChangeOp::Upgrade";
  static constexpr auto fields = std::tuple(field<&T::name>("name").optional());
};
template <>
struct records::Codec<fixture::Resolve> : records::Record<fixture::Resolve> {
  static constexpr std::string_view name = "Resolve";
  // An empty tuple still makes this an object. Under ChangeOp it holds nothing but the tag:
  // {"kind":"resolve"}.
  static constexpr auto fields = std::tuple();
};
template <>
struct records::Codec<fixture::Repair> : records::Record<fixture::Repair> {
  static constexpr std::string_view name = "Repair";
  static constexpr auto fields = std::tuple();
};
template <>
struct records::Codec<fixture::ChangeOp> : records::Tagged<fixture::ChangeOp> {
  static constexpr std::string_view name = "ChangeOp";
  static constexpr std::string_view tag = "kind";
  // Matched by position with the variant's alternatives: "add" belongs to Add at index 0, "repair"
  // to Repair at index 4. Reordering one list without the other would silently give a record the
  // wrong tag.
  static constexpr std::array<std::string_view, 5> words = {"add", "remove", "upgrade", "resolve", "repair"};
};

// A Unit has no fields, so in ShortcutChoice it is written as the bare word "unplaced" and not as
// an object.
template <>
struct records::Codec<fixture::Unplaced> : records::Unit<fixture::Unplaced> {
  static constexpr std::string_view name = "Unplaced";
};
template <>
struct records::Codec<fixture::Deleted> : records::Unit<fixture::Deleted> {
  static constexpr std::string_view name = "Deleted";
};
template <>
struct records::Codec<fixture::Placed> : records::Record<fixture::Placed> {
  using T = fixture::Placed;
  static constexpr std::string_view name = "Placed";
  static constexpr auto fields = std::tuple(field<&T::path>("path"));
};
template <>
struct records::Codec<fixture::ShortcutChoice> : records::External<fixture::ShortcutChoice> {
  static constexpr std::string_view name = "ShortcutChoice";
  // Also matched by position with the alternatives. Placed carries data, so it becomes an object
  // with its word as the key: {"placed":{"path":"p"}}.
  static constexpr std::array<std::string_view, 3> words = {"unplaced", "placed", "deleted"};
};

// No tag tells the alternatives apart, only their form. Every key of LaunchOverrides is optional,
// so {} fits both the map and the single record. A default-constructed Entry holds the map, the
// first alternative.
template <>
struct records::Codec<fixture::Entry> : records::Untagged<fixture::Entry> {
  static constexpr std::string_view name = "Entry";
};

template <>
struct records::Codec<fixture::RepoConfig> : records::Record<fixture::RepoConfig> {
  using T = fixture::RepoConfig;
  static constexpr std::string_view name = "RepoConfig";
  static constexpr auto fields = std::tuple(field<&T::url>("url"), field<&T::name>("name").optional(),
                                            field<&T::id>("id").optional(), field<&T::headers>("headers").optional());
};
template <>
struct records::Codec<fixture::Config> : records::Record<fixture::Config> {
  using T = fixture::Config;
  static constexpr std::string_view name = "Config";
  // Naming this member is what makes the codec keep unlisted keys; the shape then gains a "rest"
  // entry that admits any JSON value.
  static constexpr auto other_keys = &T::other;
  static constexpr auto fields = std::tuple(field<&T::repositories>("repositories").optional());
};

template <>
struct records::Codec<fixture::Publisher> : records::Record<fixture::Publisher> {
  using T = fixture::Publisher;
  static constexpr std::string_view name = "Publisher";
  // optional() does not need a std::optional member: these are a plain string, string and bool, so
  // once read, a missing key cannot be told from a default value.
  static constexpr auto fields = std::tuple(field<&T::id>("id").optional(), field<&T::handle>("handle").optional(),
                                            field<&T::verified>("verified").optional());
};

template <>
struct records::Codec<fixture::Lenient> : records::Record<fixture::Lenient> {
  using T = fixture::Lenient;
  static constexpr std::string_view name = "Lenient";
  // Set per codec, so it covers this record's own keys: {"id":"a","id":"b"} reads as "b".
  static constexpr Repeats repeats = Repeats::LaterWins;
  static constexpr auto fields = std::tuple(field<&T::id>("id"), field<&T::tags>("tags").optional());
};

template <>
struct records::Codec<fixture::ApiConfig> : records::Record<fixture::ApiConfig> {
  using T = fixture::ApiConfig;
  static constexpr std::string_view name = "ApiConfig";
  static constexpr auto fields = std::tuple(field<&T::base_url>("base_url"), field<&T::auth_url>("auth_url"));
};
template <>
struct records::Codec<fixture::AppConfig> : records::Record<fixture::AppConfig> {
  using T = fixture::AppConfig;
  static constexpr std::string_view name = "AppConfig";
  // note is a std::optional member without the optional() marker, unlike the other such members in
  // this header. Keep that difference when editing, since it is a case of its own.
  static constexpr auto fields = std::tuple(field<&T::api>("api"), field<&T::require_login>("require_login"),
                                            field<&T::note>("note"), field<&T::decision>("decision"));
};

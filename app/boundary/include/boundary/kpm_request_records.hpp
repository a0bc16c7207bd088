#pragma once
// What the page sends to the package manager's commands: a change to a
// project's packages, a new project, a change of preferences; and the tool
// that check_tool looks for, with its answer.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/records.hpp"

namespace boundary::kpm {

// One change to a project's packages, tagged by "kind" (anywhere in the object);
// the array form starts with the word.
struct Add {
  std::string name;
  std::optional<std::string> range;
  bool prerelease = false;
  std::optional<std::string> repository;  // answers a "chooseRepository" outcome
  bool alongside_mck = false;
  friend bool operator==(const Add&, const Add&) = default;
};
struct Remove {
  std::string name;
  friend bool operator==(const Remove&, const Remove&) = default;
};
struct Upgrade {
  std::optional<std::string> name;  // none: every package with an update
  friend bool operator==(const Upgrade&, const Upgrade&) = default;
};
struct Resolve {
  friend bool operator==(const Resolve&, const Resolve&) = default;
};
struct Repair {
  friend bool operator==(const Repair&, const Repair&) = default;
};
using ChangeOp = std::variant<Add, Remove, Upgrade, Resolve, Repair>;

// A new project from a template.
struct CreateRequest {
  std::string template_id;
  std::string parent_dir;
  std::string name;
  std::optional<std::string> unity;
  std::vector<std::string> approve;
  friend bool operator==(const CreateRequest&, const CreateRequest&) = default;
};

// A change of the package manager's preferences: absent and null leave a value as it is.
struct PrefsUpdate {
  std::optional<std::string> projects_dir;
  std::optional<bool> prerelease;
  std::optional<bool> setup_complete;
  std::optional<std::string> dev_registry_url;
  friend bool operator==(const PrefsUpdate&, const PrefsUpdate&) = default;
};

// An approval key the page sends back: "repo:<repository>" or "publisher:<publisher>".
struct Approval {
  enum class Kind { Repository, Publisher };
  Kind kind = Kind::Repository;
  std::string name;
  friend bool operator==(const Approval&, const Approval&) = default;
};
// Fails with "`<entry>` is not an approval".
std::expected<Approval, std::string> parse_approval(std::string_view entry);

// The developer override of the registry address, trimmed (Unicode white
// space): none when it is empty (the override is removed); otherwise it must
// pass net::url::https_or_local_http.
std::expected<std::optional<std::string>, std::string> check_dev_registry_url(std::string_view text);

}  // namespace boundary::kpm

namespace boundary {

// The external tool check_tool looks for.
enum class Tool { UnityHub };

// The reply of check_tool (snake_case, unlike the package manager's views).
struct ToolStatus {
  bool installed = false;
  std::optional<std::string> location;
  std::string download_url;
};

}  // namespace boundary

namespace records {

template <>
struct Codec<boundary::kpm::Add> : Record<boundary::kpm::Add> {
  using T = boundary::kpm::Add;
  static constexpr std::string_view name = "Add";
  static constexpr std::string_view expecting = "struct variant ChangeOp::Add";
  static constexpr auto fields = std::tuple(
      field<&T::name>("name"), field<&T::range>("range").optional(), field<&T::prerelease>("prerelease").optional(),
      field<&T::repository>("repository").optional(), field<&T::alongside_mck>("alongsideMck").optional());
};
template <>
struct Codec<boundary::kpm::Remove> : Record<boundary::kpm::Remove> {
  using T = boundary::kpm::Remove;
  static constexpr std::string_view name = "Remove";
  static constexpr std::string_view expecting = "struct variant ChangeOp::Remove";
  static constexpr auto fields = std::tuple(field<&T::name>("name"));
};
template <>
struct Codec<boundary::kpm::Upgrade> : Record<boundary::kpm::Upgrade> {
  using T = boundary::kpm::Upgrade;
  static constexpr std::string_view name = "Upgrade";
  static constexpr std::string_view expecting = "struct variant ChangeOp::Upgrade";
  static constexpr auto fields = std::tuple(field<&T::name>("name").optional());
};
template <>
struct Codec<boundary::kpm::Resolve> : Record<boundary::kpm::Resolve> {
  static constexpr std::string_view name = "Resolve";
  static constexpr auto fields = std::tuple();
};
template <>
struct Codec<boundary::kpm::Repair> : Record<boundary::kpm::Repair> {
  static constexpr std::string_view name = "Repair";
  static constexpr auto fields = std::tuple();
};
template <>
struct Codec<boundary::kpm::ChangeOp> : Tagged<boundary::kpm::ChangeOp> {
  static constexpr std::string_view name = "ChangeOp";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 5> words = {"add", "remove", "upgrade", "resolve", "repair"};
  // A member given twice fails the argument, tag or not.
  static constexpr Repeats repeats = Repeats::Refuse;
};

template <>
struct Codec<boundary::kpm::CreateRequest> : Record<boundary::kpm::CreateRequest> {
  using T = boundary::kpm::CreateRequest;
  static constexpr std::string_view name = "CreateRequest";
  // Read strictly in the command argument too: a key given twice is refused.
  static constexpr Repeats repeats = Repeats::Refuse;
  static constexpr auto fields =
      std::tuple(field<&T::template_id>("template"), field<&T::parent_dir>("parentDir"), field<&T::name>("name"),
                 field<&T::unity>("unity").optional().array_required_place(), field<&T::approve>("approve").optional());
};

template <>
struct Codec<boundary::kpm::PrefsUpdate> : Record<boundary::kpm::PrefsUpdate> {
  using T = boundary::kpm::PrefsUpdate;
  static constexpr std::string_view name = "PrefsUpdate";
  static constexpr std::string_view contract_name = "KpmPrefsUpdate";
  static constexpr auto fields =
      std::tuple(field<&T::projects_dir>("projectsDir").optional().array_required_place(),
                 field<&T::prerelease>("prerelease").optional().array_required_place(),
                 field<&T::setup_complete>("setupComplete").optional().array_required_place(),
                 field<&T::dev_registry_url>("devRegistryUrl").optional().array_required_place());
};

template <>
struct Codec<boundary::Tool> : Words<boundary::Tool> {
  using E = boundary::Tool;
  static constexpr std::string_view name = "Tool";
  static constexpr std::array words = {Word<E>{E::UnityHub, "unity-hub"}};
};

template <>
struct Codec<boundary::ToolStatus> : Record<boundary::ToolStatus> {
  using T = boundary::ToolStatus;
  static constexpr std::string_view name = "ToolStatus";
  static constexpr auto fields = std::tuple(field<&T::installed>("installed"), field<&T::location>("location"),
                                            field<&T::download_url>("download_url"));
};

}  // namespace records

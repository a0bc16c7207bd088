#pragma once
// The registry's publish records (the GraphQL variables of a publish and the
// pieces of its replies), the result of the publish commands, and the checks a
// template definition passes before kpm_template_save writes it.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kpm-core/template.hpp"
#include "records/records.hpp"

namespace boundary::kpm {

using kpm_core::templates::TemplateDefinition;

// The checks of kpm_template_save, in order: the id, the base, each dependency
// range, the original id, and that no other definition has the id (saving a
// definition under its own original id is allowed). The error is the command's text.
std::expected<void, std::string> check_template_save(const TemplateDefinition& definition,
                                                     const std::optional<std::string>& original_id,
                                                     const std::function<bool(std::string_view id)>& id_taken);

// The variable `input` of BeginPublish.
struct KpmBeginPublishInput {
  std::string name;
  std::string version;
  std::uint64_t size = 0;
  std::string sha256;  // hexadecimal
  std::optional<std::string> signature;
  std::string manifest;  // the package's package.json as text
};

struct BeginPublishVariables {
  KpmBeginPublishInput input;
};

struct KpmUploadedPart {
  std::int64_t part_number = 0;
  std::string etag;
};

struct CompletePublishVariables {
  std::string id;
  std::optional<std::vector<KpmUploadedPart>> parts;  // null after a single-request upload
};

struct AbortPublishVariables {
  std::string id;
};

// The state of a publish record; a word the launcher does not know is kept as text.
enum class PublishStateWord { Uploading, Pending, Listed, Rejected, Quarantined, Aborted };
using PublishState = records::Open<PublishStateWord>;

// One reason in the CompletePublish reply.
struct RemoteReason {
  std::string code;
  std::optional<std::string> path;
  std::string message;
  friend bool operator==(const RemoteReason&, const RemoteReason&) = default;
};
// "<code> (<path>): <message>", or "<code>: <message>" without a path.
std::string to_text(const RemoteReason& reason);

// Which credential sent a publish.
enum class PublishCredential { ApiKey, Session };

inline constexpr std::string_view no_publish_credential =
    "sign in, or create an API key with the kpm_publish scope in Settings";

struct PublishResult {
  std::string id;
  std::string name;
  std::string version;
  std::string state;                  // the PublishState as text
  std::vector<std::string> reasons;   // each RemoteReason's text form
  std::vector<std::string> warnings;
  PublishCredential credential = PublishCredential::Session;
};

}  // namespace boundary::kpm

namespace records {

template <>
struct Codec<boundary::kpm::KpmBeginPublishInput> : Record<boundary::kpm::KpmBeginPublishInput> {
  using T = boundary::kpm::KpmBeginPublishInput;
  static constexpr std::string_view name = "KpmBeginPublishInput";
  static constexpr auto fields =
      std::tuple(field<&T::name>("name"), field<&T::version>("version"), field<&T::size>("size"),
                 field<&T::sha256>("sha256"), field<&T::signature>("signature"), field<&T::manifest>("manifest"));
};

template <>
struct Codec<boundary::kpm::BeginPublishVariables> : Record<boundary::kpm::BeginPublishVariables> {
  using T = boundary::kpm::BeginPublishVariables;
  static constexpr std::string_view name = "BeginPublishVariables";
  static constexpr auto fields = std::tuple(field<&T::input>("input"));
};

template <>
struct Codec<boundary::kpm::KpmUploadedPart> : Record<boundary::kpm::KpmUploadedPart> {
  using T = boundary::kpm::KpmUploadedPart;
  static constexpr std::string_view name = "KpmUploadedPart";
  static constexpr auto fields = std::tuple(field<&T::part_number>("partNumber"), field<&T::etag>("etag"));
};

template <>
struct Codec<boundary::kpm::CompletePublishVariables> : Record<boundary::kpm::CompletePublishVariables> {
  using T = boundary::kpm::CompletePublishVariables;
  static constexpr std::string_view name = "CompletePublishVariables";
  static constexpr auto fields = std::tuple(field<&T::id>("id"), field<&T::parts>("parts"));
};

template <>
struct Codec<boundary::kpm::AbortPublishVariables> : Record<boundary::kpm::AbortPublishVariables> {
  using T = boundary::kpm::AbortPublishVariables;
  static constexpr std::string_view name = "AbortPublishVariables";
  static constexpr auto fields = std::tuple(field<&T::id>("id"));
};

template <>
struct Codec<boundary::kpm::PublishStateWord> : Words<boundary::kpm::PublishStateWord> {
  using E = boundary::kpm::PublishStateWord;
  static constexpr std::string_view name = "PublishState";
  static constexpr std::array words = {Word<E>{E::Uploading, "uploading"}, Word<E>{E::Pending, "pending"},
                                       Word<E>{E::Listed, "listed"},       Word<E>{E::Rejected, "rejected"},
                                       Word<E>{E::Quarantined, "quarantined"}, Word<E>{E::Aborted, "aborted"}};
};

template <>
struct Codec<boundary::kpm::RemoteReason> : Record<boundary::kpm::RemoteReason> {
  using T = boundary::kpm::RemoteReason;
  static constexpr std::string_view name = "RemoteReason";
  static constexpr auto fields = std::tuple(field<&T::code>("code"),
                                            field<&T::path>("path").optional().array_required_place(),
                                            field<&T::message>("message"));
};

template <>
struct Codec<boundary::kpm::PublishCredential> : Words<boundary::kpm::PublishCredential> {
  using E = boundary::kpm::PublishCredential;
  static constexpr std::string_view name = "PublishCredential";
  static constexpr std::array words = {Word<E>{E::ApiKey, "apiKey"}, Word<E>{E::Session, "session"}};
};

template <>
struct Codec<boundary::kpm::PublishResult> : Record<boundary::kpm::PublishResult> {
  using T = boundary::kpm::PublishResult;
  static constexpr std::string_view name = "PublishResult";
  static constexpr auto fields =
      std::tuple(field<&T::id>("id"), field<&T::name>("name"), field<&T::version>("version"),
                 field<&T::state>("state"), field<&T::reasons>("reasons"), field<&T::warnings>("warnings"),
                 field<&T::credential>("credential"));
};

}  // namespace records

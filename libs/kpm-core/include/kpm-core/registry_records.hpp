/*
 * Gives each registry operation as one struct that ties together its GraphQL document, the
 * variables it sends and the type its reply data reads into. RegistryClient::execute passes the
 * operation to request_body for the POST text, then read_reply decodes the answer as
 * GraphQlResponse of the operation's Data, looking at errors before data. The Codec
 * specializations at the end link each C++ member to its JSON name and decide which members may be
 * missing. A field therefore lives in three places, the document's selection, the struct and the
 * codec, and has to change in all of them together.
 */
#pragma once

// What crosses the registry's GraphQL endpoint: the four operations with their
// documents and variables, and the records of their replies, read by the
// registry's rules (a repeated key or a missing required field makes the reply
// unreadable, integers exact and in range, 127 levels at most).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "kpm-core/errors.hpp"
#include "kpm-core/registry.hpp"
#include <net/graphql.hpp>
#include <records/records.hpp>

namespace kpm_core::registry {

// --- Variables ---------------------------------------------------------------

// The variable `input` of BeginPublish.
struct KpmBeginPublishInput {
  std::string name;
  std::string version;
  std::uint64_t size = 0;
  std::string sha256;  // hexadecimal
  // None is sent when there is no signature; the codec does not mark the member optional, the same
  // form as `parts` of CompletePublish.
  std::optional<std::string> signature;
  std::string manifest;  // the package's package.json as text
};

// The wrapper adds the level GraphQL expects: the keys of the variables object are the names after
// "$" in the document, here `input`.
struct BeginPublishVariables {
  KpmBeginPublishInput input;
};

struct KpmUploadedPart {
  // The same signed type as BeginPublishPart::part_number, so a number from the begin reply goes
  // back without conversion.
  std::int64_t part_number = 0;
  std::string etag;
  friend bool operator==(const KpmUploadedPart&, const KpmUploadedPart&) = default;
};

struct CompletePublishVariables {
  std::string id;
  std::optional<std::vector<KpmUploadedPart>> parts;  // null after a single-request upload
};

struct AbortPublishVariables {
  std::string id;
};

// --- Replies -----------------------------------------------------------------

// The state of a publish record; a word kpm does not know is kept as text.
enum class PublishStateWord { Uploading, Pending, Listed, Rejected, Quarantined, Aborted };
using PublishState = records::Open<PublishStateWord>;

// The one reason type (reasons of a publish record and of a registry error).
using RemoteReason = errors::RemoteReason;

// The reply envelope: `errors` may be missing (none) but not null.
template <class Data>
struct GraphQlResponse {
  // Left empty when the reply has no data; read_reply then fails through require_data, but only
  // after it has found `errors` empty.
  std::optional<Data> data;
  // One entry is enough to fail the operation, even when `data` was read as well; read_reply
  // reports the first and drops the rest.
  std::vector<GraphQlError> errors;
};

struct BeginPublishPart {
  std::int64_t part_number = 0;
  std::string url;
};

struct UploadHeader {
  std::string name;
  std::string value;
};

struct BeginPublishUpload {
  std::string kind;  // "single" or "multipart", compared exactly
  // This and the next two members may each be missing whatever `kind` says. Reading does not check
  // that they fit the kind, so the user of the record has to test the one it needs.
  std::optional<std::string> url;
  std::optional<std::string> upload_id;
  std::optional<std::vector<BeginPublishPart>> parts;
  // Required for every kind. The signed type also admits zero and negative numbers, so check it
  // before dividing by it.
  std::int64_t part_size = 0;
  std::vector<UploadHeader> headers;
};

struct BeginPublishRecord {
  std::string id;
  BeginPublishUpload upload;
};

struct PublishProgress {
  std::optional<std::string> step;
  std::uint64_t bytes_hashed = 0;
  std::uint64_t total_bytes = 0;
  friend bool operator==(const PublishProgress&, const PublishProgress&) = default;
};

struct PublishRecord {
  std::string id;
  std::string name;
  std::string version;
  // Open, so a state added by the registry later does not make the whole reply unreadable; code
  // that switches on the known words needs a branch for the text case.
  PublishState state;
  std::vector<RemoteReason> reasons;
  PublishProgress progress;
};

struct MeNamespace {
  std::string prefix;
  bool verified = false;
};

struct MeRecord {
  std::string id;
  std::optional<std::string> handle;
  std::vector<std::string> scopes;
  bool gate_satisfied = false;
  std::vector<MeNamespace> namespaces;
};

// This and the next three structs stand for the selection inside `kpm { ... }`, one per operation.
// With ResponseData around them, the id of a begun publish is reached as
// data.kpm.begin_publish.id.
struct BeginPublishKpm {
  BeginPublishRecord begin_publish;
};
struct CompletePublishKpm {
  PublishRecord complete_publish;
};
struct AbortPublishKpm {
  // A plain boolean in the reply, which is why the AbortPublish document selects no fields under
  // abortPublish.
  bool abort_publish = false;
};
struct MeKpm {
  MeRecord me;
};

// `ResponseData`: the one required field `kpm`.
template <class Kpm>
struct ResponseData {
  Kpm kpm;
};

// --- Operations ----------------------------------------------------------------

struct BeginPublish {
  // Sent as operationName, so it has to equal the name after `mutation` in the document; GraphQL
  // picks the operation to run by it.
  static constexpr std::string_view name = "BeginPublish";
  // Has to select every field the reply codecs require. Dropping partSize here, for example, would
  // leave it out of the reply and make each BeginPublish reply unreadable.
  static constexpr std::string_view document =
      "mutation BeginPublish($input: KpmBeginPublishInput!) {\n  kpm {\n    beginPublish(input: $input) {\n      id\n"
      "      upload {\n        kind\n        url\n        uploadId\n        parts {\n          partNumber\n"
      "          url\n        }\n        partSize\n        headers {\n          name\n          value\n        }\n"
      "      }\n    }\n  }\n}\n";
  using Variables = BeginPublishVariables;
  using Data = ResponseData<BeginPublishKpm>;
  Variables variables;
};

struct CompletePublish {
  static constexpr std::string_view name = "CompletePublish";
  // `$parts` is a nullable list of non-null items, matching the optional vector in
  // CompletePublishVariables, while `$id` may not be null.
  static constexpr std::string_view document =
      "mutation CompletePublish($id: ID!, $parts: [KpmUploadedPart!]) {\n  kpm {\n    completePublish(id: $id, "
      "parts: $parts) {\n      id\n      name\n      version\n      state\n      reasons {\n        code\n        path\n"
      "        message\n      }\n      progress {\n        step\n        bytesHashed\n        totalBytes\n      }\n"
      "    }\n  }\n}\n";
  using Variables = CompletePublishVariables;
  using Data = ResponseData<CompletePublishKpm>;
  Variables variables;
};

struct AbortPublish {
  static constexpr std::string_view name = "AbortPublish";
  static constexpr std::string_view document =
      "mutation AbortPublish($id: ID!) {\n  kpm {\n    abortPublish(id: $id)\n  }\n}\n";
  using Variables = AbortPublishVariables;
  using Data = ResponseData<AbortPublishKpm>;
  Variables variables;
};

// Takes no variables, so the document has no parameter list and NoVariables fills the member that
// request_body reads from every operation.
struct Me {
  static constexpr std::string_view name = "Me";
  static constexpr std::string_view document =
      "query Me {\n  kpm {\n    me {\n      id\n      handle\n      scopes\n      gateSatisfied\n      namespaces {\n"
      "        prefix\n        verified\n      }\n    }\n  }\n}\n";
  using Variables = net::graphql::NoVariables;
  using Data = ResponseData<MeKpm>;
  Variables variables;
};

// The request body of an operation: {"variables":...,"query":...,"operationName":...}.
template <class Operation>
std::string request_body(const Operation& operation) {
  // Only `variables`, `document` and `name` are used here; Data matters later, when execute reads
  // the reply. A new operation needs all four.
  auto body = net::graphql::body(operation.variables, Operation::document, Operation::name);
  return body ? std::move(*body) : std::string();  // these records always write
}

// The reasons of a registry error's `extensions.reasons`: a list whose every
// element reads as a reason, else none.
std::optional<std::vector<RemoteReason>> decode_error_detail(const records::Value* value);

}  // namespace kpm_core::registry

namespace records {

// Writes the Codec of a plain registry record. The variadic tail carries the commas between fields
// into one tuple, and T lets the entries name members as &T::member. It emits a full
// specialization, so the templates ResponseData and GraphQlResponse need theirs written out below.
#define KPM_REGISTRY_RECORD(Type, Name, ...)                                  \
  template <>                                                                 \
  struct Codec<kpm_core::registry::Type> : Record<kpm_core::registry::Type> { \
    using T = kpm_core::registry::Type;                                       \
    static constexpr std::string_view name = Name;                            \
    static constexpr auto fields = std::tuple(__VA_ARGS__);                   \
  }

KPM_REGISTRY_RECORD(KpmBeginPublishInput, "KpmBeginPublishInput", field<&T::name>("name"),
                    field<&T::version>("version"), field<&T::size>("size"), field<&T::sha256>("sha256"),
                    field<&T::signature>("signature"), field<&T::manifest>("manifest"));
KPM_REGISTRY_RECORD(BeginPublishVariables, "BeginPublishVariables", field<&T::input>("input"));
KPM_REGISTRY_RECORD(KpmUploadedPart, "KpmUploadedPart", field<&T::part_number>("partNumber"), field<&T::etag>("etag"));
KPM_REGISTRY_RECORD(CompletePublishVariables, "CompletePublishVariables", field<&T::id>("id"),
                    field<&T::parts>("parts"));
KPM_REGISTRY_RECORD(AbortPublishVariables, "AbortPublishVariables", field<&T::id>("id"));
// The names of the reply records spell the path to the selection: operation, then each nested
// field, here BeginPublish, Kpm, BeginPublish, Upload, Parts.
KPM_REGISTRY_RECORD(BeginPublishPart, "BeginPublishKpmBeginPublishUploadParts", field<&T::part_number>("partNumber"),
                    field<&T::url>("url"));
KPM_REGISTRY_RECORD(UploadHeader, "BeginPublishKpmBeginPublishUploadHeaders", field<&T::name>("name"),
                    field<&T::value>("value"));
// Only url, uploadId and parts may be missing. An upload without extra headers still has to carry
// an empty `headers` list, or the reply is unreadable.
KPM_REGISTRY_RECORD(BeginPublishUpload, "BeginPublishKpmBeginPublishUpload", field<&T::kind>("kind"),
                    field<&T::url>("url").optional().array_required_place(),
                    field<&T::upload_id>("uploadId").optional().array_required_place(),
                    field<&T::parts>("parts").optional().array_required_place(), field<&T::part_size>("partSize"),
                    field<&T::headers>("headers"));
KPM_REGISTRY_RECORD(BeginPublishRecord, "BeginPublishKpmBeginPublish", field<&T::id>("id"),
                    field<&T::upload>("upload"));
// `step` may be missing, but both byte counts are required, so progress that has not started has
// to arrive with explicit numbers.
KPM_REGISTRY_RECORD(PublishProgress, "CompletePublishKpmCompletePublishProgress",
                    field<&T::step>("step").optional().array_required_place(), field<&T::bytes_hashed>("bytesHashed"),
                    field<&T::total_bytes>("totalBytes"));
KPM_REGISTRY_RECORD(PublishRecord, "CompletePublishKpmCompletePublish", field<&T::id>("id"), field<&T::name>("name"),
                    field<&T::version>("version"), field<&T::state>("state"), field<&T::reasons>("reasons"),
                    field<&T::progress>("progress"));
KPM_REGISTRY_RECORD(MeNamespace, "MeKpmMeNamespaces", field<&T::prefix>("prefix"), field<&T::verified>("verified"));
KPM_REGISTRY_RECORD(MeRecord, "MeKpmMe", field<&T::id>("id"),
                    field<&T::handle>("handle").optional().array_required_place(), field<&T::scopes>("scopes"),
                    field<&T::gate_satisfied>("gateSatisfied"), field<&T::namespaces>("namespaces"));
KPM_REGISTRY_RECORD(BeginPublishKpm, "BeginPublishKpm", field<&T::begin_publish>("beginPublish"));
KPM_REGISTRY_RECORD(CompletePublishKpm, "CompletePublishKpm", field<&T::complete_publish>("completePublish"));
KPM_REGISTRY_RECORD(AbortPublishKpm, "AbortPublishKpm", field<&T::abort_publish>("abortPublish"));
KPM_REGISTRY_RECORD(MeKpm, "MeKpm", field<&T::me>("me"));

#undef KPM_REGISTRY_RECORD

// Pairs each enumerator with its word on the wire. "listed" reads as Listed, while a word without
// a row, such as "archived", stays text in PublishState. A new enumerator needs its row here.
template <>
struct Codec<kpm_core::registry::PublishStateWord> : Words<kpm_core::registry::PublishStateWord> {
  using E = kpm_core::registry::PublishStateWord;
  static constexpr std::string_view name = "PublishState";
  static constexpr std::array words = {Word<E>{E::Uploading, "uploading"},     Word<E>{E::Pending, "pending"},
                                       Word<E>{E::Listed, "listed"},           Word<E>{E::Rejected, "rejected"},
                                       Word<E>{E::Quarantined, "quarantined"}, Word<E>{E::Aborted, "aborted"}};
};

// The type belongs to kpm_core::errors but its codec is here, so code that reads or writes a
// RemoteReason has to include this header before using the codec.
template <>
struct Codec<kpm_core::errors::RemoteReason> : Record<kpm_core::errors::RemoteReason> {
  using T = kpm_core::errors::RemoteReason;
  static constexpr std::string_view name = "RemoteReason";
  static constexpr auto fields =
      std::tuple(field<&T::code>("code"), field<&T::path>("path").optional().array_required_place(),
                 field<&T::message>("message"));
};

template <class Kpm>
struct Codec<kpm_core::registry::ResponseData<Kpm>> : Record<kpm_core::registry::ResponseData<Kpm>> {
  using T = kpm_core::registry::ResponseData<Kpm>;
  static constexpr std::string_view name = "ResponseData";
  static constexpr auto fields = std::tuple(field<&T::kpm>("kpm"));
};

// Both members may be missing, so {} still reads and ends as the "no data" error.
// {"errors":[{"message":"x"}]} gives one error and no data, hence a `Registry` error;
// {"data":{"kpm":{"abortPublish":true}}} gives empty errors and the data of AbortPublish.
template <class Data>
struct Codec<kpm_core::registry::GraphQlResponse<Data>> : Record<kpm_core::registry::GraphQlResponse<Data>> {
  using T = kpm_core::registry::GraphQlResponse<Data>;
  static constexpr std::string_view name = "GraphQlResponse";
  static constexpr auto fields =
      std::tuple(field<&T::data>("data").optional().array_required_place(), field<&T::errors>("errors").optional());
};

}  // namespace records

/*
 * Carries account keys from the service's replies to the page in two layers. The reply structs
 * nest exactly as the replies do, down to a shared ApiKeyRecord, and to_view turns that record
 * into an ApiKeyView with plain texts in place of the open enumerations. The full secret appears
 * only in the create reply and in CreatedApiKey, never in the record or the view. CliKeyStatus
 * stands apart and describes a key held locally, not one listed by the service.
 */
#pragma once
// Account API keys: the create and revoke variables, the key record as the
// service returns it, the key as the page sees it, and the status of the
// package manager's stored command-line key.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/graphql_records.hpp"
#include "records/records.hpp"

namespace boundary {

// Service enumerations: an unknown text is kept and written back unchanged.
enum class ApiKeyScopeWord { KpmRead, KpmPublish, LauncherRead, LauncherWrite };
// Lists only the states this program knows by name. Code that switches on a status must also
// handle a text outside the three, which the open wrapper lets through.
enum class ApiKeyStatusWord { Active, Revoked, Expired };
using ApiKeyScope = records::Open<ApiKeyScopeWord>;
using ApiKeyStatus = records::Open<ApiKeyStatusWord>;

struct ApiKeysCreateVariables {
  std::string name;
  // Open values, so a scope this program does not know is sent to the service as it was given and
  // is not dropped on the way.
  std::vector<ApiKeyScope> scopes;  // as the page gave them
  std::optional<std::string> expires_at;
};

struct ApiKeysRevokeVariables {
  std::string id;
};

// The key record of the three replies; each reply names it differently.
struct ApiKeyRecord {
  // Identifies the key for ApiKeysRevokeVariables; the name and prefix are there for people to
  // recognise it by.
  std::string id;
  std::string name;
  std::string prefix;
  std::vector<ApiKeyScope> scopes;
  ApiKeyStatus status;
  std::string created_at;
  std::optional<std::string> expires_at;
  std::optional<std::string> last_used_at;
  std::optional<std::string> revoked_at;
  friend bool operator==(const ApiKeyRecord&, const ApiKeyRecord&) = default;
};
// This type and the two after it add no members. They exist as separate types so that each reply
// can have a codec with its own name, while code that takes an ApiKeyRecord accepts all three.
struct ApiKeysListApiKeysList : ApiKeyRecord {};
struct ApiKeysCreateApiKeysCreateApiKey : ApiKeyRecord {};
struct ApiKeysRevokeApiKeysRevoke : ApiKeyRecord {};

// ApiKeysList: data.apiKeys.list
struct ApiKeysListApiKeys {
  // May be empty for an account without keys; the wrapper struct is needed only because the reply
  // nests the list one level down.
  std::vector<ApiKeysListApiKeysList> list;
};
struct ApiKeysListData {
  ApiKeysListApiKeys api_keys;
};

// ApiKeysCreate: data.apiKeys.create
struct ApiKeysCreateApiKeysCreate {
  std::string key;  // the full key, shown once
  ApiKeysCreateApiKeysCreateApiKey api_key;
};
struct ApiKeysCreateApiKeys {
  ApiKeysCreateApiKeysCreate create;
};
struct ApiKeysCreateData {
  ApiKeysCreateApiKeys api_keys;
};

// ApiKeysRevoke: data.apiKeys.revoke
struct ApiKeysRevokeApiKeys {
  ApiKeysRevokeApiKeysRevoke revoke;
};
struct ApiKeysRevokeData {
  ApiKeysRevokeApiKeys api_keys;
};

// The key as the page receives it: scopes and status as their texts.
struct ApiKeyView {
  std::string id;
  std::string name;
  std::string prefix;
  std::vector<std::string> scopes;
  std::string status;
  std::string created_at;
  std::optional<std::string> expires_at;
  std::optional<std::string> last_used_at;
  std::optional<std::string> revoked_at;
  friend bool operator==(const ApiKeyView&, const ApiKeyView&) = default;
};

// Takes the shared base by reference, so the list, create and revoke replies all go through the
// same conversion. A scope or status this program does not know still reaches the page as the
// service's own text.
ApiKeyView to_view(const ApiKeyRecord& key);

// Keeps the full key beside the view and not inside it, so the view can be reused for listed and
// revoked keys without a place where a secret could end up.
struct CreatedApiKey {
  std::string key;
  ApiKeyView api_key;
};

struct CliKeyStatus {
  // Goes together with `prefix`: both are set or neither is. from_stored turns "  abcdefghijkl "
  // into stored with prefix "abcdefgh", and "abc" into stored with the whole "abc", as there are
  // fewer than eight characters. A text of blanks only counts as not stored, the same as no text.
  bool stored = false;
  std::optional<std::string> prefix;  // null when nothing is stored
  friend bool operator==(const CliKeyStatus&, const CliKeyStatus&) = default;

  // From the stored key text (none when the store holds nothing): the key
  // counts when it is not empty after trimming Unicode white space; the prefix
  // is its first eight characters after trimming. The key itself is never kept.
  static CliKeyStatus from_stored(std::optional<std::string_view> key);
};

}  // namespace boundary

namespace records {

template <>
struct Codec<boundary::ApiKeyScopeWord> : Words<boundary::ApiKeyScopeWord> {
  using E = boundary::ApiKeyScopeWord;
  // These texts are the service's spelling, so they may not be restyled to match the enumerators;
  // a word that differs would be treated as an unknown scope.
  static constexpr std::array words = {Word<E>{E::KpmRead, "kpm_read"}, Word<E>{E::KpmPublish, "kpm_publish"},
                                       Word<E>{E::LauncherRead, "launcher_read"},
                                       Word<E>{E::LauncherWrite, "launcher_write"}};
};

template <>
struct Codec<boundary::ApiKeyStatusWord> : Words<boundary::ApiKeyStatusWord> {
  using E = boundary::ApiKeyStatusWord;
  static constexpr std::array words = {Word<E>{E::Active, "active"}, Word<E>{E::Revoked, "revoked"},
                                       Word<E>{E::Expired, "expired"}};
};

template <>
struct Codec<boundary::ApiKeysCreateVariables> : Record<boundary::ApiKeysCreateVariables> {
  using T = boundary::ApiKeysCreateVariables;
  // Both variable records share this name although they are different types, so the name alone
  // does not tell which request is meant.
  static constexpr std::string_view name = "Variables";
  static constexpr auto fields =
      std::tuple(field<&T::name>("name"), field<&T::scopes>("scopes"), field<&T::expires_at>("expires_at"));
};

template <>
struct Codec<boundary::ApiKeysRevokeVariables> : Record<boundary::ApiKeysRevokeVariables> {
  using T = boundary::ApiKeysRevokeVariables;
  static constexpr std::string_view name = "Variables";
  static constexpr auto fields = std::tuple(field<&T::id>("id"));
};

namespace detail {
// Holds the field list once for the three reply types. The member pointers go through the base
// ApiKeyRecord, which works because a pointer to a base member also applies to a derived object. A
// specialization then adds only its name, and a field added here reaches all three replies.
template <class T>
struct ApiKeyRecordCodec : Record<T> {
  using K = boundary::ApiKeyRecord;
  static constexpr auto fields =
      std::tuple(field<&K::id>("id"), field<&K::name>("name"), field<&K::prefix>("prefix"), field<&K::scopes>("scopes"),
                 field<&K::status>("status"), field<&K::created_at>("created_at"),
                 boundary::nullable_place<&K::expires_at>("expires_at"),
                 boundary::nullable_place<&K::last_used_at>("last_used_at"),
                 boundary::nullable_place<&K::revoked_at>("revoked_at"));
};
}  // namespace detail

template <>
struct Codec<boundary::ApiKeysListApiKeysList> : detail::ApiKeyRecordCodec<boundary::ApiKeysListApiKeysList> {
  static constexpr std::string_view name = "ApiKeysListApiKeysList";
};
template <>
struct Codec<boundary::ApiKeysCreateApiKeysCreateApiKey>
    : detail::ApiKeyRecordCodec<boundary::ApiKeysCreateApiKeysCreateApiKey> {
  static constexpr std::string_view name = "ApiKeysCreateApiKeysCreateApiKey";
};
template <>
struct Codec<boundary::ApiKeysRevokeApiKeysRevoke> : detail::ApiKeyRecordCodec<boundary::ApiKeysRevokeApiKeysRevoke> {
  static constexpr std::string_view name = "ApiKeysRevokeApiKeysRevoke";
};

template <>
struct Codec<boundary::ApiKeysListApiKeys> : Record<boundary::ApiKeysListApiKeys> {
  using T = boundary::ApiKeysListApiKeys;
  static constexpr std::string_view name = "ApiKeysListApiKeys";
  static constexpr auto fields = std::tuple(field<&T::list>("list"));
};
template <>
struct Codec<boundary::ApiKeysListData> : Record<boundary::ApiKeysListData> {
  using T = boundary::ApiKeysListData;
  // The three reply roots all use this name; as C++ types they remain distinct, so their codecs do
  // not collide.
  static constexpr std::string_view name = "ResponseData";
  static constexpr auto fields = std::tuple(field<&T::api_keys>("apiKeys"));
};

template <>
struct Codec<boundary::ApiKeysCreateApiKeysCreate> : Record<boundary::ApiKeysCreateApiKeysCreate> {
  using T = boundary::ApiKeysCreateApiKeysCreate;
  static constexpr std::string_view name = "ApiKeysCreateApiKeysCreate";
  // The reply mixes styles: the outer level is apiKeys, this one api_key. Keys have to be copied
  // from the service as they are, not made uniform.
  static constexpr auto fields = std::tuple(field<&T::key>("key"), field<&T::api_key>("api_key"));
};
template <>
struct Codec<boundary::ApiKeysCreateApiKeys> : Record<boundary::ApiKeysCreateApiKeys> {
  using T = boundary::ApiKeysCreateApiKeys;
  static constexpr std::string_view name = "ApiKeysCreateApiKeys";
  static constexpr auto fields = std::tuple(field<&T::create>("create"));
};
template <>
struct Codec<boundary::ApiKeysCreateData> : Record<boundary::ApiKeysCreateData> {
  using T = boundary::ApiKeysCreateData;
  static constexpr std::string_view name = "ResponseData";
  static constexpr auto fields = std::tuple(field<&T::api_keys>("apiKeys"));
};

template <>
struct Codec<boundary::ApiKeysRevokeApiKeys> : Record<boundary::ApiKeysRevokeApiKeys> {
  using T = boundary::ApiKeysRevokeApiKeys;
  static constexpr std::string_view name = "ApiKeysRevokeApiKeys";
  static constexpr auto fields = std::tuple(field<&T::revoke>("revoke"));
};
template <>
struct Codec<boundary::ApiKeysRevokeData> : Record<boundary::ApiKeysRevokeData> {
  using T = boundary::ApiKeysRevokeData;
  static constexpr std::string_view name = "ResponseData";
  static constexpr auto fields = std::tuple(field<&T::api_keys>("apiKeys"));
};

template <>
struct Codec<boundary::ApiKeyView> : Record<boundary::ApiKeyView> {
  using T = boundary::ApiKeyView;
  static constexpr std::string_view name = "ApiKeyView";
  // Keeps the service's underscore keys, unlike the Accelerator records, whose keys are in camel
  // case. The optional times are written as null when missing.
  static constexpr auto fields =
      std::tuple(field<&T::id>("id"), field<&T::name>("name"), field<&T::prefix>("prefix"), field<&T::scopes>("scopes"),
                 field<&T::status>("status"), field<&T::created_at>("created_at"), field<&T::expires_at>("expires_at"),
                 field<&T::last_used_at>("last_used_at"), field<&T::revoked_at>("revoked_at"));
};

template <>
struct Codec<boundary::CreatedApiKey> : Record<boundary::CreatedApiKey> {
  using T = boundary::CreatedApiKey;
  static constexpr std::string_view name = "CreatedApiKey";
  // The only record for the page that contains the full key; `api_key` next to it is written
  // through ApiKeyView's codec.
  static constexpr auto fields = std::tuple(field<&T::key>("key"), field<&T::api_key>("api_key"));
};

template <>
struct Codec<boundary::CliKeyStatus> : Record<boundary::CliKeyStatus> {
  using T = boundary::CliKeyStatus;
  static constexpr std::string_view name = "CliKeyStatus";
  // With nothing stored the page still gets both keys, as {"stored": false, "prefix": null}.
  static constexpr auto fields = std::tuple(field<&T::stored>("stored"), field<&T::prefix>("prefix"));
};

}  // namespace records

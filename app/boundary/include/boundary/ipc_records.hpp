#pragma once
// The params and results of the local JSON-RPC endpoint's methods, the
// texts of its credential errors, and the chat-open payload.
//
// Params are read leniently where the methods say so; results are turned
// into generic values (ipc_result), so their keys come out sorted.
//
//   auto p = boundary::read_get_token_params(request.params);   // never fails
//   auto result = boundary::ipc_result(boundary::GetTokenResult{token, expires});

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/events.hpp"
#include "orvane-ipc/targets.hpp"
#include "records/records.hpp"

namespace boundary {

// ---------------------------------------------------------------------------
// Params (read)

struct GetTokenParams {
  bool rejected = false;  // the peer's last credential was refused: mint a new one
  friend bool operator==(const GetTokenParams&, const GetTokenParams&) = default;
};

struct ClientInfo {
  std::optional<std::string> name;
  std::optional<std::string> version;
  friend bool operator==(const ClientInfo&, const ClientInfo&) = default;
};

struct ProjectInfo {
  std::optional<std::string> path;
  std::optional<std::string> name;
  friend bool operator==(const ProjectInfo&, const ProjectInfo&) = default;
};

// What the program claims about itself.
struct RequestAccessParams {
  std::optional<std::string> purpose;
  std::optional<ClientInfo> client;
  std::optional<ProjectInfo> project;
  friend bool operator==(const RequestAccessParams&, const RequestAccessParams&) = default;
};

// Params of chat/open, and the chat-open payload (absent members left out).
using ChatTarget = orvane_ipc::ChatTarget;

// `params` is the request's member: null pointer or JSON null when it has none.
// Params that are missing or do not read count as the defaults, never an error.
GetTokenParams read_get_token_params(const records::Value* params);
RequestAccessParams read_request_access_params(const records::Value* params);
// Missing params give a target with neither member; params that do not read
// give the reader's error (its text is the invalid-params detail).
std::expected<ChatTarget, records::Error> read_chat_target(const records::Value* params);
inline constexpr Event<ChatTarget> chat_open_event{"chat-open"};

// ---------------------------------------------------------------------------
// Results (written as generic values)

struct GetTokenResult {
  std::string credential;
  std::int64_t expires_at = 0;  // seconds since the Unix epoch
};

struct RequestAccessResult {
  bool granted = true;
};

struct ProjectPackageStatus {
  std::string name;
  std::optional<std::string> version;    // null when requested but not locked
  std::optional<std::string> requested;  // null when locked but not requested
};

struct ProjectStatusResult {
  std::string project_path;
  std::optional<std::string> unity_version;
  bool managed = false;
  bool needs_migration = false;
  std::vector<ProjectPackageStatus> packages;
  std::vector<std::string> problems;
};

// The report of kpm/checkUpdates. `Update` is the package manager's
// PackageUpdate record (its own codec); it stays a parameter so this family
// does not depend on the package-manager views.
template <class Update>
struct UpdatesReportOf {
  std::string project_path;
  std::vector<Update> updates;
  std::optional<std::string> checked_at;  // the listing cache's fetchedAt text, as stored
};

struct ChatOpenResult {
  bool opened = true;
};

// The record as a generic value: every object's keys in ascending byte order.
// Fails only on text that is not UTF-8 (a path taken from the system), with
// "path contains invalid UTF-8 characters".
template <class T>
std::expected<records::Value, records::Error> ipc_result(const T& result) {
  auto v = records::to_value(result);
  if (!v) return std::unexpected(records::path_not_utf8());
  return v;
}

// ---------------------------------------------------------------------------
// Credential errors of session/getToken

// Why no credential could be produced for a local program: made by the
// child-session operation, answered by the endpoint with code() and message().
struct MintError {
  enum class Kind : std::uint8_t { NoSession, SessionInvalid, NotAllowed, Unreachable, Refused };
  Kind kind = Kind::NoSession;
  std::string cause;  // Unreachable and Refused: the cause's text

  static MintError no_session() { return {Kind::NoSession, {}}; }
  static MintError session_invalid() { return {Kind::SessionInvalid, {}}; }
  static MintError not_allowed() { return {Kind::NotAllowed, {}}; }
  static MintError unreachable(std::string cause) { return {Kind::Unreachable, std::move(cause)}; }
  static MintError refused(std::string cause) { return {Kind::Refused, std::move(cause)}; }

  // The JSON-RPC error code of the answer: 1001, 1003, 1004, 1005 or -32603.
  std::int32_t code() const;
  std::string message() const;
  friend bool operator==(const MintError&, const MintError&) = default;
};

}  // namespace boundary

namespace records {

template <>
struct Codec<boundary::GetTokenParams> : Record<boundary::GetTokenParams> {
  using T = boundary::GetTokenParams;
  static constexpr std::string_view name = "GetTokenParams";
  static constexpr auto fields = std::tuple(field<&T::rejected>("rejected").optional());
};

template <>
struct Codec<boundary::ClientInfo> : Record<boundary::ClientInfo> {
  using T = boundary::ClientInfo;
  static constexpr std::string_view name = "ClientInfo";
  static constexpr auto fields =
      std::tuple(field<&T::name>("name").optional(), field<&T::version>("version").optional());
};

template <>
struct Codec<boundary::ProjectInfo> : Record<boundary::ProjectInfo> {
  using T = boundary::ProjectInfo;
  static constexpr std::string_view name = "ProjectInfo";
  static constexpr auto fields = std::tuple(field<&T::path>("path").optional(), field<&T::name>("name").optional());
};

template <>
struct Codec<boundary::RequestAccessParams> : Record<boundary::RequestAccessParams> {
  using T = boundary::RequestAccessParams;
  static constexpr std::string_view name = "RequestAccessParams";
  static constexpr auto fields =
      std::tuple(field<&T::purpose>("purpose").optional(), field<&T::client>("client").optional(),
                 field<&T::project>("project").optional());
};

template <>
struct Codec<boundary::GetTokenResult> : Record<boundary::GetTokenResult> {
  using T = boundary::GetTokenResult;
  static constexpr std::string_view name = "GetTokenResult";
  static constexpr auto fields = std::tuple(field<&T::credential>("credential"), field<&T::expires_at>("expiresAt"));
};

template <>
struct Codec<boundary::RequestAccessResult> : Record<boundary::RequestAccessResult> {
  using T = boundary::RequestAccessResult;
  static constexpr std::string_view name = "RequestAccessResult";
  static constexpr auto fields = std::tuple(field<&T::granted>("granted"));
};

template <>
struct Codec<boundary::ProjectPackageStatus> : Record<boundary::ProjectPackageStatus> {
  using T = boundary::ProjectPackageStatus;
  static constexpr std::string_view name = "ProjectPackageStatus";
  static constexpr auto fields =
      std::tuple(field<&T::name>("name"), field<&T::version>("version"), field<&T::requested>("requested"));
};

template <>
struct Codec<boundary::ProjectStatusResult> : Record<boundary::ProjectStatusResult> {
  using T = boundary::ProjectStatusResult;
  static constexpr std::string_view name = "ProjectStatusResult";
  static constexpr auto fields = std::tuple(
      field<&T::project_path>("projectPath"), field<&T::unity_version>("unityVersion"), field<&T::managed>("managed"),
      field<&T::needs_migration>("needsMigration"), field<&T::packages>("packages"), field<&T::problems>("problems"));
};

template <class Update>
struct Codec<boundary::UpdatesReportOf<Update>> : Record<boundary::UpdatesReportOf<Update>> {
  using T = boundary::UpdatesReportOf<Update>;
  static constexpr std::string_view name = "UpdatesReport";
  static constexpr auto fields = std::tuple(field<&T::project_path>("projectPath"), field<&T::updates>("updates"),
                                            field<&T::checked_at>("checkedAt"));
};

template <>
struct Codec<boundary::ChatOpenResult> : Record<boundary::ChatOpenResult> {
  using T = boundary::ChatOpenResult;
  static constexpr std::string_view name = "ChatOpenResult";
  static constexpr auto fields = std::tuple(field<&T::opened>("opened"));
};

}  // namespace records

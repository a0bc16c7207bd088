#pragma once
// Peer-access views and session events: what the page sees of the programs
// connected to the local endpoint (channel state, waiting requests, grants,
// allowed projects), the identity of a connected process, and the payloads
// of the access and sign-in events. Written only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "boundary/events.hpp"
#include "boundary/session_records.hpp"
#include "orvane-ipc/endpoint.hpp"
#include "orvane-ipc/identity.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "records/records.hpp"

namespace boundary {

// The local TCP channel: get_session_channel, set_session_channel,
// PeerAccessView.channel. The endpoint that reports it owns the record.
using SessionChannelStatus = orvane_ipc::endpoint::SessionChannelStatus;

// The identity of a connected process and its signature state live with
// the client registry; the names here are the page's.
using SignatureVerified = orvane_ipc::identity::SignatureVerified;
using SignatureUnsigned = orvane_ipc::identity::SignatureUnsigned;
using SignatureUnchecked = orvane_ipc::identity::SignatureUnchecked;
using SignatureState = orvane_ipc::identity::Signature;
using DecimalStringCodec = orvane_ipc::identity::DecimalStringCodec;
using PeerIdentity = orvane_ipc::identity::PeerIdentity;

// The signer a child session names: the verified signer, else "unsigned" or "unchecked".
std::string signer_label(const SignatureState& s);

// A waiting request; also the payload of peer-access-request.
struct AccessRequest {
  std::uint64_t request_id = 0;
  PeerIdentity identity;
  std::optional<std::string> purpose;
  std::optional<std::string> client_name;
  std::optional<std::string> client_version;
  std::optional<std::string> project_path_claimed;
  std::optional<std::string> project_name_claimed;
  bool can_always_allow = false;
  std::int64_t received_at = 0;
};

struct AccessGrant {
  PeerIdentity identity;
  std::int64_t granted_at = 0;
  std::optional<std::string> purpose;
  std::optional<std::string> client_name;
  std::optional<std::string> project_path;
  bool project_path_verified = false;
  bool standing = false;
  std::optional<std::int64_t> expires_at;
  bool connected = false;
};

// list_peer_access and the other peer-access commands.
struct PeerAccessView {
  SessionChannelStatus channel;
  std::vector<AccessRequest> pending;
  std::vector<AccessGrant> granted;
  std::vector<orvane_launcher_core::settings::AllowedProject> allowed_projects;
};

enum class WithdrawReason { Exited, Decided, Expired };

// peer-access-withdrawn.
struct AccessWithdrawn {
  std::uint64_t request_id = 0;
  WithdrawReason reason = WithdrawReason::Decided;
};

// login-finished: `error` null on success; `warning` left out when there is none.
struct LoginFinished {
  SessionSummary session;
  std::optional<std::string> error;
  std::optional<std::string> warning;
};

enum class SessionEndReason { SignedOut, Expired, Banned };

// session-changed.
struct SessionChanged {
  SessionSummary session;
  SessionEndReason reason = SessionEndReason::SignedOut;
};

inline constexpr Event<LoginFinished> login_finished_event{"login-finished"};
inline constexpr Event<SessionChanged> session_changed_event{"session-changed"};
inline constexpr Event<AccessRequest> peer_access_request_event{"peer-access-request"};
inline constexpr Event<AccessWithdrawn> peer_access_withdrawn_event{"peer-access-withdrawn"};

}  // namespace boundary

namespace records {

template <>
struct Codec<boundary::AccessRequest> : Record<boundary::AccessRequest> {
  using T = boundary::AccessRequest;
  static constexpr std::string_view name = "AccessRequest";
  static constexpr auto fields = std::tuple(
      field<&T::request_id>("requestId"), field<&T::identity>("identity"), field<&T::purpose>("purpose"),
      field<&T::client_name>("clientName"), field<&T::client_version>("clientVersion"),
      field<&T::project_path_claimed>("projectPathClaimed"), field<&T::project_name_claimed>("projectNameClaimed"),
      field<&T::can_always_allow>("canAlwaysAllow"), field<&T::received_at>("receivedAt"));
};

template <>
struct Codec<boundary::AccessGrant> : Record<boundary::AccessGrant> {
  using T = boundary::AccessGrant;
  static constexpr std::string_view name = "AccessGrant";
  static constexpr auto fields =
      std::tuple(field<&T::identity>("identity"), field<&T::granted_at>("grantedAt"), field<&T::purpose>("purpose"),
                 field<&T::client_name>("clientName"), field<&T::project_path>("projectPath"),
                 field<&T::project_path_verified>("projectPathVerified"), field<&T::standing>("standing"),
                 field<&T::expires_at>("expiresAt"), field<&T::connected>("connected"));
};

template <>
struct Codec<boundary::PeerAccessView> : Record<boundary::PeerAccessView> {
  using T = boundary::PeerAccessView;
  static constexpr std::string_view name = "PeerAccessView";
  static constexpr auto fields =
      std::tuple(field<&T::channel>("channel"), field<&T::pending>("pending"), field<&T::granted>("granted"),
                 field<&T::allowed_projects>("allowedProjects"));
};

template <>
struct Codec<boundary::WithdrawReason> : Words<boundary::WithdrawReason> {
  using E = boundary::WithdrawReason;
  static constexpr std::array words = {Word<E>{E::Exited, "exited"}, Word<E>{E::Decided, "decided"},
                                       Word<E>{E::Expired, "expired"}};
};

template <>
struct Codec<boundary::AccessWithdrawn> : Record<boundary::AccessWithdrawn> {
  using T = boundary::AccessWithdrawn;
  static constexpr std::string_view name = "AccessWithdrawn";
  static constexpr auto fields = std::tuple(field<&T::request_id>("requestId"), field<&T::reason>("reason"));
};

template <>
struct Codec<boundary::LoginFinished> : Record<boundary::LoginFinished> {
  using T = boundary::LoginFinished;
  static constexpr std::string_view name = "LoginFinished";
  static constexpr auto fields = std::tuple(field<&T::session>("session"), field<&T::error>("error"),
                                            field<&T::warning>("warning").optional().omit_if_absent());
};

template <>
struct Codec<boundary::SessionEndReason> : Words<boundary::SessionEndReason> {
  using E = boundary::SessionEndReason;
  static constexpr std::array words = {Word<E>{E::SignedOut, "signed-out"}, Word<E>{E::Expired, "expired"},
                                       Word<E>{E::Banned, "banned"}};
};

template <>
struct Codec<boundary::SessionChanged> : Record<boundary::SessionChanged> {
  using T = boundary::SessionChanged;
  static constexpr std::string_view name = "SessionChanged";
  static constexpr auto fields = std::tuple(field<&T::session>("session"), field<&T::reason>("reason"));
};

}  // namespace records

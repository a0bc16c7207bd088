#pragma once
// The fixed first gate before anything that hands out the account: the
// launcher itself, other users, other login sessions and unsigned programs
// (unless developer mode is on) are refused. Passing it grants nothing yet.
// Also the rule by which an always-allowed project covers a peer.
//
//   if (auto refused = policy::admit(*peer, dev_mode); !refused) reply(refused.error());

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "orvane-ipc/identity.hpp"
#include "orvane-ipc/message.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "runtime/clock.hpp"

namespace orvane_ipc::policy {

inline constexpr std::string_view log_target = "orvane_ipc::policy";

// The JSON-RPC error of a refusal: code 1007 and the message.
struct Refusal {
  std::int32_t code = codes::refused;
  std::string message;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// The tests in order: own process, same user, same login session, signed
// (an unsigned peer passes with a warning while developer mode is on).
std::expected<void, Refusal> admit(const identity::PeerIdentity& peer, bool developer_mode);
// The refusal text when the peer runs as another user or in another login
// session (an unset one is no mismatch); none when it is of ours.
std::optional<std::string> account_mismatch(const identity::PeerIdentity& peer);

// Seconds since the Unix epoch, from the clock's wall time.
std::int64_t unix_now(const runtime::Clock& clock = runtime::SystemClock::instance());

// Whether an always-allowed entry covers the peer: not expired, the project
// named on the peer's own command line, a verified signature whose signer is
// the entry's byte for byte, and the same project path.
bool allowed_project_matches(const identity::PeerIdentity& peer,
                             const orvane_launcher_core::settings::AllowedProject& entry,
                             const runtime::Clock& clock = runtime::SystemClock::instance());

// The comparison form of a project path (platform::path_key): file names
// here are case-sensitive and "\" is a name character, so nothing is folded.
std::string normalize_separators(std::string_view path);
bool same_project_path(std::string_view a, std::string_view b);

}  // namespace orvane_ipc::policy

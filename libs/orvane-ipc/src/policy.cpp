/*
 * Decides whether a connecting process may be served and whether a stored project permission
 * applies to it. Admission looks at the process itself, then its account, then its signature, and
 * the first failed test supplies the refusal text. Matching a stored permission is a separate and
 * stricter question, which developer mode does not relax. Both work from an identity gathered
 * beforehand and do not inspect the process again.
 */
#include "orvane-ipc/policy.hpp"

#include <unistd.h>

#include <chrono>

#include "logging/logging.hpp"
#include "platform/path_key.hpp"

namespace orvane_ipc::policy {

std::expected<void, Refusal> admit(const identity::PeerIdentity& peer, bool developer_mode) {
  // The refusal is built where it is returned: g++ 12 takes the move of a
  // string just made from a long literal for an overflow of its inline buffer.
  auto refuse = [](std::string_view message) {
    std::expected<void, Refusal> refused(std::unexpect);
    refused.error().message = message;
    return refused;
  };
  if (peer.pid == static_cast<std::uint32_t>(::getpid())) return refuse("the launcher will not serve itself");
  if (auto mismatch = account_mismatch(peer)) return refuse(*mismatch);
  if (const auto* unsigned_peer = std::get_if<identity::SignatureUnsigned>(&peer.signature)) {
    // Developer mode lifts only the signature test; the tests for the launcher's own pid and for
    // the account have already run.
    if (!developer_mode)
      return refuse("the connecting program is not signed by a verified publisher (" + unsigned_peer->reason +
                    "); the launcher only prompts for signed programs unless developer mode is on");
    LOG_WARN(log_target, "developer mode: considering an unsigned peer",
             {{"pid", peer.pid},
              {"image", peer.image_path ? *peer.image_path : std::string()},
              {"reason", unsigned_peer->reason}});
  }
  return {};
}

// The user is tested first, so a process that differs in both gets the user message. An unknown
// user counts as a different one, since same_user is then false.
std::optional<std::string> account_mismatch(const identity::PeerIdentity& peer) {
  if (!peer.same_user) return "the process is not running as the same user as the launcher";
  if (!peer.same_logon_session) return "the process is in a different logon session from the launcher";
  return std::nullopt;
}

std::int64_t unix_now(const runtime::Clock& clock) {
  // The cast drops the fraction: 12.9 seconds after the epoch gives 12.
  return std::chrono::duration_cast<std::chrono::seconds>(clock.system_now().time_since_epoch()).count();
}

// Every condition must hold, and a missing fact is a mismatch: without a project path or a
// verified signature the entry never applies, even to a peer admitted in developer mode.
bool allowed_project_matches(const identity::PeerIdentity& peer,
                             const orvane_launcher_core::settings::AllowedProject& entry, const runtime::Clock& clock) {
  if (!entry.is_valid_at(unix_now(clock))) return false;
  if (!peer.project_path_from_command_line) return false;
  const auto* verified = std::get_if<identity::SignatureVerified>(&peer.signature);
  if (!verified) return false;
  if (!same_project_path(*peer.project_path_from_command_line, entry.project_path)) return false;
  return verified->signer == entry.signer;
}

std::string normalize_separators(std::string_view path) { return platform::path_key(std::filesystem::path(path)); }

// Paths are compared by their keys, so two spellings are equal when path_key gives both the same
// key.
bool same_project_path(std::string_view a, std::string_view b) {
  return normalize_separators(a) == normalize_separators(b);
}

}  // namespace orvane_ipc::policy

#pragma once
// Which local programs may use the signed-in account. A peer that passed the
// admission policy asks; the user is prompted in the page (with a desktop
// notice and the window raised) and answers once, always or deny. Grants,
// waiting requests and cool-downs are keyed by process (pid, start time) and
// live in memory; only the always-allowed projects are saved, in the
// settings.
//
//   auto granted = parts.peer_access->request_access(events, context.access(), client, *client->peer(), params);
//   if (!granted) reply(granted.error().code, granted.error().message);
//
// Every operation blocks: callers are reader threads and blocking workers.
// Locks: one mutex (the access lock) guards the whole state; it is never
// held together with the settings lock, nor while waiting, logging,
// emitting, notifying, saving or marking clients. It comes before the
// registry's lock.

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/access_inputs.hpp"
#include "ipc/clients_fwd.hpp"

namespace boundary {
struct RequestAccessParams;
struct AccessRequest;
struct PeerAccessView;
enum class WithdrawReason;
}
namespace orvane::core {
class EventSink;
}
namespace orvane_ipc::endpoint {
class Endpoint;
}
namespace orvane_ipc::identity {
struct PeerIdentity;
}
namespace orvane_ipc::policy {
struct Refusal;
}
namespace runtime {
class Clock;
}

namespace orvane::ipc {

inline constexpr std::string_view access_log_target = "orvane_launcher::ipc::access";

// At most this many prompts wait at a time.
inline constexpr std::size_t max_waiting_requests = 4;
// How long a call waits for the user, and the slices it checks its process in.
inline constexpr std::chrono::seconds prompt_life{600};
inline constexpr std::chrono::seconds wait_slice{1};
// Purposes are cut to this many characters.
inline constexpr std::size_t purpose_chars = 200;

// A process instance.
struct ProcessKey {
  std::uint32_t pid = 0;
  std::uint64_t started_at = 0;
  auto operator<=>(const ProcessKey&) const = default;
};
ProcessKey key_of(const orvane_ipc::identity::PeerIdentity& peer);

enum class Decision { Once, Always, Deny };
// "once", "always", "deny" exactly; else `Unknown decision "X"; expected once, always, or deny`.
std::expected<Decision, std::string> parse_decision(std::string_view text);
// A process start time as the page sends it: decimal digits, one optional
// leading "+", within 64 bits; else "startedAt is not a process start time".
std::expected<std::uint64_t, std::string> parse_started_at(std::string_view text);

// A refusal to a peer: code 1006 or 1007 and the message (orvane-ipc/policy.hpp).
using Refusal = orvane_ipc::policy::Refusal;

class AccessState {
 public:
  // The attached programs and the session channel beside it, which outlive it.
  AccessState(Sessions& sessions, orvane_ipc::endpoint::Endpoint& session_channel);
  ~AccessState();
  AccessState(const AccessState&) = delete;
  AccessState& operator=(const AccessState&) = delete;

  // The peer asks; the calling client is granted on success. Waits for the
  // user for up to 600 s, watching the process and the connection: a call
  // whose connection closed stops waiting.
  std::expected<void, Refusal> request_access(core::EventSink& events, const AccessInputs& in, const Client& client,
                                              const orvane_ipc::identity::PeerIdentity& identity,
                                              const boundary::RequestAccessParams& params);
  // True when the connection `client_id` of the process is covered by the
  // process's grant, or an always-allowed project lets it in (a standing
  // grant is made then; no event is sent).
  bool standing_grant(const AccessInputs& in, std::uint64_t client_id,
                      const orvane_ipc::identity::PeerIdentity& identity);
  // The user's answer to a waiting request; an allowed one grants the
  // process and the connections whose calls waited on it.
  std::expected<void, std::string> respond(core::EventSink& events, const AccessInputs& in, std::uint64_t request_id,
                                           Decision decision);
  // Ends a waiting request without an answer; its waiting calls are refused.
  void withdraw_request(core::EventSink& events, std::uint64_t request_id, boundary::WithdrawReason reason);
  // Takes the process's grant back and ends its sessions; true when it held one.
  bool revoke(core::EventSink& events, ProcessKey key);
  // Revokes every grant of a program without a signature (developer mode off).
  void revoke_unsigned(core::EventSink& events);
  // Drops a project from the always-allowed list and revokes its standing grants.
  std::expected<void, std::string> remove_allowed_project(core::EventSink& events, const AccessInputs& in,
                                                          std::string_view project_path);
  // Prunes what has lapsed and builds the page's view.
  boundary::PeerAccessView list(const AccessInputs& in);

  // Grants belong to the account they were made under. `note_account` names
  // it at start-up; `account_signed_in` is called by a sign-in, with the
  // session lock held and before the new session is visible: another account
  // (or an unknown one on either side) drops every grant, clears the
  // clients' flags and tells the page.
  void note_account(std::optional<std::string> user_handle);
  void account_signed_in(core::EventSink& events, const std::optional<std::string>& user_handle);

  // What the tables hold now, for tests: grants, cool-downs, and the
  // connections all grants name.
  struct Held {
    std::size_t grants = 0, cool_downs = 0, connections = 0;
  };
  Held held();

 private:
  // Defined in access.cpp, so the includers need none of what they hold.
  struct DecisionSlot;
  struct Waiter;
  struct Grant;
  struct CoolDown;
  struct Pending;
  struct Tables;

  std::expected<void, Refusal> wait_for_decision(core::EventSink& events, runtime::Clock& clock, const Client& client,
                                                 ProcessKey key, std::uint64_t request_id,
                                                 const std::shared_ptr<DecisionSlot>& slot);
  std::expected<std::uint64_t, Refusal> join_or_open_request(const AccessInputs& in, const Client& client,
                                                             const orvane_ipc::identity::PeerIdentity& peer,
                                                             const boundary::RequestAccessParams& params,
                                                             const std::shared_ptr<DecisionSlot>& slot,
                                                             std::optional<boundary::AccessRequest>& created);
  std::expected<Pending, std::string> take_answered(core::EventSink& events, const AccessInputs& in,
                                                    std::uint64_t request_id, Decision decision);
  std::optional<Pending> take_pending(std::uint64_t request_id);
  // A waiting call whose connection closed leaves its request; the last
  // one to leave ends the prompt.
  void leave_request(core::EventSink& events, std::uint64_t request_id, const std::shared_ptr<DecisionSlot>& slot);
  void announce_withdrawn(core::EventSink& events, std::uint64_t request_id, boundary::WithdrawReason reason);
  void insert_grant(ProcessKey key, Grant grant);
  // Keeps the tables to programs that run and connections that are open:
  // called where an entry is added, so they stay bounded even when the page
  // never lists them.
  void prune_locked();
  void keep_open_connections(Grant& grant) const;

  Sessions& sessions_;
  orvane_ipc::endpoint::Endpoint& session_channel_;
  std::mutex mutex_;                   // the access lock
  std::unique_ptr<Tables> tables_;     // under the access lock
  std::uint64_t next_request_id_ = 0;  // under the access lock
  std::optional<std::string> account_;
};

}  // namespace orvane::ipc

/*
 * Decides whether a connected program may use the launcher's session, and remembers the answer per
 * process, keyed by PID and start time. A request passes the policy, then looks for a grant or an
 * always-allowed project, and otherwise joins or opens a prompt and blocks its thread on a
 * decision slot. The user's answer takes the request out of the tables, records a grant or a
 * cool-down, and then wakes the waiting calls; a request that ends unanswered wakes them by
 * closing their slots. Grants, cool-downs and prompts share one mutex, which is not held together
 * with the settings lock. A slot's lock may be taken under that mutex, so the reverse order would
 * risk a deadlock.
 */
#include "ipc/access.hpp"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "boundary/ipc_records.hpp"
#include "boundary/peer_records.hpp"
#include "core/event_sink.hpp"
#include "core/settings_store.hpp"
#include "ipc/clients.hpp"
#include "ipc/shown_name.hpp"
#include "logging/logging.hpp"
#include "orvane-ipc/endpoint.hpp"
#include "orvane-ipc/identity.hpp"
#include "orvane-ipc/message.hpp"
#include "orvane-ipc/policy.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "records/records.hpp"
#include "records/utf8.hpp"
#include "runtime/clock.hpp"
#include <base/number.hpp>

namespace orvane::ipc {

namespace {

namespace settings = orvane_launcher_core::settings;
namespace identity = orvane_ipc::identity;
using orvane_ipc::codes::access_denied;
using orvane_ipc::policy::same_project_path;

// One text serves for a hang-up, an exit and an expiry, so the asking program is not told which of
// them ended its request.
constexpr std::string_view not_answered = "the request was not answered in the launcher";
constexpr std::string_view prompt_title = "A program wants to use your Orvane session";

Refusal refusal(std::string message) { return Refusal{access_denied, std::move(message)}; }

std::int64_t unix_now(const AccessInputs& in) { return orvane_ipc::policy::unix_now(in.clock); }

// The first `max` characters (Unicode scalar values) of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t max) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
  // characters. The cut falls just before character max + 1: for "aéb" and max 2, the "b" at byte
  // 3 is the third lead byte, and bytes 0 to 2, "aé", are returned. No character is split.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool lead = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (lead && chars++ == max) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

// Prefers the full path, then the bare file name, then an empty string. Used here for log fields,
// not for decisions.
std::string image_of(const identity::PeerIdentity& peer) {
  return peer.image_path.value_or(peer.image_name.value_or(std::string()));
}

std::string_view reason_word(boundary::WithdrawReason reason) {
  switch (reason) {
    case boundary::WithdrawReason::Exited: return "exited";
    case boundary::WithdrawReason::Expired: return "expired";
    case boundary::WithdrawReason::Decided: return "decided";
  }
  // Reached only by a value outside the enumerators. With no default case in the switch, a
  // compiler can warn when a new reason is left out.
  return "decided";
}

// Gives the same words that parse_decision accepts; a value outside the enumerators reads as
// "deny".
std::string_view decision_word(Decision d) {
  switch (d) {
    case Decision::Once: return "once";
    case Decision::Always: return "always";
    case Decision::Deny: return "deny";
  }
  return "deny";
}

// A failed send is dropped, since the request has already left the tables or is leaving them
// whatever the page hears.
void emit_withdrawn(core::EventSink& events, std::uint64_t request_id, boundary::WithdrawReason reason) {
  (void)events.emit(boundary::peer_access_withdrawn_event, boundary::AccessWithdrawn{request_id, reason});
}

void emit_peers_changed(core::EventSink& events) { events.emit(boundary::peers_changed_event); }

// The display name of a project path: its last component, if it has one.
std::optional<std::string> last_component(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  // The trailing slashes had to go first, because filename() of "/home/me/proj/" is empty while
  // that of "/home/me/proj" is "proj". A lone "/" is kept by the loop and ends up with no name.
  const std::string name = std::filesystem::path(std::string(path)).filename().string();
  if (name.empty() || name == "/" || name == "." || name == "..") return std::nullopt;
  return records::utf8_lossy(name);
}

// An entry stored without an expiry counts as lasting the default lifetime from the time it was
// added.
std::int64_t expiry_of(const settings::AllowedProject& entry) {
  return entry.expires_at.value_or(entry.added_at + settings::AllowedProject::default_lifetime_secs);
}

// "30 × 2^min(d, 16)" seconds, at most 600.
std::chrono::seconds cool_down_after(std::uint32_t declines) {
  // Takes the number of earlier declines: 0 gives 30 s, 1 gives 60, 4 gives 480, and 5 would give
  // 960 but is held to 600. Capping the shift at 16 keeps it well inside 64 bits however often a
  // program is declined.
  const std::uint64_t base = 30ULL << std::min<std::uint32_t>(declines, 16);
  return std::chrono::seconds(std::min<std::uint64_t>(base, 600));
}

// What the page is shown of a new request: the program's claims, cut to
// their bounds, beside what the launcher found.
boundary::AccessRequest request_view(const AccessInputs& in, std::uint64_t request_id,
                                     const identity::PeerIdentity& peer, const boundary::RequestAccessParams& params) {
  boundary::AccessRequest view;
  view.request_id = request_id;
  view.identity = peer;
  if (params.purpose) view.purpose = first_chars(*params.purpose, purpose_chars);
  if (params.client) {
    view.client_name = params.client->name;
    view.client_version = params.client->version;
  }
  if (params.project) {
    view.project_path_claimed = params.project->path;
    view.project_name_claimed = params.project->name;
  }
  view.received_at = unix_now(in);
  // Both halves are needed later: add_allowed_project reads the project path and the verified
  // signer without checking that they are there. Loosening this condition means changing that
  // function too.
  view.can_always_allow = peer.project_path_from_command_line.has_value() &&
                          std::holds_alternative<identity::SignatureVerified>(peer.signature);
  return view;
}

// A new request prompts: the page's event, the window raised, a desktop notice.
void announce_request(core::EventSink& events, const identity::PeerIdentity& peer,
                      const boundary::AccessRequest& created) {
  const std::string image = image_of(peer);
  const std::string signer = boundary::signer_label(peer.signature);
  const std::string project = peer.project_path_from_command_line.value_or("");
  const std::string claimed = created.project_path_claimed.value_or("");
  const std::string client_name = created.client_name.value_or("");
  // The project read from the command line and the one the program claims are logged as separate
  // fields, so the two can be told apart afterwards.
  LOG_INFO(access_log_target, "a connected program is asking to use the session; prompting",
           {{"request", created.request_id},
            {"pid", peer.pid},
            {"image", image},
            {"signer", signer},
            {"project", project},
            {"claimed_project", claimed},
            {"client", client_name}});
  // A failed event is not fatal. The request is already in the tables, where the page's list finds
  // it, and the window and the notice below still follow.
  if (auto sent = events.emit(boundary::peer_access_request_event, created); !sent) {
    const std::string e = sent.error().message();
    LOG_WARN(access_log_target, "could not tell the webview about the access request", {{"error", e}});
  }
  events.raise_main_window();
  // Named by the file the launcher found, not by what the program says it is.
  const std::string name = peer.image_name ? shown_name(*peer.image_name) : fmt::format("process {}", peer.pid);
  events.notify(std::string(prompt_title), name + " is asking for access. Open the launcher to allow or refuse it.");
}

// Keeps "always" in the settings, replacing the project's entry for the same
// signer; the save's error when it could not be kept (the list is put back).
std::optional<std::string> add_allowed_project(const AccessInputs& in, const boundary::AccessRequest& view) {
  // The view must have can_always_allow set, which take_answered checks before an "always" gets
  // this far. Without it the first line would read an empty optional and the second would throw.
  const std::string project = *view.identity.project_path_from_command_line;
  const std::string signer = std::get<identity::SignatureVerified>(view.identity.signature).signer;
  std::optional<std::string> save_failed;
  {
    auto s = in.settings.lock_blocking();
    // Copied before the first change, so that a failed save can put back both the entries erased
    // and the one added.
    const std::vector<settings::AllowedProject> before = s->allowed_projects;
    // Entries for the same path with a different signer are kept, so one project can be allowed to
    // programs of several signers.
    std::erase_if(s->allowed_projects, [&](const settings::AllowedProject& e) {
      return same_project_path(e.project_path, project) && e.signer == signer;
    });
    const std::int64_t now = unix_now(in);
    settings::AllowedProject entry;
    entry.project_path = project;
    // The name the program gave is used if there is one, otherwise the folder's own name. It is a
    // label; the path and the signer are what this function matches entries by.
    entry.project_name = view.project_name_claimed ? view.project_name_claimed : last_component(project);
    entry.signer = signer;
    entry.image_name = view.identity.image_name;
    entry.added_at = now;
    entry.expires_at = now + settings::AllowedProject::default_lifetime_secs;
    entry.last_used_at = now;
    s->allowed_projects.push_back(std::move(entry));
    // The change, the save and the possible undo happen under one hold of the settings lock, so
    // another holder of the lock never finds an entry that is about to be taken back.
    if (auto saved = settings::save(*s); !saved) {
      s->allowed_projects = before;
      save_failed = saved.error().message();
    }
  }
  if (save_failed) {
    LOG_WARN(access_log_target, "could not save the always-allowed project; allowing once",
             {{"project", project}, {"error", *save_failed}});
  } else {
    LOG_WARN(access_log_target, "project added to the always-allowed list", {{"project", project}, {"signer", signer}});
  }
  return save_failed;
}

}  // namespace

// The match is exact and case-sensitive, and other text is an error rather than a silent "deny".
std::expected<Decision, std::string> parse_decision(std::string_view text) {
  if (text == "once") return Decision::Once;
  if (text == "always") return Decision::Always;
  if (text == "deny") return Decision::Deny;
  return std::unexpected(
      fmt::format("Unknown decision {}; expected once, always, or deny", records::debug_quote(text)));
}

std::expected<std::uint64_t, std::string> parse_started_at(std::string_view text) {
  // A leading plus sign is accepted. Text that does not parse gives a fixed message that does not
  // repeat the input.
  if (auto value = base::parse_unsigned<std::uint64_t>(text, base::Plus::allowed)) return *value;
  return std::unexpected(std::string("startedAt is not a process start time"));
}

// ---- Decision channels --------------------------------------------------------

// One waiting call's decision channel: room for one decision; closed
// when its request goes without answering it.
struct AccessState::DecisionSlot {
  // Guards the four fields below. The slot is shared by the waiting call, the request's Waiter and
  // the alarm's callback, so it lives until the last of them lets go.
  std::mutex mutex;
  std::condition_variable changed;
  // Set at most once; a later send leaves the first answer in place.
  std::optional<Decision> decision;
  bool closed = false;
  // Set by the alarm to wake the call without an answer, so that it can check for a hang-up, an
  // exited process and its deadline.
  bool tick = false;
};
// The request's end of a slot, and the connection whose call waits on
// it: closes the slot when the request goes.
struct AccessState::Waiter {
  std::shared_ptr<DecisionSlot> slot;
  Client client;
  Waiter(std::shared_ptr<DecisionSlot> s, Client c) : slot(std::move(s)), client(std::move(c)) {}
  // Moving a shared_ptr leaves it null, and the destructor skips a null slot. So a Waiter that was
  // moved from, for instance when its vector grows, does not close the slot its successor still
  // serves.
  Waiter(Waiter&&) = default;
  Waiter& operator=(Waiter&&) = default;
  ~Waiter();
  void send(Decision d) const;
};
// What a process was allowed, as found when it was granted. The identity is kept whole because its
// signature and project path decide later which connections are covered and which grants a removed
// project takes with it.
struct AccessState::Grant {
  identity::PeerIdentity identity;
  std::optional<std::string> purpose;
  std::optional<std::string> client_name;
  std::optional<std::string> project_path_claimed;
  std::int64_t granted_at = 0;
  // True after an "always" answer that was saved, or when a saved project let the program in
  // without a prompt.
  bool standing = false;
  // The connections the grant was given to.
  std::set<std::uint64_t> connections;
  // A standing grant also covers another connection of the process whose
  // program has the grant's verified signer.
  bool covers(std::uint64_t client_id, const identity::PeerIdentity& peer) const;
};
// A steady clock's deadline does not move when the system time is changed. The count is of
// declines so far, and sets the length of the next cool-down.
struct AccessState::CoolDown {
  std::chrono::steady_clock::time_point deadline;
  std::uint32_t declines = 0;
};
// Destroying a Pending closes the slots of its waiters, and that is how calls are released without
// an answer. Take it out of the table and let it go to end a request.
struct AccessState::Pending {
  boundary::AccessRequest view;
  std::vector<Waiter> waiters;
};

// Guarded by mutex_. Request ids are handed out in rising order, so walking `pending` goes from
// the oldest prompt to the newest.
struct AccessState::Tables {
  std::map<ProcessKey, Grant> grants;
  std::map<ProcessKey, CoolDown> cool_downs;
  std::map<std::uint64_t, Pending> pending;
};

// Keeps references to the sessions and the channel, so both must outlive this object.
AccessState::AccessState(Sessions& sessions, orvane_ipc::endpoint::Endpoint& session_channel)
    : sessions_(sessions), session_channel_(session_channel), tables_(std::make_unique<Tables>()) {}

// Defined here because the unique_ptr to Tables needs the complete type to delete it.
AccessState::~AccessState() = default;

// The start time tells apart two processes that were given the same PID one after the other.
ProcessKey key_of(const identity::PeerIdentity& peer) { return {peer.pid, peer.started_at}; }

AccessState::Waiter::~Waiter() {
  if (!slot) return;
  std::lock_guard lock(slot->mutex);
  // Also runs after a decision was sent. That does no harm, because the waiting call looks at the
  // decision before it looks at `closed`.
  slot->closed = true;
  slot->changed.notify_all();
}

void AccessState::Waiter::send(Decision d) const {
  std::lock_guard lock(slot->mutex);
  // The first answer wins, and one that comes after the slot was closed is ignored, as its call
  // may have returned already.
  if (slot->decision || slot->closed) return;
  slot->decision = d;
  slot->changed.notify_all();
}

std::optional<AccessState::Pending> AccessState::take_pending(std::uint64_t request_id) {
  std::lock_guard lock(mutex_);
  // Extracting under the lock lets a single caller end the request, and a later one gets nullopt.
  // The waiters are destroyed in the caller, after this lock is released.
  auto node = tables_->pending.extract(request_id);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

bool AccessState::Grant::covers(std::uint64_t client_id, const identity::PeerIdentity& peer) const {
  if (connections.contains(client_id)) return true;
  if (!standing) return false;
  // Both signatures must be verified and name the same signer. A standing flag alone therefore
  // never extends an unsigned program's grant to a new connection.
  const auto* mine = std::get_if<identity::SignatureVerified>(&identity.signature);
  const auto* theirs = std::get_if<identity::SignatureVerified>(&peer.signature);
  return mine && theirs && mine->signer == theirs->signer;
}

// A new grant of a process keeps the connections an earlier one covered:
// their clients are granted already.
void AccessState::insert_grant(ProcessKey key, Grant grant) {
  // Takes the lock itself. take_answered already holds it and so does the same merge and clean-up
  // in place; keep the two in step.
  std::lock_guard lock(mutex_);
  if (auto old = tables_->grants.find(key); old != tables_->grants.end())
    grant.connections.merge(old->second.connections);
  keep_open_connections(grant);
  tables_->grants.insert_or_assign(key, std::move(grant));
  prune_locked();
}

// A process's start time is part of its key, so an entry of a program that
// has exited can never match again. A cool-down that has lapsed stays until
// the page's list: the next decline of the same program counts it.
void AccessState::prune_locked() {
  // The caller must hold mutex_.
  std::erase_if(tables_->grants,
                [](const auto& g) { return !identity::still_running(g.first.pid, g.first.started_at); });
  std::erase_if(tables_->cool_downs,
                [](const auto& c) { return !identity::still_running(c.first.pid, c.first.started_at); });
}

// Connection ids are never reused: one that has closed names nothing.
void AccessState::keep_open_connections(Grant& grant) const {
  // Keeps the set from growing with the connections of a long-lived process that reconnects often.
  std::erase_if(grant.connections, [&](std::uint64_t id) { return !sessions_.find(id); });
}

AccessState::Held AccessState::held() {
  std::lock_guard lock(mutex_);
  // The connections are summed as stored, so ones that closed since the last clean-up are still
  // counted.
  Held h{tables_->grants.size(), tables_->cool_downs.size(), 0};
  for (const auto& [key, grant] : tables_->grants) h.connections += grant.connections.size();
  return h;
}

// ---- Access requests ----------------------------------------------------------

std::expected<void, Refusal> AccessState::request_access(core::EventSink& events, const AccessInputs& in,
                                                         const orvane_ipc::session::Client& client,
                                                         const identity::PeerIdentity& peer,
                                                         const boundary::RequestAccessParams& params) {
  bool developer_mode = false;
  {
    // The flag is copied out so that the settings are not locked during the policy check, nor
    // while the call waits for the user.
    auto s = in.settings.lock_blocking();
    developer_mode = s->dev_mode;
  }
  // Policy comes first: a process it refuses neither uses a grant nor causes a prompt.
  if (auto admitted = orvane_ipc::policy::admit(peer, developer_mode); !admitted)
    return std::unexpected(std::move(admitted.error()));
  if (standing_grant(in, client->id(), peer)) {
    client->set_granted(true);
    return {};
  }

  const ProcessKey key = key_of(peer);
  // Made before the request can be seen by others, so an answer that comes before the wait begins
  // is stored in the slot and found there.
  auto slot = std::make_shared<DecisionSlot>();
  std::optional<boundary::AccessRequest> created;
  const auto request_id = join_or_open_request(in, client, peer, params, slot, created);
  if (!request_id) return std::unexpected(request_id.error());
  // Filled only for the call that opened the request. One that joined it raises no second notice.
  if (created) announce_request(events, peer, *created);
  return wait_for_decision(events, in.clock, client, key, *request_id, slot);
}

// The call joins the process's waiting request, or opens one (then
// `created` holds it); refused while the process cools down after a decline,
// or when too many prompts wait.
std::expected<std::uint64_t, Refusal> AccessState::join_or_open_request(
    const AccessInputs& in, const orvane_ipc::session::Client& client, const identity::PeerIdentity& peer,
    const boundary::RequestAccessParams& params, const std::shared_ptr<DecisionSlot>& slot,
    std::optional<boundary::AccessRequest>& created) {
  const ProcessKey key = key_of(peer);
  std::uint64_t request_id = 0;
  std::size_t waiting = 0;
  {
    std::unique_lock lock(mutex_);
    const auto now = in.clock.now();
    // Checked before the search for a waiting request, so a declined process gets the refusal and
    // no new prompt until the deadline passes.
    if (auto cd = tables_->cool_downs.find(key); cd != tables_->cool_downs.end() && cd->second.deadline > now) {
      // The cast drops fractions, so 0.4 s left becomes 0. The max below turns that into "1s", as
      // "0s" would invite a retry that is refused again.
      const auto left = std::chrono::duration_cast<std::chrono::seconds>(cd->second.deadline - now).count();
      lock.unlock();
      return std::unexpected(refusal(
          fmt::format("access was declined in the launcher; ask again in {}s", std::max<std::int64_t>(left, 1))));
    }
    // `pending` is keyed by request id, so the process is found by a walk. This keeps a process to
    // one prompt however many connections ask.
    auto same = std::find_if(tables_->pending.begin(), tables_->pending.end(),
                             [&](const auto& p) { return key_of(p.second.view.identity) == key; });
    if (same != tables_->pending.end()) {
      // Joining comes before the limit test, since it adds no prompt and can go ahead when the
      // table is full. The joining call's own purpose and claims are not shown; the prompt keeps
      // those of the call that opened it.
      same->second.waiters.emplace_back(slot, client);
      request_id = same->first;
    } else if (tables_->pending.size() >= max_waiting_requests) {
      // Carried out of the block so that the warning is written after the lock is released.
      waiting = tables_->pending.size();
    } else {
      request_id = next_request_id_++;
      boundary::AccessRequest view = request_view(in, request_id, peer, params);
      Pending p{view, {}};
      p.waiters.emplace_back(slot, client);
      tables_->pending.emplace(request_id, std::move(p));
      // The table keeps its own copy and the caller gets this one, which it can announce without
      // holding the lock.
      created = std::move(view);
    }
  }
  if (waiting) {
    LOG_WARN(access_log_target, "refusing an access request: too many prompts already waiting",
             {{"pid", peer.pid}, {"pending", waiting}});
    return std::unexpected(refusal("too many programs are waiting for approval in the launcher"));
  }
  return request_id;
}

std::expected<void, Refusal> AccessState::wait_for_decision(core::EventSink& events, runtime::Clock& clock,
                                                            const orvane_ipc::session::Client& client, ProcessKey key,
                                                            std::uint64_t request_id,
                                                            const std::shared_ptr<DecisionSlot>& slot) {
  // Counted from this call's own start. When several calls share a request, the first to reach its
  // deadline withdraws it, which releases the others too.
  const auto deadline = clock.now() + prompt_life;
  std::optional<Decision> decision;
  for (;;) {
    // The alarm takes the slot's lock under the clock's: it is set and
    // dropped with the slot unlocked.
    auto alarm = clock.alarm_at(clock.now() + wait_slice, [slot] {
      std::lock_guard lock(slot->mutex);
      slot->tick = true;
      slot->changed.notify_all();
    });
    bool closed = false;
    {
      std::unique_lock lock(slot->mutex);
      // The predicate covers spurious wake-ups, and a decision sent before the wait began, which
      // returns at once.
      slot->changed.wait(lock, [&] { return slot->decision || slot->closed || slot->tick; });
      decision = slot->decision;
      closed = slot->closed;
      // Cleared so that the next round sleeps again; left set, the loop would spin without pause.
      slot->tick = false;
    }
    alarm.reset();
    // Must come before the test of `closed`: respond sends the decision and then destroys the
    // waiters, so this call may wake to find both set.
    if (decision) break;
    if (closed) return std::unexpected(refusal(std::string(not_answered)));
    if (client->hung_up()) {
      // A hang-up ends this call's part only, because other connections of the process may still
      // be waiting on the same request.
      leave_request(events, request_id, slot);
      return std::unexpected(refusal(std::string(not_answered)));
    }
    if (!identity::still_running(key.pid, key.started_at)) {
      // With the process gone no call of it can use an answer, so the whole request is withdrawn
      // and its other calls are released.
      withdraw_request(events, request_id, boundary::WithdrawReason::Exited);
      return std::unexpected(refusal(std::string(not_answered)));
    }
    if (clock.now() >= deadline) {
      withdraw_request(events, request_id, boundary::WithdrawReason::Expired);
      return std::unexpected(refusal(std::string(not_answered)));
    }
  }
  if (*decision == Decision::Deny) return std::unexpected(refusal("access was declined in the launcher"));
  client->set_granted(true);
  return {};
}

// ---- Standing grants ----------------------------------------------------------

bool AccessState::standing_grant(const AccessInputs& in, std::uint64_t client_id, const identity::PeerIdentity& peer) {
  // Tries a grant already in the table, then the saved projects. True means the caller may go
  // ahead; marking the connection as granted is left to request_access.
  const ProcessKey key = key_of(peer);
  {
    std::lock_guard lock(mutex_);
    if (auto g = tables_->grants.find(key); g != tables_->grants.end() && g->second.covers(client_id, peer)) {
      // Closed connections are dropped before this one is added, so the set stays close to what is
      // really open.
      keep_open_connections(g->second);
      g->second.connections.insert(client_id);
      return true;
    }
  }
  bool developer_mode = false;
  std::optional<settings::AllowedProject> entry;
  {
    auto s = in.settings.lock_blocking();
    developer_mode = s->dev_mode;
    for (auto& e : s->allowed_projects) {
      // The first entry that matches is used and gets the new last-use time. The copy taken below
      // stays usable after the settings are unlocked.
      if (!orvane_ipc::policy::allowed_project_matches(peer, e, in.clock)) continue;
      e.last_used_at = unix_now(in);
      entry = e;
      break;
    }
    if (!entry) return false;
    // A failure is only logged, since the last-use time has no part in whether the program is let
    // in.
    if (auto saved = settings::save(*s); !saved) {
      const std::string e = saved.error().message();
      LOG_WARN(access_log_target, "could not record the allowed project's last use", {{"error", e}});
    }
  }
  // A saved project does not override policy. This uses the developer flag read under the same
  // lock as the matching entry.
  if (auto admitted = orvane_ipc::policy::admit(peer, developer_mode); !admitted) {
    const std::string why = admitted.error().message;
    LOG_WARN(access_log_target, "allowed project matched but policy refuses the process",
             {{"pid", peer.pid}, {"why", why}});
    return false;
  }
  const std::string image = image_of(peer);
  LOG_WARN(access_log_target, "granting a peer without a prompt: its project is always allowed",
           {{"pid", peer.pid}, {"image", image}, {"project", entry->project_path}});
  Grant grant;
  grant.identity = peer;
  grant.granted_at = unix_now(in);
  grant.standing = true;
  grant.connections.insert(client_id);
  // Keeps the connections of an earlier grant that did not cover this one, for example a "once"
  // given to another connection of the process.
  insert_grant(key, std::move(grant));
  return true;
}

// ---- The user's answer --------------------------------------------------------

std::expected<void, std::string> AccessState::respond(core::EventSink& events, const AccessInputs& in,
                                                      std::uint64_t request_id, Decision decision) {
  // After this the tables already hold the outcome and the request belongs to this function, so a
  // second answer to the same id is refused.
  auto taken = take_answered(events, in, request_id, decision);
  if (!taken) return std::unexpected(std::move(taken.error()));
  // An optional, so that the request can be destroyed at a chosen point below. `view` refers into
  // it and must not be used after that reset.
  std::optional<Pending> request(std::move(*taken));
  const boundary::AccessRequest& view = request->view;
  const ProcessKey key = key_of(view.identity);

  // "always" is kept in the settings. When that cannot be saved the answer
  // stands as "once": the list is put back and the grant is not standing, so
  // the program is not let in later without the user knowing.
  std::optional<std::string> save_failed;
  if (decision == Decision::Always) {
    save_failed = add_allowed_project(in, view);
    if (save_failed) {
      std::lock_guard lock(mutex_);
      // The grant is looked up again because the lock was free during the save, and it may have
      // been revoked in between.
      if (auto g = tables_->grants.find(key); g != tables_->grants.end()) g->second.standing = false;
      decision = Decision::Once;
    }
  }

  const std::string image = image_of(view.identity);
  LOG_WARN(access_log_target, "access request decided by the user",
           {{"request", request_id}, {"pid", key.pid}, {"image", image}, {"decision", decision_word(decision)}});
  for (const Waiter& w : request->waiters) {
    // The connection is marked before its call is woken, so the program cannot get its "yes" and
    // then have its next message refused.
    if (decision != Decision::Deny) w.client->set_granted(true);
    w.send(decision);
  }
  // Closes the slots, which has to follow the sends: a closed slot takes no decision, and its call
  // would return as unanswered.
  request.reset();
  emit_withdrawn(events, request_id, boundary::WithdrawReason::Decided);
  emit_peers_changed(events);
  // The program has its access for now. The error tells the caller that "always" was not kept.
  if (save_failed) return std::unexpected(std::move(*save_failed));
  return {};
}

// Takes the answered request out of the table and applies the answer there:
// a decline starts the process's cool-down, an allow grants it (with the
// connections that waited). A request gone, an "always" for a program that
// cannot be always allowed, or a program that has exited meanwhile is refused.
std::expected<AccessState::Pending, std::string> AccessState::take_answered(core::EventSink& events,
                                                                            const AccessInputs& in,
                                                                            std::uint64_t request_id,
                                                                            Decision decision) {
  // Held until the return, so nobody can see the request gone while its grant or cool-down is
  // still missing.
  std::unique_lock lock(mutex_);
  auto it = tables_->pending.find(request_id);
  if (it == tables_->pending.end()) return std::unexpected(std::string("That request is no longer waiting"));
  // Tested before the request is taken out, so it goes on waiting and the user can still answer
  // "once" or "deny".
  if (decision == Decision::Always && !it->second.view.can_always_allow)
    return std::unexpected(std::string("This program's project could not be verified, so it cannot be always allowed"));
  std::optional<Pending> request = std::move(tables_->pending.extract(it).mapped());
  const boundary::AccessRequest& view = request->view;
  const ProcessKey key = key_of(view.identity);
  if (decision == Decision::Deny) {
    // A lapsed cool-down still counts while its entry remains. The first decline finds 0, waits 30
    // s and stores 1; the next one waits 60 s and stores 2.
    const std::uint32_t declines = tables_->cool_downs.contains(key) ? tables_->cool_downs[key].declines : 0;
    tables_->cool_downs.insert_or_assign(key, CoolDown{in.clock.now() + cool_down_after(declines), declines + 1});
    prune_locked();
  } else if (!identity::still_running(key.pid, key.started_at)) {
    // No grant is made for a process that has ended, since its key could not match a later one.
    emit_withdrawn(events, request_id, boundary::WithdrawReason::Exited);
    request.reset();  // its waiting calls are released unanswered
    return std::unexpected(std::string("That program has exited"));
  } else {
    Grant grant;
    grant.identity = view.identity;
    grant.purpose = view.purpose;
    grant.client_name = view.client_name;
    grant.project_path_claimed = view.project_path_claimed;
    grant.granted_at = unix_now(in);
    grant.standing = decision == Decision::Always;
    // Every call that joined the prompt is covered by the single answer.
    for (const Waiter& w : request->waiters) grant.connections.insert(w.client->id());
    if (auto old = tables_->grants.find(key); old != tables_->grants.end())
      grant.connections.merge(old->second.connections);
    keep_open_connections(grant);
    tables_->grants.insert_or_assign(key, std::move(grant));
    // Being allowed wipes the count, so a later decline of the same process starts again at 30 s.
    tables_->cool_downs.erase(key);
    prune_locked();
  }
  return std::move(*request);
}

void AccessState::withdraw_request(core::EventSink& events, std::uint64_t request_id, boundary::WithdrawReason reason) {
  auto request = take_pending(request_id);
  // The request was answered or withdrawn by someone else first, and that path has told the page
  // already.
  if (!request) return;
  request.reset();  // its waiting calls are released unanswered
  announce_withdrawn(events, request_id, reason);
}

void AccessState::leave_request(core::EventSink& events, std::uint64_t request_id,
                                const std::shared_ptr<DecisionSlot>& slot) {
  // Declared outside the lock's block so that the request is destroyed after the lock is released.
  std::optional<Pending> ended;
  {
    std::lock_guard lock(mutex_);
    auto it = tables_->pending.find(request_id);
    if (it == tables_->pending.end()) return;
    // The slot's address identifies the call, as request_access makes a new slot for each one.
    std::erase_if(it->second.waiters, [&](const Waiter& w) { return w.slot == slot; });
    // Other calls still wait, so the prompt stays on the page.
    if (!it->second.waiters.empty()) return;
    ended = std::move(tables_->pending.extract(it).mapped());
  }
  ended.reset();
  // Nobody is left to answer: for the page the asker is gone.
  announce_withdrawn(events, request_id, boundary::WithdrawReason::Exited);
}

void AccessState::announce_withdrawn(core::EventSink& events, std::uint64_t request_id,
                                     boundary::WithdrawReason reason) {
  // For requests that end without an answer. A decided one is logged in respond, which sends the
  // event itself.
  LOG_INFO(access_log_target, "access request withdrawn", {{"request", request_id}, {"reason", reason_word(reason)}});
  emit_withdrawn(events, request_id, reason);
}

// ---- Revocation ---------------------------------------------------------------

bool AccessState::revoke(core::EventSink& events, ProcessKey key) {
  bool removed = false;
  {
    std::lock_guard lock(mutex_);
    // The grant goes before the connections are ended, so a program that reconnects at once does
    // not find it still there.
    removed = tables_->grants.erase(key) > 0;
  }
  if (removed) LOG_WARN(access_log_target, "access grant revoked by the user", {{"pid", key.pid}});
  // Runs even when no grant was found, so the process's connections are ended either way. The
  // return value tells whether there was a grant.
  sessions_.end_for_peer(key.pid, key.started_at, orvane_ipc::session::access_revoked);
  emit_peers_changed(events);
  return removed;
}

void AccessState::revoke_unsigned(core::EventSink& events) {
  // The keys are collected first because revoke takes mutex_ itself and erases from the map being
  // walked.
  std::vector<ProcessKey> keys;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, grant] : tables_->grants)
      if (std::holds_alternative<identity::SignatureUnsigned>(grant.identity.signature)) keys.push_back(key);
  }
  for (const ProcessKey& key : keys) revoke(events, key);
}

std::expected<void, std::string> AccessState::remove_allowed_project(core::EventSink& events, const AccessInputs& in,
                                                                     std::string_view project_path) {
  {
    auto s = in.settings.lock_blocking();
    // Matches by path alone, so the entries of all signers for this project go together.
    const auto removed = std::erase_if(s->allowed_projects, [&](const settings::AllowedProject& e) {
      return same_project_path(e.project_path, project_path);
    });
    if (removed == 0) return std::unexpected(std::string("That project is not on the list"));
    if (auto saved = settings::save(*s); !saved) return std::unexpected(saved.error().message());
  }
  LOG_WARN(access_log_target, "project removed from the always-allowed list", {{"project", project_path}});
  std::vector<ProcessKey> keys;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, grant] : tables_->grants) {
      const auto& path = grant.identity.project_path_from_command_line;
      // A grant given "once" for the same project is left alone, as it did not come from the list.
      if (grant.standing && path && same_project_path(*path, project_path)) keys.push_back(key);
    }
  }
  // The entry is off the list by now, so a revoked program that returns has to prompt again
  // instead of being let in by it.
  for (const ProcessKey& key : keys) revoke(events, key);
  // Sent even if no grant was revoked, because the list of projects itself has changed.
  emit_peers_changed(events);
  return {};
}

// ---- The page's view ----------------------------------------------------------

boundary::PeerAccessView AccessState::list(const AccessInputs& in) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(tables_->grants,
                  [](const auto& g) { return !identity::still_running(g.first.pid, g.first.started_at); });
    const auto now = in.clock.now();
    // Dropping a lapsed cool-down also forgets its declines, so opening the page resets a program
    // whose wait is over to the 30 s step.
    std::erase_if(tables_->cool_downs, [&](const auto& c) { return c.second.deadline <= now; });
  }
  bool channel_enabled = false;
  std::vector<settings::AllowedProject> allowed;
  {
    auto s = in.settings.lock_blocking();
    const std::int64_t now = unix_now(in);
    const auto expired =
        std::erase_if(s->allowed_projects, [&](const settings::AllowedProject& e) { return !e.is_valid_at(now); });
    // The settings are written only if something expired, so that showing the page does not
    // normally touch the file.
    if (expired > 0) {
      if (auto saved = settings::save(*s); !saved) {
        const std::string e = saved.error().message();
        LOG_WARN(access_log_target, "could not drop expired allowed projects", {{"error", e}});
      }
    }
    channel_enabled = s->session_channel_enabled;
    // Copied so that the settings lock is free before mutex_ is taken again below.
    allowed = s->allowed_projects;
  }

  boundary::PeerAccessView view;
  std::lock_guard lock(mutex_);
  for (const auto& [id, request] : tables_->pending) view.pending.push_back(request.view);
  for (const auto& [key, grant] : tables_->grants) {
    boundary::AccessGrant g;
    g.identity = grant.identity;
    g.granted_at = grant.granted_at;
    g.purpose = grant.purpose;
    g.client_name = grant.client_name;
    const auto& verified_path = grant.identity.project_path_from_command_line;
    // The path found on the command line is preferred to the program's claim, and the flag on the
    // next line tells the page which of them it has.
    g.project_path = verified_path ? verified_path : grant.project_path_claimed;
    g.project_path_verified = verified_path.has_value();
    g.standing = grant.standing;
    if (grant.standing && verified_path) {
      auto entry = std::find_if(allowed.begin(), allowed.end(), [&](const settings::AllowedProject& e) {
        return same_project_path(e.project_path, *verified_path);
      });
      // The expiry shown is that of the saved entry, found by path. It stays empty for a "once"
      // grant and when no entry for the project is left.
      if (entry != allowed.end()) g.expires_at = expiry_of(*entry);
    }
    g.connected = sessions_.process_connected(key.pid, key.started_at);
    view.granted.push_back(std::move(g));
  }
  // The map is ordered by process, while the page gets the oldest grant first. A stable sort keeps
  // grants of the same second in one order from call to call.
  std::stable_sort(
      view.granted.begin(), view.granted.end(),
      [](const boundary::AccessGrant& a, const boundary::AccessGrant& b) { return a.granted_at < b.granted_at; });
  view.channel = session_channel_.status(channel_enabled);
  // Moved only now, since the loop above still searches `allowed` for expiry times.
  view.allowed_projects = std::move(allowed);
  return view;
}

// ---- The account of the grants ------------------------------------------------

void AccessState::note_account(std::optional<std::string> user_handle) {
  // Records whose grants these are without dropping any. account_signed_in compares against this
  // value later.
  std::lock_guard lock(mutex_);
  account_ = std::move(user_handle);
}

void AccessState::account_signed_in(core::EventSink& events, const std::optional<std::string>& user_handle) {
  std::vector<ProcessKey> dropped;
  {
    std::lock_guard lock(mutex_);
    // Both handles must be known and equal. If either is missing the account counts as a different
    // one, so "a" followed by no handle drops the grants.
    const bool same_account = account_ && user_handle && *account_ == *user_handle;
    account_ = user_handle;
    if (!same_account) {
      // The keys are kept because the connections are updated after the lock is released, when the
      // map is already empty.
      for (const auto& [key, grant] : tables_->grants) dropped.push_back(key);
      tables_->grants.clear();
    }
  }
  if (dropped.empty()) return;
  LOG_WARN(access_log_target, "another account signed in; programs' access grants dropped",
           {{"grants", dropped.size()}});
  // The connections stay open and only lose their granted mark, unlike in revoke, which ends them.
  // The program can ask again under the new account.
  for (const ProcessKey& key : dropped) sessions_.set_granted(key.pid, key.started_at, false);
  emit_peers_changed(events);
}

}  // namespace orvane::ipc

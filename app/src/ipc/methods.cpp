/*
 * Turns one incoming frame of the session channel into the text of its reply. dispatch_request
 * parses the frame, finds the handler in a table and gives it a MethodCall, which bundles the
 * request with the shared context and builds the responses. Handlers run synchronously and block
 * their thread while the runtime does the asynchronous work. Failures become error responses with
 * a code. Much depends on whether the client has a peer identity: one without it is treated as a
 * game the launcher started.
 */
#include "ipc/methods.hpp"

#include <functional>

#include <fmt/format.h>

#include "auth/child_session.hpp"
#include "auth/session.hpp"
#include "boundary/ipc_records.hpp"
#include "core/event_sink.hpp"
#include "ipc/access.hpp"
#include "ipc/child_client.hpp"
#include "ipc/clients.hpp"
#include "ipc/context.hpp"
#include "ipc/deadline.hpp"
#include "ipc/parts.hpp"
#include "ipc/project_queries.hpp"
#include "logging/logging.hpp"
#include "orvane-ipc/policy.hpp"
#include "orvane-ipc/session/frames.hpp"
#include "records/utf8.hpp"
#include "runtime/runtime.hpp"

namespace orvane::ipc {

namespace {

namespace codes = orvane_ipc::codes;
namespace session = orvane_ipc::session;
using orvane_ipc::Response;
using std::chrono::milliseconds;

constexpr std::string_view log_target = methods_log_target;
constexpr std::string_view not_granted = "this process has not been granted access";

// What a method works with; the request stays the pump's.
struct MethodCall {
  // These are references into dispatch_request's arguments and locals, so a handler must not keep
  // the call, or anything pointing into it, after it returns.
  core::EventSink& events;
  IpcParts& parts;
  const IpcContext& context;
  const Client& client;
  const session::Request& request;
  // Bounds the minting of a credential and the kpm queries; the sign-in check and the access
  // request are not given it.
  milliseconds deadline;

  // Null when the request carried no params; otherwise it points into the request itself.
  const records::Value* params() const { return request.params ? &*request.params : nullptr; }
  Response fail(std::int32_t code, std::string_view detail) const { return error_reply(request.id, code, detail); }
  template <class T>
  Response answer(const T& result) const {
    auto value = boundary::ipc_result(result);
    // A result that cannot be turned into a reply value still gets an answer, as an internal error
    // under the same request id.
    if (!value) return fail(codes::internal_error, value.error().message());
    return Response::success(request.id, std::move(*value));
  }
};

// Whole seconds for the log, cut off rather than rounded: 1500 ms shows as 1.
std::int64_t deadline_secs(milliseconds d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }

// The store is taken by value, so the coroutine has its own handle for as long as it runs.
boost::asio::awaitable<bool> signed_in(core::SessionStore session) {
  auto locking = session.lock();
  auto held = co_await std::move(locking);
  co_return auth::signed_in_token(*held).has_value();
}

Response chat_open(const MethodCall& call) {
  auto target = boundary::read_chat_target(call.params());
  if (!target) return call.fail(codes::invalid_params, target.error().message());
  if (auto broken = orvane_ipc::ChatTarget::validate(*target)) return call.fail(codes::invalid_params, *broken);
  // Checked after the target, so bad params are reported as such whether or not there is a
  // session.
  if (!call.context.runtime.block_on(signed_in(call.context.auth.session)))
    return call.fail(codes::no_session, "the launcher has no session to open a chat as");
  // The event goes out before the window is shown: if it fails, the caller gets an error and the
  // window is not brought up for a chat that will not open.
  if (auto sent = call.events.emit(boundary::chat_open_event, *target); !sent) {
    const std::string e = sent.error().message();
    LOG_WARN(log_target, "failed to tell the webview to open chat", {{"error", e}});
    return call.fail(codes::internal_error, "could not open the chat panel");
  }
  call.events.show_main_window();
  LOG_INFO(log_target, "ipc chat/open", {{"client", call.client->id()}});
  return call.answer(boundary::ChatOpenResult{});
}

// The access request of a peer that was neither granted nor is a game.
std::expected<void, Refusal> ask_access(const MethodCall& call, const boundary::RequestAccessParams& params) {
  // Dereferences the peer, so callers must first make sure the client has one; both do.
  return call.parts.peer_access->request_access(call.events, call.context.access(), call.client, *call.client->peer(),
                                                params);
}

Response request_access(const MethodCall& call) {
  const auto params = boundary::read_request_access_params(call.params());
  // A client without a peer identity has nobody to ask about and is answered with success at once.
  if (!call.client->peer()) return call.answer(boundary::RequestAccessResult{});
  if (auto granted = ask_access(call, params); !granted) {
    const Refusal& r = granted.error();
    LOG_INFO(log_target, "access request refused",
             {{"client", call.client->id()}, {"code", r.code}, {"detail", r.message}});
    return call.fail(r.code, r.message);
  }
  return call.answer(boundary::RequestAccessResult{});
}

Response get_token(const MethodCall& call) {
  const Client& client = call.client;
  // A peer without the right is put through the access request first. Success there is not enough
  // by itself: the right is read again below, which also stops a client that has neither the right
  // nor a peer and so skipped this block.
  if (!client->may_receive_credentials() && client->peer()) {
    if (auto granted = ask_access(call, {}); !granted) {
      const Refusal& r = granted.error();
      LOG_INFO(log_target, "getToken refused", {{"client", client->id()}, {"code", r.code}, {"detail", r.message}});
      return call.fail(r.code, r.message);
    }
  }
  // A grant withdrawn while the request waited is honoured.
  if (!client->may_receive_credentials()) return call.fail(codes::access_denied, not_granted);

  const bool rejected = boundary::read_get_token_params(call.params()).rejected;
  auth::ChildClient child = child_client_from_peer(*client);
  if (rejected) {
    // The identity is written out now because child is moved into the minting below.
    const std::string identity = auth::debug_form(child);
    LOG_INFO(log_target, "client reports its credential was refused; re-minting",
             {{"client", client->id()}, {"identity", identity}});
  }
  // This only creates the coroutine; it starts when run_with_deadline runs it.
  auto minting = auth::child_session_token(call.context.auth, std::move(child), std::nullopt, rejected);
  auto minted = run_with_deadline(call.context.clock, call.context.runtime, call.deadline, std::move(minting));
  // The result has two layers: empty outside means the deadline passed, while an error inside
  // means the minting finished and failed. The first is answered as unreachable, the second with
  // the error's own code.
  if (!minted) {
    LOG_WARN(log_target, "ipc getToken exceeded its deadline", {{"deadline_secs", deadline_secs(call.deadline)}});
    return call.fail(codes::unreachable, "timed out producing a credential");
  }
  if (!*minted) {
    const boundary::MintError& e = minted->error();
    // Having no session is an ordinary state and is logged as information; other failures are
    // warnings. The reply below is built the same way for both.
    if (e.kind == boundary::MintError::Kind::NoSession) {
      LOG_INFO(log_target, "ipc getToken: no session", {{"client", client->id()}});
    } else {
      const std::string error = e.message();
      LOG_WARN(log_target, "ipc getToken could not produce a credential",
               {{"client", client->id()}, {"error", error}, {"code", e.code()}});
    }
    return call.fail(e.code(), e.message());
  }
  // Leaves a trace of which process got a credential, naming its image by path, else by name, else
  // as empty text. The token is not part of the entry, and clients without a peer are not logged
  // here.
  if (const auto& peer = client->peer()) {
    const std::string image = peer->image_path.value_or(peer->image_name.value_or(std::string()));
    LOG_WARN(log_target, "handed a live credential to a granted peer",
             {{"client", client->id()}, {"pid", peer->pid}, {"image", image}});
  }
  return call.answer(boundary::GetTokenResult{(*minted)->token, (*minted)->expires_at});
}

Response kpm_method(const MethodCall& call, KpmQuery query) {
  const std::string& method = call.request.method;
  const std::uint64_t id = call.client->id();
  // Developer mode is read afresh for each call, so a changed setting counts from the next request
  // on.
  auto path = peer_project_path(*call.client, developer_mode_blocking(call.context.settings));
  if (!path) {
    const MethodError& e = path.error();
    LOG_INFO(log_target, "kpm call refused",
             {{"client", id}, {"method", method}, {"code", e.code}, {"detail", e.detail}});
    return call.fail(e.code, e.detail);
  }
  LOG_INFO(log_target, "kpm call", {{"client", id}, {"method", method}});
  auto querying = kpm_call(query, call.context.packages, std::move(*path));
  auto answered = run_with_deadline(call.context.clock, call.context.runtime, call.deadline, std::move(querying));
  // Layered like the credential's result: empty outside is a missed deadline, an error inside is a
  // query that ran and failed.
  if (!answered) {
    LOG_WARN(log_target, "kpm call exceeded its deadline",
             {{"client", id}, {"method", method}, {"deadline_secs", deadline_secs(call.deadline)}});
    return call.fail(codes::unreachable, "timed out reading the cached package listings");
  }
  if (!*answered) {
    const kpm::PeerProjectError& e = answered->error();
    // A folder that is not a project is the caller's matter and gets its own code; any other
    // failure is reported as internal.
    if (e.kind == kpm::PeerProjectFailure::not_a_project) {
      LOG_INFO(log_target, "kpm call: not a Unity project", {{"client", id}, {"method", method}});
      return call.fail(codes::no_project, e.text);
    }
    LOG_WARN(log_target, "kpm call failed", {{"client", id}, {"method", method}, {"detail", e.text}});
    return call.fail(codes::internal_error, e.text);
  }
  // The query already yields a reply value, so it goes out without the conversion that answer
  // does.
  return Response::success(call.request.id, std::move(**answered));
}

Response project_status(const MethodCall& call) { return kpm_method(call, KpmQuery::Status); }
Response check_updates(const MethodCall& call) { return kpm_method(call, KpmQuery::Updates); }

// A new method needs a handler of this signature and a row in the table below; without the row its
// name is answered as unknown.
struct Method {
  std::string_view name;
  Response (*handler)(const MethodCall&);
};

// Matched on the exact text; hello is answered before the table.
constexpr Method method_table[] = {
    {"session/getToken", &get_token},
    {"session/requestAccess", &request_access},
    {"kpm/projectStatus", &project_status},
    {"kpm/checkUpdates", &check_updates},
    {"chat/open", &chat_open},
};

}  // namespace

Response error_reply(records::Value id, std::int32_t code, std::string_view detail) {
  return Response::failure(std::move(id), code, detail);
}

// Blocks the calling thread for the lock, which is held only until the flag has been copied out.
bool developer_mode_blocking(const core::SettingsStore& settings) { return settings.lock_blocking()->dev_mode; }

std::expected<std::string, MethodError> peer_project_path(const ClientHandle& client, bool developer_mode) {
  const auto& peer = client.peer();
  if (!peer) return std::unexpected(MethodError{codes::no_project, "a game the launcher started has no Unity project"});
  // Policy is asked before the path is looked at, so a peer that is not admitted gets the policy's
  // code even if its command line names no project.
  if (auto admitted = orvane_ipc::policy::admit(*peer, developer_mode); !admitted)
    return std::unexpected(MethodError{admitted.error().code, std::move(admitted.error().message)});
  const auto& path = peer->project_path_from_command_line;
  // A path of only white space counts as missing, but a real one is returned as it stands, with
  // any surrounding blanks kept.
  if (!path || records::trim_white_space(*path).empty())
    return std::unexpected(MethodError{codes::no_project, "the process's command line names no -projectPath"});
  return *path;
}

std::optional<std::string> dispatch_request(core::EventSink& events, IpcParts& parts, const Client& client,
                                            std::string_view frame, milliseconds deadline) {
  auto incoming = session::parse_incoming(frame);
  // The parser has already composed the answer, so it is passed on unchanged.
  if (auto* reply = std::get_if<session::Reply>(&incoming)) return std::move(reply->text);
  auto* request = std::get_if<session::Request>(&incoming);
  // Neither a reply nor a request: nothing is to be sent back.
  if (!request) return std::nullopt;
  // Needs no context, so the handshake is answered even when the launcher is stopping.
  if (request->method == "session/hello") return session::handle_hello(request->id, request->params);

  const Method* method = nullptr;
  // The scan does not stop at a match, so with two equal names the later row would win; the names
  // must stay distinct.
  for (const auto& m : method_table)
    if (m.name == request->method) method = &m;
  // Kept in a local for the whole call, since MethodCall only refers to it. It can be empty, which
  // is tested after the method name, so an unknown method is reported as unknown even during a
  // stop.
  auto context = parts.context();
  if (!method) return session::unknown_method_reply(request->id, request->method);
  if (!context)
    return session::write_response(error_reply(request->id, codes::internal_error, "the launcher is stopping"));
  const MethodCall call{events, parts, *context, client, *request, deadline};
  return session::write_response(method->handler(call));
}

}  // namespace orvane::ipc

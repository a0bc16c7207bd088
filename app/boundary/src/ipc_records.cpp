/*
 * Reads the parameters of IPC requests and turns a failed mint into a code and a message. Token
 * and access requests fall back to defaults on unreadable parameters, while a chat target reports
 * the error.
 */
#include "boundary/ipc_records.hpp"

#include "orvane-ipc/message.hpp"

namespace boundary {

namespace {
// An absent pointer and a JSON null both count as no parameters.
bool has_params(const records::Value* params) { return params != nullptr && !params->is_null(); }

template <class T>
T read_or_default(const records::Value* params) {
  if (!has_params(params)) return T{};
  auto r = records::from_value<T>(*params);
  // A read error is dropped here, so one bad member resets the whole record to its defaults.
  return r ? std::move(*r) : T{};
}
}  // namespace

GetTokenParams read_get_token_params(const records::Value* params) { return read_or_default<GetTokenParams>(params); }

RequestAccessParams read_request_access_params(const records::Value* params) {
  return read_or_default<RequestAccessParams>(params);
}

// No parameters are fine and give the default target, but a malformed one is an error.
std::expected<ChatTarget, records::Error> read_chat_target(const records::Value* params) {
  if (!has_params(params)) return ChatTarget{};
  return records::from_value<ChatTarget>(*params);
}

std::int32_t MintError::code() const {
  namespace codes = orvane_ipc::codes;
  switch (kind) {
    case Kind::NoSession: return codes::no_session;
    case Kind::SessionInvalid: return codes::session_invalid;
    case Kind::NotAllowed: return codes::not_allowed;
    case Kind::Unreachable: return codes::unreachable;
    // Shares its code with the fallback below, so only the message tells a refusal apart.
    case Kind::Refused: return codes::internal_error;
  }
  return codes::internal_error;
}

std::string MintError::message() const {
  switch (kind) {
    case Kind::NoSession: return "launcher has no session";
    case Kind::SessionInvalid: return "the launcher's session is no longer valid";
    case Kind::NotAllowed: return "this account is not allowed to sign in";
    // `cause` is appended for this kind and Refused only; the other messages are fixed.
    case Kind::Unreachable: return "could not reach the api to mint a session for this client: " + cause;
    case Kind::Refused: return "the api refused to mint a session for this client: " + cause;
  }
  return {};
}

}  // namespace boundary

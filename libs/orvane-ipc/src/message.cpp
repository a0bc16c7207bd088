/*
 * Builds JSON-RPC responses and notifications and turns them into JSON text. A response is made as
 * a success or a failure, the latter taking its message from the error code and a detail, and
 * to_text then writes the members in a fixed order. Both kinds of message leave through one last
 * step that checks the encoding, so callers must be ready for an error instead of text.
 */
#include "orvane-ipc/message.hpp"

#include "records/utf8.hpp"
#include "records/writer.hpp"

namespace orvane_ipc {

namespace {

std::optional<std::string_view> standard_text(std::int32_t code) {
  switch (code) {
    case codes::parse_error: return "Parse error";
    case codes::invalid_request: return "Invalid Request";
    case codes::method_not_found: return "Method not found";
    case codes::invalid_params: return "Invalid params";
    case codes::internal_error: return "Internal error";
    default: break;
  }
  // The named codes are matched first; what remains of -32099 to -32000, both ends included,
  // shares one text.
  if (code >= -32099 && code <= -32000) return "Server error";
  return std::nullopt;
}

// Takes the writer by rvalue because finishing uses it up. A writer error passes through
// unchanged; the UTF-8 check runs only on text that was produced.
std::expected<std::string, records::Error> finish(records::Writer&& w) {
  auto text = std::move(w).finish();
  if (text && !records::valid_utf8(*text))
    return std::unexpected(records::Error(records::ErrorCode::Custom, "message text is not valid UTF-8"));
  return text;
}

}  // namespace

// Code -32050 with "busy" gives "Server error: busy", and with no detail "Server error". A code
// without a standard text, such as 7, gives the detail alone, or "error".
std::string ErrorObject::standard(std::int32_t code, std::string_view detail) {
  if (auto text = standard_text(code)) {
    if (detail.empty()) return std::string(*text);
    std::string out(*text);
    out += ": ";
    out += detail;
    return out;
  }
  return detail.empty() ? std::string("error") : std::string(detail);
}

Response Response::success(records::Value id, records::Value result) {
  Response r;
  r.id = std::move(id);
  r.result = std::move(result);
  return r;
}

Response Response::failure(records::Value id, std::int32_t code, std::string_view detail) {
  Response r;
  r.id = std::move(id);
  r.error = ErrorObject::of(code, detail);
  return r;
}

std::expected<std::string, records::Error> to_text(const Response& response) {
  records::Writer w;
  w.begin_object();
  w.key("jsonrpc");
  w.string(response.jsonrpc);
  w.key("id");
  // The id is written even when it is null, as in answers to frames whose id could not be read.
  w.value(response.id);
  if (response.result) {
    w.key("result");
    w.value(*response.result);
  }
  if (response.error) {
    w.key("error");
    w.begin_object();
    w.key("code");
    w.number(response.error->code);
    w.key("message");
    w.string(response.error->message);
    w.end_object();
  }
  w.end_object();
  return finish(std::move(w));
}

// No id is written, which is what marks the message as a notification to the receiver.
std::expected<std::string, records::Error> to_text(const Notification& notification) {
  records::Writer w;
  w.begin_object();
  w.key("jsonrpc");
  w.string(notification.jsonrpc);
  w.key("method");
  w.string(notification.method);
  w.key("params");
  w.value(notification.params);
  w.end_object();
  return finish(std::move(w));
}

}  // namespace orvane_ipc

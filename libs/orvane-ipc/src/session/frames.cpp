/*
 * Reads one JSON-RPC frame into a request, a ready error reply or nothing to answer, and builds
 * the reply texts, including the one for the hello call. Parsing checks in a fixed order, and that
 * order decides both which error a bad frame gets and whether the reply can carry the client's id.
 * Replies end in write_response, which always yields a text: if a response cannot be serialised, a
 * small error written by hand takes its place.
 */
#include "orvane-ipc/session/frames.hpp"

#include <fmt/format.h>

#include "logging/logging.hpp"
#include "records/records.hpp"
#include "records/utf8.hpp"
#include <base/number.hpp>

namespace orvane_ipc::session {

namespace {

// The members of a request besides the id, which is looked at by hand (a
// null id is a value there, not an absent member).
struct IncomingRecord {
  // All three are optional so that an absent member passes the decoding and parse_incoming can
  // answer it with a message of its own.
  std::optional<std::string> jsonrpc;
  std::optional<std::string> method;
  std::optional<records::Value> params;
};

// For log lines only; a value that cannot be written shows as "?".
std::string debug_text(const records::Value& v) {
  auto text = records::to_text(v);
  return text ? *text : std::string("?");
}

Reply error_reply(const records::Value& id, std::int32_t code, std::string_view detail) {
  return Reply{write_response(Response::failure(id, code, detail))};
}

// The id as the fallback answer writes it: numbers as JSON writes them,
// strings of letters, digits and "-" quoted, anything else null.
std::string fallback_id(const records::Value& id) {
  if (id.is_number()) {
    records::Writer w;
    w.number(id.as_number());
    // A number the writer refuses becomes null, so the fallback answer stays valid JSON.
    return std::move(w).finish().value_or("null");
  }
  if (id.is_string()) {
    const std::string& s = id.as_string();
    // None of these characters needs escaping, so the string can be put between quotes as it is.
    // An id such as "a_1" fails the test and becomes null.
    const bool plain = std::all_of(s.begin(), s.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (plain) return "\"" + s + "\"";
  }
  return "null";
}

}  // namespace

}  // namespace orvane_ipc::session

namespace records {
template <>
struct Codec<orvane_ipc::session::IncomingRecord> : Record<orvane_ipc::session::IncomingRecord> {
  using T = orvane_ipc::session::IncomingRecord;
  static constexpr std::string_view name = "Incoming";
  static constexpr auto fields =
      std::tuple(field<&T::jsonrpc>("jsonrpc").optional(), field<&T::method>("method").optional(),
                 field<&T::params>("params").optional());
};
}  // namespace records

namespace orvane_ipc::session {

// Until the id has passed step 6, errors carry a null id; from step 7 on they carry the client's
// own. Moving a check across that line changes what the client can match to its request.
Incoming parse_incoming(std::string_view frame) {
  const records::Value null_id;
  // 1. One JSON value.
  auto parsed = records::parse(frame, frame_max_depth);
  if (!parsed) {
    const std::string e = parsed.error().message();
    LOG_DEBUG(log_target, "ipc frame was not json", {{"error", e}});
    return error_reply(null_id, codes::parse_error, "invalid json");
  }
  const records::Value& value = *parsed;
  // 2. An object.
  if (!value.is_object()) {
    const std::string_view detail = value.is_array() ? "batches are not supported" : "frame is not a JSON object";
    LOG_DEBUG(log_target, "ipc frame was not a request object", {{"detail", detail}});
    return error_reply(null_id, codes::invalid_request, detail);
  }
  // 3. JSON-RPC 2.0, before anything else is read.
  const records::Value* version = value.find("jsonrpc");
  // This runs before the test for an id, so a frame with a wrong version is answered even if it
  // has none.
  if (!version || !version->is_string() || version->as_string() != "2.0") {
    if (version) {
      const std::string found = debug_text(*version);
      LOG_DEBUG(log_target, "ipc frame is not JSON-RPC 2.0", {{"jsonrpc", found}});
    } else {
      LOG_DEBUG(log_target, "ipc frame is not JSON-RPC 2.0");
    }
    return error_reply(null_id, codes::invalid_request, fmt::format(R"(jsonrpc must be the string "{}")", "2.0"));
  }
  // 4. The members' types.
  auto record = records::from_value<IncomingRecord>(value);
  if (!record) {
    const std::string e = record.error().message();
    LOG_DEBUG(log_target, "ipc frame was not a readable message", {{"error", e}});
    return error_reply(null_id, codes::invalid_request, e);
  }
  // 5. No id: a notification.
  const records::Value* id = value.find("id");
  // The method is not required yet: a frame with neither id nor method is ignored like any other
  // notification.
  if (!id) {
    const std::string method = record->method.value_or("");
    LOG_DEBUG(log_target, "ipc notification from client, ignored", {{"method", method}});
    return NoAnswer{};
  }
  // 6. The id's type.
  if (id->is_bool() || id->is_array() || id->is_object()) {
    const std::string found = debug_text(*id);
    LOG_DEBUG(log_target, "ipc request id was not a string, number, or null", {{"id", found}});
    return error_reply(null_id, codes::invalid_request, "id must be a string, a number, or null");
  }
  // 7. A method.
  if (!record->method) return error_reply(*id, codes::invalid_request, "missing method");
  // 8. Structured params.
  if (record->params && !record->params->is_array() && !record->params->is_object()) {
    const std::string& method = *record->method;
    LOG_DEBUG(log_target, "ipc request params were not structured", {{"method", method}});
    return error_reply(*id, codes::invalid_params, "params must be an array or an object");
  }
  // The id is copied because it points into the parsed value, which ends with this function;
  // method and params are moved out of the record.
  return Request{std::move(*record->method), *id, std::move(record->params)};
}

// The stated version only affects the log. The reply is the same for a matching, differing or
// missing version, and the client compares the protocol in it.
std::string handle_hello(const records::Value& id, const std::optional<records::Value>& params) {
  std::optional<std::string> stated;
  auto take = [&](const records::Value* v) {
    // A value that is absent or not a string leaves the version unstated and is not an error.
    if (v && v->is_string()) stated = v->as_string();
  };
  if (params && params->is_object()) {
    take(params->find("protocol"));
  } else if (params && params->is_array() && params->as_array().size() == 1) {
    // Positional params count only with exactly one element; a longer array is treated as no
    // stated version.
    take(&params->as_array().front());
  }
  if (!stated) {
    LOG_INFO(log_target, "ipc hello with no stated version");
  } else {
    const auto theirs = protocol_major(*stated), ours = protocol_major(protocol_version);
    // A version whose major cannot be parsed, on either side, counts as incompatible.
    if (theirs && ours && *theirs == *ours) {
      LOG_INFO(log_target, "ipc hello", {{"client_protocol", *stated}});
    } else {
      LOG_WARN(log_target, "ipc hello: incompatible protocol major; the client will fall back",
               {{"client_protocol", *stated}, {"launcher_protocol", protocol_version}});
    }
  }
  records::Array list;
  for (auto m : methods) list.emplace_back(m);
  records::Object result;
  result.set("methods", records::Value(std::move(list)));
  result.set("protocol", records::Value(protocol_version));
  return write_response(Response::success(id, records::Value(std::move(result))));
}

std::string unknown_method_reply(const records::Value& id, std::string_view method) {
  LOG_DEBUG(log_target, "ipc unknown method", {{"method", method}});
  // The method name becomes the detail, so the client reads "Method not found: " and the name it
  // sent.
  return write_response(Response::failure(id, codes::method_not_found, method));
}

std::string invalid_request_reply(const records::Value& id, std::string_view detail) {
  return write_response(Response::failure(id, codes::invalid_request, detail));
}

std::string invalid_request_reply_with_id(const records::Value& id, std::int32_t code, std::string_view detail) {
  return write_response(Response::failure(id, code, detail));
}

// The id is null because a frame cut at the cap is never parsed.
std::string over_cap_reply() {
  return invalid_request_reply(records::Value(), fmt::format("frame exceeds the {} byte limit", frame_cap));
}

// A response can fail here through text that is not valid UTF-8. The fallback drops the result or
// error it held and keeps only the id, in a form that cannot fail in turn.
std::string write_response(const Response& response) {
  auto text = to_text(response);
  if (text) return std::move(*text);
  const std::string e = text.error().message();
  LOG_WARN(log_target, "failed to serialise ipc response", {{"error", e}});
  return fmt::format(R"({{"jsonrpc":"2.0","id":{},"error":{{"code":-32603,"message":"Internal error"}}}})",
                     fallback_id(response.id));
}

std::optional<std::uint32_t> protocol_major(std::string_view version) {
  // Takes what stands before the first dot: "2.7" gives 2, and "2" gives 2 because substr then
  // runs to the end. A leading plus is accepted, and other text gives nothing.
  return base::parse_unsigned<std::uint32_t>(version.substr(0, version.find('.')), base::Plus::allowed);
}

}  // namespace orvane_ipc::session

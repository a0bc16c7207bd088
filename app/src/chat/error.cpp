#include "chat/error.hpp"

namespace orvane::chat {

namespace {

const std::string* text_member(const records::Value* v, std::string_view key) {
  const records::Value* m = v ? v->find(key) : nullptr;
  return m && m->is_string() ? &m->as_string() : nullptr;
}

}  // namespace

ChatError ChatError::make(std::string_view code, std::string message) {
  return ChatError{std::string(code), std::nullopt, std::move(message)};
}

ChatError ChatError::from_graphql(const records::Value& error) {
  const records::Value* extensions = error.find("extensions");
  ChatError e;
  const std::string* code = text_member(extensions, "code");
  e.code = code ? *code : std::string(codes::other);
  if (const std::string* reason = text_member(extensions, "reason")) e.reason = *reason;
  const std::string* message = text_member(&error, "message");
  e.message = message ? *message : std::string("the request was refused");
  return e;
}

std::string ChatError::json() const {
  records::Object o;
  o.set("code", code);
  o.set("message", message);
  o.set("reason", reason ? records::Value(*reason) : records::Value());
  auto text = records::to_text(records::Value(std::move(o)));
  return text ? std::move(*text) : std::string("null");
}

}  // namespace orvane::chat

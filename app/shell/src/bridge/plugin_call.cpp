#include "plugin_call.hpp"

#include <fmt/format.h>

#include <records/codec.hpp>

namespace shell::bridge {

void PluginCall::ok(const records::Value& value) const {
  auto text = records::to_text(value);
  reply(text ? CommandReply::result(std::move(*text)) : CommandReply::error_text(text.error().message()));
}

void PluginCall::fail_arg(std::string_view name, std::string_view key, std::string_view why) const {
  fail(fmt::format("invalid args `{}` for command `{}`: {}", key, name, why));
}

const records::Value* member(const records::Object& object, std::string_view key) { return object.find(key); }

std::optional<std::string> text_member(const records::Object& object, std::string_view key) {
  const auto* v = object.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

const records::Object* object_member(const records::Object& object, std::string_view key) {
  const auto* v = object.find(key);
  return v && v->is_object() ? &v->as_object() : nullptr;
}

}  // namespace shell::bridge

/*
 * Gives the plugin handlers their common tools: shapes that describe arguments and answers, reply
 * helpers, and readers for the page's arguments. The typed readers return nothing both for an
 * absent member and for one of another type, so a handler that must tell these apart uses member
 * and checks the type itself.
 */
#include "plugin_call.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include <records/codec.hpp>

namespace shell::bridge {

namespace shapes {
void null(records::Shapes& s) { s.simple("null"); }
void boolean(records::Shapes& s) { records::shape_of<bool>(s); }
void text(records::Shapes& s) { records::shape_of<std::string>(s); }
void texts(records::Shapes& s) { records::shape_of<std::vector<std::string>>(s); }
void number(records::Shapes& s) { records::shape_of<std::uint32_t>(s); }
void json(records::Shapes& s) { records::shape_of<records::Value>(s); }
void texts_or_null(records::Shapes& s) { records::shape_of<std::optional<std::vector<std::string>>>(s); }
// Matches the three answers of the file dialog: one path, several, or null when cancelled.
void chosen_paths(records::Shapes& s) {
  records::Writer& w = s.out();
  w.begin_object();
  w.key("type");
  w.string("union");
  w.key("of");
  w.begin_array();
  text(s);
  texts(s);
  null(s);
  w.end_array();
  w.end_object();
}
}  // namespace shapes

// A value that cannot be written as text becomes an error reply, so the page still gets an answer.
void PluginCall::ok(const records::Value& value) const {
  auto text = records::to_text(value);
  reply(text ? CommandReply::result(std::move(*text)) : CommandReply::error_text(text.error().message()));
}

void PluginCall::fail_arg(std::string_view name, std::string_view key, std::string_view why) const {
  // The key comes before the name in the text, the reverse of the parameters: ("notify", "title",
  // "expected a text") gives "invalid args `title` for command `notify`: expected a text".
  fail(fmt::format("invalid args `{}` for command `{}`: {}", key, name, why));
}

const records::Value* member(const records::Object& object, std::string_view key) { return object.find(key); }

std::optional<std::string> text_member(const records::Object& object, std::string_view key) {
  const auto* v = object.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// The pointer leads into `object` and is good only as long as that lives, whereas text_member
// returns a copy.
const records::Object* object_member(const records::Object& object, std::string_view key) {
  const auto* v = object.find(key);
  return v && v->is_object() ? &v->as_object() : nullptr;
}

}  // namespace shell::bridge

/*
 * Admits text as a JSON value: written() checks only that it is UTF-8, checked() also parses it to
 * the end, and text that fails becomes null.
 */
#include "json_text.hpp"

#include "shell/command_bridge.hpp"
#include <records/reader.hpp>
#include <records/utf8.hpp>

namespace shell {

bool is_json_text(std::string_view text) {
  records::Reader r(text);
  return r.skip() && r.end_document() && records::valid_utf8(text);
}

JsonText JsonText::written(std::string text) {
  if (!records::valid_utf8(text)) return JsonText("null");
  return JsonText(std::move(text));
}

JsonText JsonText::checked(std::string text) {
  if (!is_json_text(text)) return JsonText("null");
  return JsonText(std::move(text));
}

}  // namespace shell

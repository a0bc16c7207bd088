#include "json_text.hpp"

#include <records/reader.hpp>
#include <records/utf8.hpp>

namespace shell {

bool is_json_text(std::string_view text) {
  records::Reader r(text);
  return r.skip() && r.end_document() && records::valid_utf8(text);
}

}  // namespace shell

#pragma once

#include <string_view>

namespace shell {

// Whether `text` is one JSON value in UTF-8, at any depth (nothing is built).
bool is_json_text(std::string_view text);

}  // namespace shell

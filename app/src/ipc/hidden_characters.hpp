#pragma once
// The characters a name the launcher shows may not carry as they are:
// controls, format characters, line and paragraph separators, everything
// default-ignorable (zero-width, fillers, selectors, tags) and the blanks
// that draw nothing. The table comes from the Unicode data
// (scripts/gen-hidden-characters); its test compares it with ICU's.
//
//   if (is_hidden_character(c)) out += fmt::format("[U+{:04X}]", c);

#include <span>
#include <string_view>

namespace orvane::ipc {

struct CodeRange {
  char32_t first = 0;
  char32_t last = 0;  // included
};

// Sorted and apart.
std::span<const CodeRange> hidden_character_ranges();
// The Unicode version the table was made from ("15.0.0").
std::string_view hidden_characters_unicode_version();

bool is_hidden_character(char32_t c);

}  // namespace orvane::ipc

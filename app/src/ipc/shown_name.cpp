/*
 * Turns arbitrary bytes into valid UTF-8, then decodes one code point at a time and spells out
 * those that a binary search finds in the hidden ranges.
 */
#include "ipc/shown_name.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ipc/hidden_characters.hpp"
#include "records/utf8.hpp"

namespace orvane::ipc {

bool is_hidden_character(char32_t c) {
  const auto ranges = hidden_character_ranges();
  // Finds the first range that starts beyond c, so only the one before it can hold c; the table
  // must be sorted and free of overlaps.
  const auto after =
      std::upper_bound(ranges.begin(), ranges.end(), c, [](char32_t v, const CodeRange& r) { return v < r.first; });
  return after != ranges.begin() && c <= std::prev(after)->last;
}

std::string shown_name(std::string_view text) {
  const std::string valid = records::utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const auto lead = static_cast<unsigned char>(valid[i]);
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the lead byte's payload: for E2 80 AE, len is 3, the mask 0x0F, and the
    // result U+202E.
    char32_t c = len == 1 ? lead : lead & (0x3F >> (len - 1));
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    if (is_hidden_character(c))
      out += fmt::format("[U+{:04X}]", static_cast<std::uint32_t>(c));
    else
      out.append(valid, i, len);
    i += len;
  }
  return out;
}

}  // namespace orvane::ipc

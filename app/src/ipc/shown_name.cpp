#include "ipc/shown_name.hpp"

#include <fmt/format.h>

#include "records/utf8.hpp"

namespace orvane::ipc {

namespace {

// Controls, bidirectional controls and characters that draw nothing.
bool hides_or_reorders(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
      c == 0x3164 || c == 0xFEFF || c == 0xFFA0)
    return true;
  if (c >= 0x180B && c <= 0x180F) return true;  // Mongolian selectors and vowel separator
  if (c >= 0x200B && c <= 0x200F) return true;  // zero-width characters, LRM, RLM
  if (c >= 0x2028 && c <= 0x202E) return true;  // separators, embeddings and overrides
  if (c >= 0x2060 && c <= 0x206F) return true;  // word joiner, invisible operators, isolates
  if (c >= 0xFE00 && c <= 0xFE0F) return true;  // variation selectors
  if (c >= 0xFFF9 && c <= 0xFFFB) return true;  // interlinear annotation
  if (c >= 0x1D173 && c <= 0x1D17A) return true;
  if (c >= 0xE0000 && c <= 0xE0FFF) return true;  // tags, variation selectors supplement
  return false;
}

}  // namespace

std::string shown_name(std::string_view text) {
  const std::string valid = records::utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const auto lead = static_cast<unsigned char>(valid[i]);
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? lead : lead & (0x3F >> (len - 1));
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    if (hides_or_reorders(c))
      out += fmt::format("[U+{:04X}]", static_cast<std::uint32_t>(c));
    else
      out.append(valid, i, len);
    i += len;
  }
  return out;
}

}  // namespace orvane::ipc

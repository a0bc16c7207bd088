/*
 * Turns the bytes of an HTTP response body into UTF-8 text, using the charset named in its
 * Content-Type header. ICU converts other charsets; a missing or unknown charset, or a failed
 * conversion, falls back to lossy UTF-8 decoding, so the caller gets text rather than an error.
 */
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include "kpm-core/download.hpp"
#include "support/text.hpp"
#include <base/ascii.hpp>
#include <records/utf8.hpp>

namespace kpm_core::download {

namespace {

// The charset parameter of a Content-Type value, lower-cased; empty when none.
std::string charset_of(std::string_view content_type) {
  const std::string lowered = base::to_lower(content_type);
  std::size_t at = 0;
  while ((at = lowered.find("charset", at)) != std::string::npos) {
    std::size_t i = at + 7;
    // Rejects "charset" as the tail of a longer word, as in "xcharset=".
    const bool starts_parameter =
        at > 0 && (lowered[at - 1] == ';' || lowered[at - 1] == ' ' || lowered[at - 1] == '\t');
    while (i < lowered.size() && (lowered[i] == ' ' || lowered[i] == '\t')) ++i;
    if (starts_parameter && i < lowered.size() && lowered[i] == '=') {
      std::string_view value = std::string_view(lowered).substr(i + 1);
      value = value.substr(0, value.find(';'));
      value = text::trim(value);
      // For `text/html; charset="ISO-8859-1"` the value is quoted at this point and leaves as
      // iso-8859-1.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
    at = i;
  }
  return {};
}

}  // namespace

std::string body_text(const net::http::ResponseHead& head, std::string_view bytes) {
  const auto content_type = head.header("content-type");
  const std::string charset = content_type ? charset_of(*content_type) : std::string();
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return records::utf8_lossy(bytes);
  UErrorCode status = U_ZERO_ERROR;
  // Opened only to learn whether ICU knows the name; the conversion below takes the name itself.
  UConverter* converter = ucnv_open(charset.c_str(), &status);
  if (U_FAILURE(status) || converter == nullptr) return records::utf8_lossy(bytes);
  ucnv_close(converter);
  const icu::UnicodeString decoded(bytes.data(), static_cast<int32_t>(bytes.size()), charset.c_str());
  if (decoded.isBogus()) return records::utf8_lossy(bytes);
  std::string out;
  decoded.toUTF8String(out);
  return out;
}

}  // namespace kpm_core::download

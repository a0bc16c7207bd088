/*
 * Turns stored API key data into what may be shown: a view of a key record, and a status that
 * holds just the start of the command line key.
 */
#include "boundary/api_key_records.hpp"

#include "records/utf8.hpp"

namespace boundary {

ApiKeyView to_view(const ApiKeyRecord& key) {
  ApiKeyView v{key.id,         key.name,         key.prefix,    {}, std::string(key.status.text()), key.created_at,
               key.expires_at, key.last_used_at, key.revoked_at};
  // The scopes were left empty in the positional list above and are filled here as text.
  v.scopes.reserve(key.scopes.size());
  for (const auto& s : key.scopes) v.scopes.emplace_back(s.text());
  return v;
}

namespace {

// The first `count` characters of UTF-8 text (fewer when it is shorter).
std::string_view first_chars(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < s.size(); ++n) {
    // Steps over the lead byte, then over its continuation bytes (10xxxxxx), so a character is not
    // cut in half.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}
}  // namespace

CliKeyStatus CliKeyStatus::from_stored(std::optional<std::string_view> key) {
  if (!key) return {};
  std::string_view k = records::trim_white_space(*key);
  if (k.empty()) return {};
  return CliKeyStatus{true, std::string(first_chars(k, 8))};
}

}  // namespace boundary

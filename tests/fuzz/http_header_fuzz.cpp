// links: kdist_core kpm_core
// Feeds arbitrary text to the readers of header values: the CDN's
// Retry-After and the repository header lists of KPM_REPO_HEADERS
// ("<url>|<name>:<value>,...;..."). Retry-After reads only whole decimal
// seconds; every header read carries a trimmed, non-empty name and no
// separator of the list it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kdist-core/cdn/client.hpp"
#include "kpm-core/repo.hpp"

namespace {

bool trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  return s.empty() || (!blank(s.front()) && !blank(s.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto seconds = kdist_core::cdn::parse_retry_after(text)) {
    std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) std::abort();
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (std::to_string(*seconds) != digits) std::abort();
  }

  const auto headers = kpm_core::repo::parse_repo_headers(text);
  for (const auto& [url, list] : headers.by_url) {
    if (url.find(';') != std::string::npos || url.find('|') != std::string::npos) std::abort();
    if (url.ends_with('/')) std::abort();
    for (const auto& [name, value] : list) {
      if (name.empty() || !trimmed(name) || !trimmed(value)) std::abort();
      if (name.find_first_of(";,:") != std::string::npos || value.find_first_of(";,") != std::string::npos)
        std::abort();
    }
  }
  return 0;
}

/*
 * Reads two texts from requests: an approval key, split by its prefix, and the address of a
 * development registry.
 */
#include "boundary/kpm_request_records.hpp"

#include "net/url.hpp"
#include "records/utf8.hpp"

namespace boundary::kpm {

std::expected<Approval, std::string> parse_approval(std::string_view entry) {
  constexpr std::string_view repo = "repo:";
  constexpr std::string_view publisher = "publisher:";
  // The rest may be empty: a key is judged by its prefix alone.
  if (entry.starts_with(repo)) {
    return Approval{Approval::Kind::Repository, std::string(entry.substr(repo.size()))};
  }
  if (entry.starts_with(publisher)) {
    return Approval{Approval::Kind::Publisher, std::string(entry.substr(publisher.size()))};
  }
  return std::unexpected("`" + std::string(entry) + "` is not an approval");
}

std::expected<std::optional<std::string>, std::string> check_dev_registry_url(std::string_view text) {
  const std::string_view url = records::trim_white_space(text);
  // Blank text is a success that holds no address, which differs from the error for a bad one.
  if (url.empty()) return std::optional<std::string>{};
  if (auto parsed = net::url::parse(url); parsed && net::url::https_or_local_http(*parsed)) {
    // Returns the trimmed text as it was typed, not a form rebuilt from the parsed address.
    return std::optional<std::string>(url);
  }
  return std::unexpected(std::string("the registry override must be https, or plain http on this machine (localhost)"));
}

}  // namespace boundary::kpm

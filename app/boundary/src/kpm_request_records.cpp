#include "boundary/kpm_request_records.hpp"

#include <cctype>

#include "detail/text.hpp"

namespace boundary::kpm {

namespace {

using detail::trim;

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

struct SchemeHost {
  std::string scheme;
  std::string host;
};

// scheme "://" [userinfo "@"] host [":" port] [path...]; the scheme and host lower-cased.
std::optional<SchemeHost> scheme_and_host(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  const std::string_view scheme = url.substr(0, sep);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return std::nullopt;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  std::string_view authority = url.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  std::string_view rest;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    rest = authority.substr(close + 1);
  } else {
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
  }
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    if (std::isspace(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (!rest.empty()) {
    if (rest.front() != ':') return std::nullopt;
    for (char c : rest.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    if (rest.size() > 6) return std::nullopt;
    if (rest.size() > 1 && std::stoul(std::string(rest.substr(1))) > 65535) return std::nullopt;
  }
  return SchemeHost{lower_ascii(scheme), lower_ascii(host)};
}

}  // namespace

std::expected<Approval, std::string> parse_approval(std::string_view entry) {
  constexpr std::string_view repo = "repo:";
  constexpr std::string_view publisher = "publisher:";
  if (entry.starts_with(repo) && entry.size() > repo.size()) {
    return Approval{Approval::Kind::Repository, std::string(entry.substr(repo.size()))};
  }
  if (entry.starts_with(publisher) && entry.size() > publisher.size()) {
    return Approval{Approval::Kind::Publisher, std::string(entry.substr(publisher.size()))};
  }
  return std::unexpected("`" + std::string(entry) + "` is not an approval");
}

std::expected<std::optional<std::string>, std::string> check_dev_registry_url(std::string_view text) {
  const std::string_view url = trim(text);
  if (url.empty()) return std::optional<std::string>{};
  if (auto parts = scheme_and_host(url)) {
    const bool loopback = parts->host == "localhost" || parts->host == "127.0.0.1" || parts->host == "::1";
    if (parts->scheme == "https" || (parts->scheme == "http" && loopback)) return std::optional<std::string>(url);
  }
  return std::unexpected(std::string("the registry override must be https, or plain http on this machine (localhost)"));
}

}  // namespace boundary::kpm

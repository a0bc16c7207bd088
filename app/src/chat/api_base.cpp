#include "chat/api_base.hpp"

#include <cstdlib>
#include <mutex>

#include "chat/hub.hpp"
#include "logging/logging.hpp"
#include "net/url.hpp"
#include "records/utf8.hpp"

namespace orvane::chat {

namespace {

bool only_slashes_and_blanks(std::string_view v) {
  for (std::size_t before = v.size() + 1; v.size() != before;) {
    before = v.size();
    v = net::url::trim_slashes(records::trim_white_space(v));
  }
  return v.empty();
}

// The variable's value as an override: trimmed, without trailing "/"; none
// when unset, not UTF-8, or nothing but blanks and slashes.
std::optional<std::string> override_value() {
  const char* raw = std::getenv(std::string(api_url_env).c_str());
  if (raw == nullptr || !records::valid_utf8(raw) || only_slashes_and_blanks(raw)) return std::nullopt;
  std::string_view v = records::trim_white_space(raw);
  while (!v.empty() && v.back() == '/') v.remove_suffix(1);
  return std::string(v);
}

bool carries_token_safely(const std::string& base) {
  auto url = net::url::parse(base);
  return url && net::url::https_or_local_http(*url);
}

void warn_refused(const std::string& value, RefusedOverride& warned) {
  if (!warned.first_refusal(value)) return;
  LOG_WARN(log_target, "TOLMEK__CHAT__API_URL is neither https nor http to this machine; chat is off",
           {{"variable", api_url_env}});
}

}  // namespace

std::optional<std::string> chat_api_base(std::string_view launcher_base_url, RefusedOverride& warned) {
  if (auto value = override_value()) {
    if (carries_token_safely(*value)) return value;
    warn_refused(*value, warned);
    return std::nullopt;
  }
  auto url = net::url::parse(launcher_base_url);
  if (!url || url->host.empty()) return std::nullopt;
  const std::string host = net::url::serialized_host(*url);
  if (host == hosts::production_launcher) return std::string(hosts::production_game);
  if (host == hosts::development_launcher) return std::string(hosts::development_game);
  return std::nullopt;
}

}  // namespace orvane::chat

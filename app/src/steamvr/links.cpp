#include "steamvr/links.hpp"

#include <boost/url/parse.hpp>
#include <cstdio>

#include <algorithm>

namespace orvane::steamvr {

namespace {

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: "+" is a space, percent escapes decoded (malformed ones kept).
std::string form_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
               hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

std::optional<LaunchLink> parse_launch_link(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  const auto& url = *parsed;
  if (!iequals_ascii(url.scheme(), launch_link_scheme)) return std::nullopt;
  if (!url.has_authority() || url.encoded_host() != "launch") return std::nullopt;

  std::string_view path = url.encoded_path();
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  LaunchLink link{std::string(path), std::nullopt};

  if (url.has_query()) {
    std::string_view query = url.encoded_query();
    while (true) {
      auto amp = query.find('&');
      std::string_view pair = query.substr(0, amp);
      auto eq = pair.find('=');
      std::string key = form_decode(pair.substr(0, eq));
      if (key == "mode") {
        std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
        link.vr = iequals_ascii(value, "vr");
        break;
      }
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
  }
  return link;
}

bool is_launch_link(std::string_view text) { return parse_launch_link(text).has_value(); }

std::expected<void, std::string> register_with_steamvr(bool) { return {}; }

bool unregister_switch(const std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), unregister_flag) == args.end()) return false;
  if (auto r = register_with_steamvr(false); !r)
    std::fprintf(stderr, "could not remove the SteamVR registration: %s\n", r.error().c_str());
  return true;
}

void listen_launch_links(shell::Shell&) {}

}  // namespace orvane::steamvr

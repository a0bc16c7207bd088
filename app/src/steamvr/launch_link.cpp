/*
 * Recognises launch links in text and picks the one a start must handle itself.
 * handled_launch_link first requires handle_flag, then gives each argument to parse_launch_link
 * until one parses.
 */
#include "steamvr/launch_link.hpp"

#include <algorithm>

#include <boost/url/parse.hpp>

#include "net/url.hpp"
#include <base/ascii.hpp>

namespace orvane::steamvr {

std::optional<LaunchLink> parse_launch_link(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  const auto& url = *parsed;
  if (!base::iequals(url.scheme(), launch_link_scheme)) return std::nullopt;
  if (!url.has_authority() || url.encoded_host() != "launch") return std::nullopt;

  // The path is taken in its encoded form, so "/g%201/" gives "g%201", not "g 1".
  LaunchLink link{std::string(net::url::trim_slashes(url.encoded_path())), std::nullopt};

  if (url.has_query()) {
    for (const auto& [key, value] : net::url::form_pairs(url.encoded_query())) {
      // Only the first "mode" pair counts: "?mode=desktop&mode=vr" gives vr = false.
      if (key != "mode") continue;
      link.vr = base::iequals(value, "vr");
      break;
    }
  }
  return link;
}

bool is_launch_link(std::string_view text) { return parse_launch_link(text).has_value(); }

std::optional<LaunchLink> handled_launch_link(const std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), handle_flag) == args.end()) return std::nullopt;
  for (const std::string& arg : args) {
    if (auto link = parse_launch_link(arg)) return link;
  }
  return std::nullopt;
}

}  // namespace orvane::steamvr

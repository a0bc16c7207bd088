/*
 * Turns links of the kpm kind into a checked KpmLink and hands it to the page. route() gives the
 * router a matcher that runs parse_link: a link of another kind yields nothing, while a kpm link
 * that fails a check becomes an InvalidLink with its reason. The handler the matcher returns calls
 * route_link, which stores the link before it tells the page. Both action parsers read their
 * parameters through query_value and stop at the first check that fails.
 */
#include "kpm/links.hpp"

#include "boundary/events.hpp"
#include "core/event_sink.hpp"
#include "kpm-core/manifest.hpp"
#include "kpm-core/semver.hpp"
#include "logging/logging.hpp"
#include "records/utf8.hpp"

namespace orvane::kpm::links {

namespace {

// The ranges are compared directly, so the answer does not depend on the locale and bytes above
// ASCII are refused. Spaces, colons and line breaks are refused too, which keeps them out of
// header names.
bool is_tchar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_|~`").find(c) != std::string_view::npos;
}

KpmLink parse_install(const net::url::Url& url) {
  auto name = query_value(url, "name");
  if (!name) return invalid("the link names no package");
  if (!kpm_core::manifest::is_reverse_dns_name(*name)) return invalid("the link's package name is not valid");
  auto version = query_value(url, "version");
  // A missing or blank version passes as no version; only a text that is present has to parse as a
  // range.
  if (version && !kpm_core::semver::parse_range(*version))
    return invalid("the link's version is not a version or range");
  auto repo = query_value(url, "repo");
  if (repo && !is_http_url(*repo)) return invalid("the link's repository is not an http(s) URL");
  return InstallLink{std::move(*name), std::move(version), std::move(repo)};
}

KpmLink parse_add_repo(const net::url::Url& url) {
  auto repo = query_value(url, "url");
  if (!repo) return invalid("the link names no repository");
  if (!is_http_url(*repo)) return invalid("the repository is not an http(s) URL");
  auto names = query_values(url, "headerNames");
  // Without headerNames the list is empty and passes both checks, giving a repository link that
  // asks for no headers. Sixteen names pass and seventeen are refused; repeated names are kept and
  // each one counts.
  if (names.size() > max_header_names) return invalid("the link asks for too many headers");
  if (!header_names_valid(names)) return invalid("a header name in the link is not valid");
  return AddRepoLink{std::move(*repo), std::move(names)};
}

}  // namespace

KpmLink invalid(std::string reason) { return InvalidLink{std::move(reason)}; }

bool is_http_url(std::string_view text) {
  auto url = net::url::parse(text);
  return url && (url->scheme == "http" || url->scheme == "https") && !url->host.empty();
}

std::optional<std::string> query_value(const net::url::Url& url, std::string_view key) {
  if (!url.query) return std::nullopt;
  for (const auto& [k, v] : net::url::form_pairs(*url.query)) {
    if (k != key) continue;
    const std::string_view value = records::trim_white_space(v);  // only the first occurrence counts
    // A blank first occurrence ends the search, so "name=&name=a" gives none and not "a".
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::vector<std::string> query_values(const net::url::Url& url, std::string_view key) {
  std::vector<std::string> out;
  auto value = query_value(url, key);
  if (!value) return out;
  std::string_view rest = *value;
  while (true) {
    const auto comma = rest.find(',');
    // Without a further comma this takes the whole rest, so the last piece is kept before the loop
    // ends: "A, ,B" gives "A" and "B".
    const std::string_view piece = records::trim_white_space(rest.substr(0, comma));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

bool header_names_valid(const std::vector<std::string>& names) {
  for (const auto& n : names) {
    if (n.empty() || n.size() > 64) return false;
    for (char c : n)
      if (!is_tchar(c)) return false;
  }
  return true;
}

std::optional<KpmLink> parse_link(std::string_view host, std::string_view path, const net::url::Url& url) {
  std::string_view action;
  if (!host.empty()) {
    if (host != "kpm") return std::nullopt;
    action = net::url::trim_slashes(path);
  } else {
    std::string_view rest = path;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    // "kpm" alone is left to the router's other kinds, while "kpm/" is claimed here and answered
    // as invalid, and so is "kpm/installs" with its 12 characters. An action whose name is not
    // seven letters long would need the length test below changed as well.
    if (rest.size() < 4 || !rest.starts_with("kpm/")) return std::nullopt;
    // "kpm/" and a seven-letter action, nothing more.
    if (rest.size() != 11) return invalid("this launcher does not know that KPM link");
    action = rest.substr(4);
  }
  if (action == "install") return parse_install(url);
  if (action == "addRepo") return parse_add_repo(url);
  return invalid("this launcher does not know that KPM link");
}

void route_link(core::EventSink& events, PendingLink& pending, const KpmLink& link) {
  if (const auto* add = std::get_if<AddRepoLink>(&link)) {
    LOG_INFO(log_target, "kpm addRepo link", {{"headers", add->header_names.size()}});
  } else if (const auto* install = std::get_if<InstallLink>(&link)) {
    LOG_INFO(log_target, "kpm install link",
             {{"version", install->version.has_value()}, {"repo", install->repo.has_value()}});
  } else {
    LOG_WARN(log_target, "unusable kpm deep link", {{"reason", std::get<InvalidLink>(link).reason}});
  }
  // The link is stored before the event goes out, so a page that answers the event by taking the
  // link finds it. The result of the emit can be dropped because the link stays pending until it
  // is taken or a newer one replaces it.
  pending.store(link);
  events.show_main_window();
  (void)events.emit(deep_link_event, link);
}

orvane::links::Route route(std::shared_ptr<PendingLink> pending, core::EventSink& events) {
  return {"kpm", [pending, &events](const net::url::Url& url) -> std::optional<orvane::links::Handler> {
            // Matching only parses; logging, storing and showing the window wait until the handler
            // runs.
            auto link = parse_link(url.host, url.path, url);
            if (!link) return std::nullopt;
            // The handler owns its copy of the link and shares ownership of the slot, so it does
            // not need the URL any more. The event sink is held by reference and must outlive the
            // route and its handlers.
            return [pending, &events, link = std::move(*link)](shell::Shell& /*app*/, orvane::links::Arrival) {
              route_link(events, *pending, link);
            };
          }};
}

}  // namespace orvane::kpm::links

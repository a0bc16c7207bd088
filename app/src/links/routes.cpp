/*
 * Takes links from the shell, finds the module that owns each one and runs its handler. Links
 * delivered while running and links from the start both pass through `route_link`, which logs,
 * matches and dispatches; only the `Arrival` value differs. `listen` ties the two sources
 * together, while `register_scheme` stands apart and only talks to the desktop.
 */
#include "links/routes.hpp"

#include "logging/logging.hpp"
#include "records/records.hpp"
#include "shell/shell.hpp"
#include <base/ascii.hpp>

namespace orvane::links {

namespace {

// Our scheme, in any case (as the URL parser reads schemes), and nothing longer.
bool has_our_scheme(const net::url::Url& url) {
  // The strict size test makes the index of the colon valid. The colon rules out longer schemes:
  // `k-launcher-x:` has `-` at index 10, where `:` is required.
  return url.text.size() > link_scheme.size() &&
         base::iequals(std::string_view(url.text).substr(0, link_scheme.size()), link_scheme) &&
         url.text[link_scheme.size()] == ':';
}

void route_link(shell::Shell& app, const RouteTable& routes, const std::string& text, Arrival arrival) {
  auto url = net::url::parse(text);
  // A text that is no URL still gets its line, with what can be told of it.
  const std::string keys = url ? query_keys_text(*url) : std::string("[]");
  const std::string scheme = url ? url->scheme : std::string();
  if (url && !url->host.empty())
    LOG_INFO(log_target, "received deep link", {{"scheme", scheme}, {"host", url->host}, {"keys", keys}});
  else
    LOG_INFO(log_target, "received deep link", {{"scheme", scheme}, {"keys", keys}});
  // A text that didn't parse takes the same way out as an unknown link: one warning and no
  // handler.
  auto match = url ? routes.match(*url) : std::nullopt;
  if (!match) {
    LOG_WARN(log_target, "deep link did not match a known route");
    return;
  }
  match->handler(app, arrival);
}

}  // namespace

void RouteTable::add(Route route) { routes_.push_back(std::move(route)); }

std::optional<Match> RouteTable::match(const net::url::Url& url) const {
  if (!has_our_scheme(url)) return std::nullopt;
  for (const Route& route : routes_) {
    // `parse` both recognises the link and returns a handler for it, so nothing is acted on during
    // the search; `route_link` runs the handler once the match is known.
    if (auto handler = route.parse(url)) return Match{route.name, std::move(*handler)};
  }
  return std::nullopt;
}

std::string query_keys_text(const net::url::Url& url) {
  std::string out = "[";
  if (url.query) {
    bool first = true;
    for (auto& [k, v] : net::url::form_pairs(*url.query)) {
      // Values are skipped on purpose, since this text goes to the log: `code=abc` contributes
      // only "code". A link without a query gives `[]`.
      out += (first ? "" : ", ") + shell::json_quote(k);
      first = false;
    }
  }
  return out + "]";
}

void route_deep_link(shell::Shell& app, const RouteTable& routes, std::string_view payload) {
  auto links = records::from_text<std::vector<std::string>>(payload);
  // A payload that isn't a JSON list of strings is dropped whole, without a log line.
  if (!links) return;
  for (const std::string& text : *links) route_link(app, routes, text, Arrival::delivered);
}

void route_started_links(shell::Shell& app, const RouteTable& routes, const std::vector<std::string>& links) {
  for (const std::string& text : links) route_link(app, routes, text, Arrival::at_start);
}

void listen(shell::Shell& app, std::shared_ptr<const RouteTable> routes) {
  // The callback shares ownership of the table but holds `app` by reference, so the shell has to
  // outlive the listener. It is installed before the start links are routed, so that a link
  // arriving meanwhile already has a listener.
  app.listen_native(std::string(shell::kDeepLinkEvent),
                    [&app, routes](const std::string& payload) { route_deep_link(app, *routes, payload); });
  route_started_links(app, *routes, app.current_deep_links());
}

void register_scheme(shell::Shell& app) {
  const std::string scheme(link_scheme);
  // Three answers are possible: an error means the state can't be told and nothing is attempted,
  // true means nothing is left to do, and false leads on to the registration.
  auto registered = app.is_scheme_registered(scheme);
  if (!registered) {
    LOG_DEBUG(log_target, "skipping deep-link registration", {{"error", registered.error()}, {"scheme", scheme}});
    return;
  }
  if (*registered) {
    LOG_DEBUG(log_target, "deep-link scheme already registered", {{"scheme", scheme}});
    return;
  }
  // Every scheme of the configuration, as the desktop hands them all to one entry.
  std::expected<void, std::string> done;
  // Stops at the first scheme that fails and reports that error; schemes registered before it are
  // not undone here.
  for (const auto& s : app.context().plugins.deep_link_schemes) {
    done = app.register_scheme(s);
    if (!done) break;
  }
  if (done)
    LOG_INFO(log_target, "registered deep-link scheme", {{"scheme", scheme}});
  else
    LOG_WARN(log_target, "failed to register deep-link scheme", {{"error", done.error()}, {"scheme", scheme}});
}

}  // namespace orvane::links

/*
 * Turns link texts into actions and registers the link scheme. Links from the running launcher's
 * event and from the process start both go through route_link, which parses the text, logs it,
 * lets parse_deep_link choose one route and visits that route to act. The two entries differ only
 * in the flag that decides whether sign-in callbacks are acted on. Logged links show their query
 * keys but not the values, since a sign-in link carries its code there.
 */
#include "auth/protocol.hpp"

#include "auth/login.hpp"
#include "auth/session.hpp"
#include "calls/call_links.hpp"
#include "game/steamvr_launch.hpp"
#include "logging/logging.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"
#include "shell/shell.hpp"

namespace orvane::auth {

namespace {

// The scheme exactly as written: the URL parser lower-cases it.
bool has_exact_scheme(const net::url::Url& url) {
  return url.text.size() > link_scheme.size() && url.text.starts_with(link_scheme) && url.text[link_scheme.size()] == ':';
}

std::vector<std::string> query_keys(const net::url::Url& url) {
  std::vector<std::string> keys;
  if (!url.query) return keys;
  for (auto& [k, v] : net::url::form_pairs(*url.query)) keys.push_back(std::move(k));
  return keys;
}

std::string keys_field(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? ", " : "") + shell::json_quote(keys[i]);
  return out + "]";
}

void spawn(shell::Shell& app, boost::asio::awaitable<void> task) {
  // An awaitable doesn't start until it is spawned, so without a registered runtime the task is
  // destroyed without having run.
  if (auto rt = app.state<runtime::Runtime>()) rt->spawn(std::move(task));
}

}  // namespace

DeepLinkRoute parse_deep_link(const net::url::Url& url) {
  if (!has_exact_scheme(url)) return UnmatchedRoute{};
  if (auto link = kpm::links::parse_link(url.host, url.path, url)) return KpmRoute{std::move(*link)};
  if (auto link = steamvr::parse_launch_link(url.text)) return LaunchRoute{std::move(*link)};
  if (auto id = calls::parse_call_link(url)) return CallRoute{std::move(*id)};
  // The path test is broad: "/oauth/done" matches under any host. It therefore comes last, or it
  // would claim package-manager, launch and call links that merely contain "auth".
  if (url.host == "auth" || url.path.find("auth") != std::string::npos) {
    std::optional<std::string> code, state;
    if (url.query) {
      for (auto& [k, v] : net::url::form_pairs(*url.query)) {
        // A repeated key overwrites the earlier one, so "code=a&code=b" gives "b". An empty final
        // value makes the link unreadable.
        if (k == "code") code = std::move(v);
        else if (k == "state") state = std::move(v);
      }
    }
    if (code && state && !code->empty() && !state->empty()) return AuthRoute{std::move(*code), std::move(*state)};
    return AuthUnreadableRoute{};
  }
  return UnmatchedRoute{};
}

namespace {

void route_link(shell::Shell& app, const std::string& text, bool act_on_sign_in) {
  auto url = net::url::parse(text);
  // A text that is no URL still gets its line, with what can be told of it.
  const std::vector<std::string> keys = url ? query_keys(*url) : std::vector<std::string>{};
  const std::string scheme = url ? url->scheme : std::string();
  if (url && !url->host.empty())
    LOG_INFO(log_target, "received deep link", {{"scheme", scheme}, {"host", url->host}, {"keys", keys_field(keys)}});
  else
    LOG_INFO(log_target, "received deep link", {{"scheme", scheme}, {"keys", keys_field(keys)}});
  // A text that didn't parse takes the unmatched route and so ends in the warning below.
  const DeepLinkRoute route = url ? parse_deep_link(*url) : DeepLinkRoute{UnmatchedRoute{}};
  // The last branch takes whatever the others don't name, so a new route type added to the variant
  // compiles and only logs a warning until it gets its own branch.
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, AuthRoute>) {
          if (act_on_sign_in) spawn(app, complete_login(app, r.code, r.state));
        } else if constexpr (std::is_same_v<R, AuthUnreadableRoute>) {
          // Leaves before the error line: a link from the process start fails no attempt in this
          // instance.
          if (!act_on_sign_in) return;
          LOG_ERROR(log_target, "auth deep link carried no readable sign-in; failing the attempt",
                    {{"keys", keys_field(keys)}});
          spawn(app, fail_login(app));
        } else if constexpr (std::is_same_v<R, KpmRoute>) {
          kpm::links::route_link(app, r.link);
        } else if constexpr (std::is_same_v<R, LaunchRoute>) {
          spawn(app, game::steamvr_launch_task(app, r.link));
        } else if constexpr (std::is_same_v<R, CallRoute>) {
          calls::handle_call_link(app, r.call_id);
        } else {
          LOG_WARN(log_target, "deep link did not match a known route");
        }
      },
      route);
}

}  // namespace

void route_deep_link(shell::Shell& app, std::string_view payload) {
  auto links = records::from_text<std::vector<std::string>>(payload);
  // A payload that isn't a list of strings is dropped whole, without a log line.
  if (!links) return;
  for (const std::string& text : *links) route_link(app, text, true);
}

void route_started_links(shell::Shell& app, const std::vector<std::string>& links) {
  for (const std::string& text : links) route_link(app, text, false);
}

void register_scheme(shell::Shell& app) {
  const std::string scheme(link_scheme);
  auto registered = app.is_scheme_registered(scheme);
  // Tests whether the question could be answered; the answer itself is read below. When it is
  // unknown, nothing is registered.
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
  // Only link_scheme was checked above, but the whole list is registered. The first failure stops
  // the loop, and schemes registered before it stay so.
  for (const auto& s : app.context().plugins.deep_link_schemes) {
    done = app.register_scheme(s);
    if (!done) break;
  }
  if (done)
    LOG_INFO(log_target, "registered deep-link scheme", {{"scheme", scheme}});
  else
    LOG_WARN(log_target, "failed to register deep-link scheme", {{"error", done.error()}, {"scheme", scheme}});
}

}  // namespace orvane::auth

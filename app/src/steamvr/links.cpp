/*
 * Parses launch links and connects them to the running app. listen_launch_links subscribes to
 * links that arrive later, routes those the app already has, then starts the one this process was
 * told to handle itself. unregister_switch stands apart and serves a start that only removes the
 * SteamVR registration.
 */
#include "steamvr/links.hpp"

#include <boost/url/parse.hpp>
#include <cstdio>

#include <algorithm>

#include "auth/protocol.hpp"
#include "game/steamvr_launch.hpp"
#include "net/url.hpp"
#include "runtime/runtime.hpp"
#include "shell/shell.hpp"

namespace orvane::steamvr {

namespace {

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Folds only A to Z, so the result does not depend on the locale.
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

std::optional<LaunchLink> parse_launch_link(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  const auto& url = *parsed;
  if (!iequals_ascii(url.scheme(), launch_link_scheme)) return std::nullopt;
  if (!url.has_authority() || url.encoded_host() != "launch") return std::nullopt;

  LaunchLink link{std::string(net::url::trim_slashes(url.encoded_path())), std::nullopt};

  if (url.has_query()) {
    for (const auto& [key, value] : net::url::form_pairs(url.encoded_query())) {
      if (key != "mode") continue;
      link.vr = iequals_ascii(value, "vr");
      break;
    }
  }
  return link;
}

bool is_launch_link(std::string_view text) { return parse_launch_link(text).has_value(); }

bool unregister_switch(const std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), unregister_flag) == args.end()) return false;
  // A failed removal is only printed; the result says that the flag was given, not that the
  // removal worked.
  if (auto r = register_with_steamvr(false); !r)
    std::fprintf(stderr, "could not remove the SteamVR registration: %s\n", r.error().c_str());
  return true;
}

std::optional<LaunchLink> handled_launch_link(const std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), handle_flag) == args.end()) return std::nullopt;
  for (const std::string& arg : args) {
    if (auto link = parse_launch_link(arg)) return link;
  }
  return std::nullopt;
}

void take_handled_launch_link(shell::Shell& app, const std::vector<std::string>& args) {
  auto link = handled_launch_link(args);
  if (!link) return;
  // The launch runs as a task of its own and is not waited for. Without a Runtime in the app's
  // state the link is dropped.
  if (auto rt = app.state<runtime::Runtime>()) rt->spawn(game::steamvr_launch_task(app, std::move(*link)));
}

void listen_launch_links(shell::Shell& app) {
  // The callback keeps a reference to app, so app must outlive the subscription. Subscribing comes
  // first, so that a link arriving while the start-up links are routed finds a listener.
  app.listen_native(std::string(shell::kDeepLinkEvent),
                    [&app](const std::string& payload) { auth::route_deep_link(app, payload); });
  auth::route_started_links(app, app.current_deep_links());
  take_handled_launch_link(app, app.process_args());
}

}  // namespace orvane::steamvr

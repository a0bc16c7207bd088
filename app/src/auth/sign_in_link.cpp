/*
 * Recognises sign-in callbacks and offers them to the route table as one route. Matching only
 * parses the link and returns a handler; the work starts when that handler runs, which spawns
 * complete_login or fail_login for a delivered link and does nothing for other arrivals.
 * is_sign_in_link asks the same table which route a text belongs to.
 */
#include "auth/sign_in_link.hpp"

#include <utility>

#include "auth/login.hpp"
#include "logging/logging.hpp"
#include "runtime/runtime.hpp"

namespace orvane::auth {

namespace {
// Names the route and is also what is_sign_in_link compares, so no other route may use it.
constexpr std::string_view route_name = "sign-in";
}  // namespace

std::optional<SignInCallback> parse_sign_in_link(const net::url::Url& url) {
  if (url.host != "auth" && url.path.find("auth") == std::string::npos) return std::nullopt;
  std::optional<std::string> code, state;
  if (url.query) {
    for (auto& [k, v] : net::url::form_pairs(*url.query)) {
      if (k == "code")
        code = std::move(v);
      else if (k == "state")
        state = std::move(v);
    }
  }
  if (code && state && !code->empty() && !state->empty()) return SignInLink{std::move(*code), std::move(*state)};
  return UnreadableSignInLink{};
}

links::Route sign_in_route(AuthContext auth) {
  return {std::string(route_name), [auth = std::move(auth)](const net::url::Url& url) -> std::optional<links::Handler> {
            auto callback = parse_sign_in_link(url);
            if (!callback) return std::nullopt;
            if (auto* link = std::get_if<SignInLink>(&*callback))
              return [auth, link = std::move(*link)](shell::Shell&, links::Arrival arrival) {
                if (arrival == links::Arrival::delivered)
                  auth.runtime.spawn(complete_login(auth, link.code, link.state));
              };
            // Keeps the key text rather than the URL, which is only a reference during matching
            // and may be gone when the handler runs.
            return [auth, keys = links::query_keys_text(url)](shell::Shell&, links::Arrival arrival) {
              if (arrival != links::Arrival::delivered) return;
              LOG_ERROR(links::log_target, "auth deep link carried no readable sign-in; failing the attempt",
                        {{"keys", keys}});
              auth.runtime.spawn(fail_login(auth));
            };
          }};
}

bool is_sign_in_link(const links::RouteTable& routes, std::string_view url) {
  auto parsed = net::url::parse(url);
  if (!parsed) return false;
  // The table decides, not parse_sign_in_link, so a link holding "auth" that another route wins
  // isn't counted as a sign-in.
  auto match = routes.match(*parsed);
  return match && match->name == route_name;
}

}  // namespace orvane::auth

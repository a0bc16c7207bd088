#pragma once
// The launcher's URL scheme: its registration for the user, and the router
// that hands every link reaching the running launcher to the owner of its
// kind (package-manager, launch, call links and sign-in callbacks).

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kpm/links.hpp"
#include "net/url.hpp"
#include "steamvr/links.hpp"

namespace shell {
class Shell;
}

namespace orvane::auth {

inline constexpr std::string_view link_scheme = "k-launcher";

struct AuthRoute {
  std::string code;
  std::string state;
};
struct AuthUnreadableRoute {};
struct KpmRoute {
  kpm::links::KpmLink link;
};
struct LaunchRoute {
  steamvr::LaunchLink link;
};
struct CallRoute {
  std::string call_id;
};
struct UnmatchedRoute {};
using DeepLinkRoute = std::variant<AuthRoute, AuthUnreadableRoute, KpmRoute, LaunchRoute, CallRoute, UnmatchedRoute>;

// The first rule that matches decides: scheme, package-manager link, launch
// link, call link, sign-in callback, else unmatched.
DeepLinkRoute parse_deep_link(const net::url::Url& url);

// The handler of the shell's new-URL event: `payload` is a JSON list of URLs.
// Logs each link without its query values and acts on it; never fails.
void route_deep_link(shell::Shell& app, std::string_view payload);
// The links the process was started with, routed alike except sign-in
// callbacks: those belong to the instance that began the attempt.
void route_started_links(shell::Shell& app, const std::vector<std::string>& links);

// Registers the scheme for the user unless that is already so; logs only.
void register_scheme(shell::Shell& app);

}  // namespace orvane::auth

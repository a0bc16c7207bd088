#pragma once
// The sign-in callback (k-launcher://auth?code=...&state=...): the browser
// hands it to the launcher that began the attempt.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "auth/context.hpp"
#include "links/routes.hpp"
#include "net/url.hpp"

namespace orvane::auth {

struct SignInLink {
  std::string code;
  std::string state;
};
// A link for the sign-in without a usable code or state.
struct UnreadableSignInLink {};
using SignInCallback = std::variant<SignInLink, UnreadableSignInLink>;

// A link whose host is "auth", or whose path holds "auth"; the last code and
// state pairs count. Nothing for any other link.
std::optional<SignInCallback> parse_sign_in_link(const net::url::Url& url);

// Whether the route table hands `url` to the sign-in: such a link carries a
// one-time code, so it is the back end's alone and never the page's.
bool is_sign_in_link(const links::RouteTable& routes, std::string_view url);

// Completes or fails the attempt in flight, on the runtime of `auth`. A link
// the process was started with is dropped: it belongs to the instance that
// began the attempt.
links::Route sign_in_route(AuthContext auth);

}  // namespace orvane::auth

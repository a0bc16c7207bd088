#pragma once
// The launcher's URL scheme: its registration for the user, and the table
// that hands every link reaching the launcher to the module owning its kind.
// Each module adds its route at setup; the first route that matches decides.
//
//   links::RouteTable routes;
//   routes.add(calls::call_link_route(pending_call_link));
//   links::listen(app, std::make_shared<const links::RouteTable>(std::move(routes)));

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/url.hpp"

namespace shell {
class Shell;
}

namespace orvane::links {

inline constexpr std::string_view link_scheme = "k-launcher";
// The target these lines have always been logged under.
inline constexpr std::string_view log_target = "orvane_launcher::auth";

// How a link reached this process: through the running launcher's listener,
// or on the command line it was started with.
enum class Arrival { delivered, at_start };

// What to do with one link of a route's kind; never fails.
using Handler = std::function<void(shell::Shell&, Arrival)>;

struct Route {
  std::string name;
  // The handler for a link of this kind, nothing for any other link.
  std::function<std::optional<Handler>(const net::url::Url&)> parse;
};

struct Match {
  std::string name;
  Handler handler;
};

class RouteTable {
 public:
  void add(Route route);
  // The first route that takes the link; nothing for a link of another
  // scheme (as written: the URL parser lower-cases it) or of no route.
  std::optional<Match> match(const net::url::Url& url) const;

 private:
  std::vector<Route> routes_;
};

// The query's keys as the log shows them: ["code", "state"].
std::string query_keys_text(const net::url::Url& url);

// The handler of the shell's new-URL event: `payload` is a JSON list of URLs.
// Logs each link without its query values and acts on it; never fails.
void route_deep_link(shell::Shell& app, const RouteTable& routes, std::string_view payload);
// The links the process was started with, routed alike but as `at_start`.
void route_started_links(shell::Shell& app, const RouteTable& routes, const std::vector<std::string>& links);

// Installs the listener that routes every deep link reaching this launcher,
// then routes the links this process was started with.
void listen(shell::Shell& app, std::shared_ptr<const RouteTable> routes);

// Registers the scheme for the user unless that is already so; logs only.
void register_scheme(shell::Shell& app);

}  // namespace orvane::links

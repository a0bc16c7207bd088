#include "link_routes.hpp"

#include "auth/sign_in_link.hpp"
#include "calls/call_links.hpp"
#include "game/vr/link_task.hpp"
#include "kpm/links.hpp"

namespace orvane {

links::RouteTable link_routes() {
  links::RouteTable routes;
  routes.add(kpm::links::route());
  routes.add(game::vr::launch_link_route());
  routes.add(calls::call_link_route());
  routes.add(auth::sign_in_route());
  return routes;
}

}  // namespace orvane

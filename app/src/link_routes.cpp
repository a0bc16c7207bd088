/*
 * Builds the deep-link table from the routes the modules supply. The order of the lines is
 * behaviour: where two parsers accept the same link, the earlier one gets it.
 */
#include "link_routes.hpp"

#include "auth/sign_in_link.hpp"
#include "calls/call_links.hpp"
#include "core/app_state.hpp"
#include "game/vr/link_task.hpp"
#include "kpm/links.hpp"
#include "kpm/parts.hpp"

namespace orvane {

links::RouteTable link_routes(const std::shared_ptr<AppState>& state) {
  links::RouteTable routes;
  routes.add(kpm::links::route(state->kpm().pending_link));
  routes.add(game::vr::launch_link_route(state));
  routes.add(calls::call_link_route());
  routes.add(auth::sign_in_route(*state));
  return routes;
}

}  // namespace orvane

#pragma once
// The modules that own a kind of deep link. A module that gains one adds one
// line to link_routes.cpp; its parser and handler live in the module.

#include <memory>

#include "links/routes.hpp"

namespace orvane {

struct AppState;

// In the order they are tried: package-manager, launch and call links, then
// the sign-in callback.
links::RouteTable link_routes(const std::shared_ptr<AppState>& state);

}  // namespace orvane

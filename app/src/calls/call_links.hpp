#pragma once
// Call links (k-launcher://call/<id>): the id is parked for the page, which
// collects it with call_take_link when it starts and on every "call-link".

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/latest_slot.hpp"
#include "links/routes.hpp"
#include "net/url.hpp"

namespace orvane::core {
class EventSink;
}

namespace orvane::calls {

inline constexpr std::string_view log_target = "orvane_launcher::calls";

// The call id (1 to 20 ASCII digits) of a call link: the path under the host
// "call", or "call/<id>" as the path under any other host; '/' at either end
// of the path is ignored. Nothing for anything else.
std::optional<std::string> parse_call_link(const net::url::Url& url);

// The call id parked for the page: one for the run, made by setup.
struct PendingCallLink : LatestSlot<std::string> {};

// Parks the id in the slot (replacing an uncollected one), shows the main
// window and emits "call-link". Never fails.
void handle_call_link(core::EventSink& events, PendingCallLink& pending, std::string call_id);

// Call links, handled by handle_call_link however they arrived.
links::Route call_link_route(std::shared_ptr<PendingCallLink> pending, core::EventSink& events);

}  // namespace orvane::calls

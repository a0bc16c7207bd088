/*
 * Recognises call links and hands their id to the page. The route's matcher extracts the id, and
 * the handler parks it in a shared slot before announcing it.
 */
#include "calls/call_links.hpp"

#include <algorithm>

#include "boundary/chat_records.hpp"
#include "core/event_sink.hpp"
#include "logging/logging.hpp"

namespace orvane::calls {

namespace {

bool is_call_id(std::string_view id) {
  return !id.empty() && id.size() <= 20 &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::string> parse_call_link(const net::url::Url& url) {
  const std::string_view path = net::url::trim_slashes(url.path);
  std::string_view id;
  if (url.host == "call") {
    id = path;
  } else {
    // With "/call/123" under another host, the trimmed path is "call/123" and the id "123".
    // "call/1/2" leaves "1/2", which the digit check refuses.
    if (path.size() < 5 || !path.starts_with("call/")) return std::nullopt;
    id = path.substr(5);
  }
  if (!is_call_id(id)) return std::nullopt;
  return std::string(id);
}

void handle_call_link(core::EventSink& events, PendingCallLink& pending, std::string call_id) {
  LOG_INFO(log_target, "call deep link");
  // Parked before the event goes out, so a page that collects on the event finds the id.
  pending.store(call_id);
  events.show_main_window();
  (void)events.emit(boundary::call_link_event, call_id);
}

links::Route call_link_route(std::shared_ptr<PendingCallLink> pending, core::EventSink& events) {
  // The handlers share ownership of the slot but hold the event sink by reference, so the sink
  // must outlive the route.
  return {"call", [pending = std::move(pending), &events](const net::url::Url& url) -> std::optional<links::Handler> {
            auto id = parse_call_link(url);
            if (!id) return std::nullopt;
            return [pending, &events, id = std::move(*id)](shell::Shell& /*app*/, links::Arrival) {
              handle_call_link(events, *pending, id);
            };
          }};
}

}  // namespace orvane::calls

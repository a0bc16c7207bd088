// links: orvane_app
// Feeds arbitrary text to the deep-link readers: the URL parser, the route
// table that sorts a link into its kind, and each kind's own reader. A link
// ends in one route at most, and a route must carry what its kind promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "auth/sign_in_link.hpp"
#include "calls/call_links.hpp"
#include "core/event_sink.hpp"
#include "kpm/links.hpp"
#include "net/url.hpp"
#include "runtime/runtime.hpp"
#include "setup.hpp"
#include "steamvr/launch_link.hpp"

namespace {

bool is_call_id(std::string_view id) {
  if (id.empty() || id.size() > 20) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}

// The state the sign-in route is built over; its handlers never run here.
struct QuietEvents final : orvane::core::EventSink {
  void send(std::string_view, std::string) override {}
  void send_to(std::string_view, std::string_view, std::string) override {}
  void notify(std::string, std::optional<std::string>) override {}
  void show_main_window() override {}
  void raise_main_window() override {}
};

const orvane::links::RouteTable& routes() {
  static runtime::Runtime rt(1);
  static const std::shared_ptr<orvane::AppState> state = orvane::make_app_state(std::make_shared<QuietEvents>(), rt);
  static const orvane::links::RouteTable table =
      orvane::link_routes(state, std::make_shared<orvane::calls::PendingCallLink>());
  return table;
}

void check(const net::url::Url& url) {
  const auto match = routes().match(url);
  if (!match) return;
  if (match->name == "kpm") {
    auto link = orvane::kpm::links::parse_link(url.host, url.path, url);
    if (!link || !records::to_text(*link)) std::abort();
  } else if (match->name == "call") {
    auto id = orvane::calls::parse_call_link(url);
    if (!id || !is_call_id(*id)) std::abort();
  } else if (match->name == "sign-in") {
    auto callback = orvane::auth::parse_sign_in_link(url);
    if (!callback) std::abort();
    if (const auto* sign_in = std::get_if<orvane::auth::SignInLink>(&*callback))
      if (sign_in->code.empty() || sign_in->state.empty()) std::abort();
  } else if (match->name == "launch") {
    if (!orvane::steamvr::parse_launch_link(url.text)) std::abort();
  } else {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)orvane::steamvr::parse_launch_link(text);
  auto url = net::url::parse(text);
  if (!url) return 0;
  check(*url);
  if (auto id = orvane::calls::parse_call_link(*url); id && !is_call_id(*id)) std::abort();
  (void)orvane::kpm::links::parse_link(url->host, url->path, *url);
  return 0;
}

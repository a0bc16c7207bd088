#pragma once
// Developer mode and the developer endpoint override. An override set while
// signed out replaces the API endpoints at once; set while signed in it waits
// for the next start. Any http:// or https:// address is accepted: pointing
// the launcher at a local service is what developer mode is for. It is kept
// as the URL standard serialises it, the address the client then asks.

#include <optional>
#include <string>

#include "core/command.hpp"
#include "core/endpoints.hpp"
#include "core/session_store.hpp"
#include "settings/endpoint_url.hpp"
#include "settings/settings_view.hpp"

namespace orvane::core {
class EventSink;
}

namespace orvane::ipc {
class AccessState;
}

namespace orvane::settings {

inline constexpr std::string_view dev_mode_off_text = "Developer mode is off";
inline constexpr std::string_view endpoint_scheme_text = not_http_text;
inline constexpr std::string_view cleared_label = "<cleared - production>";

// A task command.
boost::asio::awaitable<std::optional<shell::CommandReply>> set_dev_endpoint(SettingsParts parts,
                                                                            core::SessionStore session,
                                                                            core::ApiEndpoints endpoints,
                                                                            std::optional<std::string> base_url);
// Blocking: switching off first withdraws what unsigned programs were granted.
std::optional<shell::CommandReply> set_dev_mode(SettingsParts parts, core::EventSink& events,
                                                ipc::AccessState& peer_access, bool enabled);

}  // namespace orvane::settings

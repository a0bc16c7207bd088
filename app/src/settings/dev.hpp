#pragma once
// Developer mode and the developer endpoint override. An override set while
// signed out replaces the API endpoints at once; set while signed in it waits
// for the next start. Any http:// or https:// address is accepted: pointing
// the launcher at a local service is what developer mode is for.

#include "core/command.hpp"

namespace orvane::settings {

inline constexpr std::string_view dev_mode_off_text = "Developer mode is off";
inline constexpr std::string_view endpoint_scheme_text = "Endpoint must be an http:// or https:// URL";
inline constexpr std::string_view cleared_label = "<cleared - production>";

// Task commands.
boost::asio::awaitable<std::optional<shell::CommandReply>> set_dev_endpoint(Call& call);
// Blocking: switching off first withdraws what unsigned programs were granted.
std::optional<shell::CommandReply> set_dev_mode(Call& call);

}  // namespace orvane::settings

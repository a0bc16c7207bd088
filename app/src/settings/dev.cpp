/*
 * Validates and stores an address that overrides the API endpoint, and switches the mode that
 * permits it. A new address passes the URL reader, then a brief look at the settings, then a
 * separate look at the session, and last a second hold of the settings for the change itself.
 * Whether someone was signed in decides if the running endpoints are replaced at once or only the
 * stored value changes. Both commands answer with an error text or a view of the settings.
 */
#include "settings/dev.hpp"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "auth/session.hpp"
#include "core/event_sink.hpp"
#include "ipc/access.hpp"
#include "logging/logging.hpp"
#include "records/utf8.hpp"
#include "settings/endpoint_url.hpp"
#include "settings/settings_view.hpp"

namespace orvane::settings {

namespace {

// The address as a browser reads the text, serialised: the form stored and
// asked, so that what is accepted is what the client requests.
std::expected<std::optional<std::string>, std::string> checked_endpoint(const std::optional<std::string>& base_url) {
  // No address means clearing the override, so it is a success that holds nothing, distinct from
  // the error case.
  if (!base_url) return std::optional<std::string>{};
  const std::string_view trimmed = records::trim_white_space(*base_url);
  // Parse faults get their prefix here. read_endpoint parses the same text again, and what it
  // refuses beyond that is already a whole message.
  auto scheme = url_scheme(trimmed);
  if (!scheme) return std::unexpected(fmt::format("Invalid URL: {}", scheme.error()));
  auto endpoint = read_endpoint(trimmed);
  if (!endpoint) return std::unexpected(std::move(endpoint.error()));
  return std::optional<std::string>(endpoint->href());
}

// The configured endpoints, with the override on top when there is one.
config::ApiConfig endpoints_for(const core::ApiEndpoints& endpoints, const std::optional<std::string>& endpoint) {
  // Starting from the defaults, not from the endpoints in use, is what makes a cleared override
  // drop the earlier one.
  config::ApiConfig api = endpoints.defaults();
  if (endpoint) api.set_base_url(*endpoint);
  return api;
}

boost::asio::awaitable<bool> signed_in(core::SessionStore session_store) {
  auto locking = session_store.lock();
  auto session = co_await std::move(locking);
  co_return auth::is_signed_in(*session);
}

}  // namespace

boost::asio::awaitable<std::optional<shell::CommandReply>> set_dev_endpoint(SettingsParts parts,
                                                                            core::SessionStore session,
                                                                            core::ApiEndpoints endpoints,
                                                                            std::optional<std::string> base_url) {
  auto endpoint = checked_endpoint(base_url);
  if (!endpoint) co_return shell::CommandReply::error_text(endpoint.error());
  {
    auto locking = parts.settings.lock();
    auto s = co_await std::move(locking);
    if (!s->dev_mode) co_return shell::CommandReply::error_text(std::string(dev_mode_off_text));
    // Asking for what is already stored, or clearing when nothing is set, saves nothing and leaves
    // a pending sign-in alone.
    if (s->dev_api_base_url == *endpoint) {
      auto viewing = view_reply(parts, *s);
      co_return co_await std::move(viewing);
    }
  }
  // The session lock is never held with the settings lock.
  auto reading = signed_in(session);
  const bool was_signed_in = co_await std::move(reading);

  // The first hold ended with its block. This one lasts until the reply is built, so the reply
  // shows the values just stored.
  auto locking = parts.settings.lock();
  auto s = co_await std::move(locking);
  s->dev_api_base_url = *endpoint;
  if (auto saved = save_settings(*s); !saved) co_return shell::CommandReply::error_text(saved.error());
  const std::string label = endpoint->value_or(std::string(cleared_label));
  if (was_signed_in) {
    LOG_WARN(log_target, "developer endpoint override changed; applies on next start", {{"endpoint", label}});
  } else {
    const config::ApiConfig api = endpoints_for(endpoints, *endpoint);
    auth::set_api_base_url(api.base_url);
    endpoints.replace(api);
    {
      // A sign-in begun against the old endpoint is forgotten.
      auto forgetting = session.pending_login().lock();
      auto pending = co_await std::move(forgetting);
      pending->reset();
    }
    LOG_WARN(log_target, "developer endpoint override changed; applied now (signed out)", {{"endpoint", label}});
  }
  auto viewing = view_reply(parts, *s);
  co_return co_await std::move(viewing);
}

std::optional<shell::CommandReply> set_dev_mode(SettingsParts parts, core::EventSink& events,
                                                ipc::AccessState& peer_access, bool enabled) {
  if (!enabled) {
    try {
      // This comes before the flag changes: if it throws, the command returns with the mode still
      // on and nothing saved.
      peer_access.revoke_unsigned(events);
    } catch (const std::exception& e) {
      return shell::CommandReply::error_text(std::string(e.what()));
    }
  }
  auto s = parts.settings.lock_blocking();
  s->dev_mode = enabled;
  if (auto saved = save_settings(*s); !saved) return shell::CommandReply::error_text(saved.error());
  LOG_INFO(log_target, "developer mode toggled", {{"dev_mode", enabled}});
  return view_reply_blocking(parts, *s);
}

}  // namespace orvane::settings

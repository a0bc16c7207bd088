/*
 * Builds the page's game list and the branch list of one game. Both read the session's token, ask
 * the service through a client made with it, and let settle turn the reply into the result.
 * get_library then adds the custom games and last the installed-only ones; that order matters,
 * because append_installed_only skips ids already in the list.
 */
#include "library/library.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "api/client.hpp"
#include "api/operations.hpp"
#include "auth/events.hpp"
#include "auth/session.hpp"
#include "logging/logging.hpp"

namespace orvane::library {

namespace {

namespace fs = std::filesystem;

// The shared road's ending: the reply, an empty list once a session-gone
// reply has signed out, or the error's display text.
template <class T>
boost::asio::awaitable<std::expected<std::vector<T>, std::string>> settle(
    auth::AuthContext auth, std::expected<std::vector<T>, api::ApiError> reply) {
  if (reply) co_return std::move(*reply);
  auto signing_out = auth::sign_out_if_session_gone(std::move(auth), reply.error());
  const bool gone = co_await std::move(signing_out);
  // Gives the same empty list as having no token, so a session that ended during the request looks
  // like being signed out, not like an error.
  if (gone) co_return std::vector<T>{};
  co_return std::unexpected(reply.error().message());
}

// The service's part of the library; none when signed out.
boost::asio::awaitable<std::expected<std::vector<boundary::LibraryGame>, std::string>> service_games(
    auth::AuthContext auth) {
  auto reading = auth::current_token(auth.session);
  std::optional<std::string> token = co_await std::move(reading);
  if (!token) co_return std::vector<boundary::LibraryGame>{};
  auto client = api::client_for(auth.endpoints, auth.runtime, std::move(token));
  if (!client) co_return std::unexpected(std::move(client.error()));
  auto fetching = api::get_library(*client);
  auto reply = co_await std::move(fetching);
  // auth is moved only here, since the steps above still read its session, endpoints and runtime.
  auto settling = settle(std::move(auth), std::move(reply));
  co_return co_await std::move(settling);
}

// The error_code overload makes a missing or unreadable folder count as false instead of throwing.
bool holds_install_state(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / install_state_file, ec);
}

}  // namespace

void append_custom_games(std::vector<boundary::LibraryGame>& list,
                         const std::vector<orvane_launcher_core::settings::CustomGame>& games) {
  for (const auto& game : games) {
    boundary::LibraryGame entry;
    entry.id = game.id;
    entry.display_name = game.name;
    entry.custom = true;
    list.push_back(std::move(entry));
  }
}

void append_installed_only(std::vector<boundary::LibraryGame>& list, const boundary::LauncherState& installed) {
  std::set<std::string, std::less<>> listed;
  for (const auto& entry : list) listed.insert(entry.id);
  for (const auto& [id, app] : installed.installed_apps) {
    // If the list holds a and b and the registry a and c, a is skipped and c is added only when
    // its folder passes the check. The id test comes first, so listed games cost no disk access.
    if (listed.contains(id) || !holds_install_state(app.install_dir)) continue;
    boundary::LibraryGame entry;
    entry.id = id;
    entry.display_name = app.display_name;
    entry.installed_only = true;
    entry.installed_version = app.installed_version;
    list.push_back(std::move(entry));
  }
}

boost::asio::awaitable<std::expected<std::vector<boundary::LibraryGame>, std::string>> get_library(
    auth::AuthContext auth, core::SettingsStore settings_store, core::InstalledStore installed_store) {
  auto fetching = service_games(std::move(auth));
  auto list = co_await std::move(fetching);
  // A service error ends the command here, without the custom or installed games. Being signed out
  // is not an error: the list is then empty and both are still added.
  if (!list) co_return std::unexpected(std::move(list.error()));
  // One lock after another, none across the request.
  {
    auto locking = settings_store.lock();
    auto settings = co_await std::move(locking);
    append_custom_games(*list, settings->custom_games);
  }
  {
    auto locking = installed_store.lock();
    auto installed = co_await std::move(locking);
    // The folder checks inside read the disk while the installed store is still locked.
    append_installed_only(*list, *installed);
  }
  co_return std::move(*list);
}

boost::asio::awaitable<std::expected<std::vector<boundary::ClientBranch>, std::string>> list_branches(
    auth::AuthContext auth, std::string game_id) {
  auto reading = auth::current_token(auth.session);
  std::optional<std::string> token = co_await std::move(reading);
  // Without a token no client is built and no request is sent.
  if (!token) co_return std::vector<boundary::ClientBranch>{};
  auto client = api::client_for(auth.endpoints, auth.runtime, std::move(token));
  if (!client) co_return std::unexpected(std::move(client.error()));
  auto fetching = api::list_branches(*client, std::move(game_id));
  auto reply = co_await std::move(fetching);
  // Takes the same ending as the game list, so a session-gone reply signs out here too.
  auto settling = settle(std::move(auth), std::move(reply));
  co_return co_await std::move(settling);
}

}  // namespace orvane::library

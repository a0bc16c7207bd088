/*
 * Hands out child tokens for local programs and registers the launcher's own session with the
 * service. Both jobs follow one pattern: copy the token under the session lock, talk to the
 * service without the lock, then lock again and check that the session is still the same before
 * changing it. Changes to the session are saved while that second lock is held. Errors that mean
 * the session is gone lead to a sign-out through sign_out_session_gone.
 */
#include "auth/child_session.hpp"

#include <chrono>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/operations.hpp"
#include "auth/device.hpp"
#include "auth/events.hpp"
#include "boundary/ipc_records.hpp"
#include "boundary/peer_records.hpp"
#include "logging/logging.hpp"
#include "records/reader.hpp"
#include "records/utf8.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace orvane::auth {

namespace {

using api::ApiError;
using Mint = std::expected<MintedToken, MintError>;

// A cached child with at least this much left is served without asking.
constexpr std::int64_t reuse_margin_seconds = 86'400;

// Inherits the call operators of several lambdas, so std::visit picks one by the type held. An
// alternative added to ChildClient without a matching lambda fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The final file-name component; the whole text when there is none (a bare
// root, or a path ending in "..").
std::string last_component(std::string_view path) {
  // Empty parts and "." are skipped, so "/srv/proj/./" gives "proj", and "/srv/.." comes back
  // whole. At the last part `end` equals the size, so `start` becomes size + 1 and the loop ends.
  std::string_view last;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (last.empty() || last == "..") return std::string(path);
  return std::string(last);
}

// A Forbidden for another cause has no gone reason, and an empty optional is unequal to
// reason_banned, so it counts as a plain refusal.
bool banned_or_deleted(const ApiError& e) {
  return e.kind() == ApiError::Kind::Forbidden && session_gone_reason(e) == reason_banned;
}

// Whole seconds, the same unit as `expires_at`, so the two can be subtracted directly.
std::int64_t unix_now(const runtime::Clock& clock) {
  return std::chrono::floor<std::chrono::seconds>(clock.system_now()).time_since_epoch().count();
}

// The child of the reply, checked: a token first, then a readable expiry.
std::expected<MintedToken, ApiError> minted_from(const boundary::CreateChildSessionData& data) {
  const auto& reply = data.identity.create_child_session;
  const std::string label(api::labels::create_child_session);
  // An empty token is turned into an error here, so it reaches neither the cache nor the caller.
  if (reply.token.empty())
    return std::unexpected(ApiError::other(fmt::format("{}: the api returned an empty token", label)));
  auto expires_at = api::parse_expires_at(label, reply.expires_at);
  if (!expires_at) return std::unexpected(std::move(expires_at.error()));
  return MintedToken{reply.token, *expires_at};
}

}  // namespace

// The prefix keeps the kinds apart: the text "x" gives "app:x" as an app id and "project:x" as a
// path. The display name is not part of the key, so a call with another name still finds the
// cached child.
std::string cache_key(const ChildClient& client) {
  return std::visit(Overloaded{
                        [](const ChildAppId& c) { return "app:" + c.app_id; },
                        [](const ChildProjectPath& c) { return "project:" + c.path; },
                        [](const ChildImage& c) { return "image:" + c.image + "|" + c.signer; },
                    },
                    client);
}

std::string debug_form(const ChildClient& client) {
  return std::visit(
      Overloaded{
          [](const ChildAppId& c) { return fmt::format("AppId({})", records::debug_quote(c.app_id)); },
          [](const ChildProjectPath& c) { return fmt::format("ProjectPath({})", records::debug_quote(c.path)); },
          [](const ChildImage& c) {
            // Doubled braces print as single ones in fmt, so the text reads "Image { image: ...,
            // signer: ... }".
            return fmt::format("Image {{ image: {}, signer: {} }}", records::debug_quote(c.image),
                               records::debug_quote(c.signer));
          },
      },
      client);
}

boundary::ChildClientInput child_client_input(const ChildClient& client, const std::optional<std::string>& name) {
  // A name of only white space counts as not given. The fallback is the app id, or the last
  // component of the path or image: project "/srv/proj" with a blank name is shown as "proj".
  std::optional<std::string> given;
  if (name) {
    if (auto t = records::trim_white_space(*name); !t.empty()) given = std::string(t);
  }
  return std::visit(
      Overloaded{
          [&](const ChildAppId& c) {
            return boundary::ChildClientInput::for_app_id(c.app_id, given.value_or(c.app_id));
          },
          [&](const ChildProjectPath& c) {
            return boundary::ChildClientInput::for_project(c.path, given.value_or(last_component(c.path)));
          },
          [&](const ChildImage& c) {
            return boundary::ChildClientInput::for_image(c.image, c.signer, given.value_or(last_component(c.image)));
          },
      },
      client);
}

boost::asio::awaitable<std::expected<MintedToken, MintError>> child_session_token(AuthContext auth, ChildClient client,
                                                                                  std::optional<std::string> name,
                                                                                  bool force) {
  // Read once, before the request; the margin test and the cached record both use this value.
  const std::int64_t now = unix_now(auth.clock);
  const std::string key = cache_key(client);

  // Token and cached child are copied under one lock, so they belong to the same session. The lock
  // is released before the request, so other users of the session need not wait for the service.
  std::optional<std::string> token;
  std::optional<ChildToken> cached;
  {
    auto locking = auth.session.lock();
    auto session = co_await std::move(locking);
    token = signed_in_token(*session);
    cached = session->child(key);
  }
  if (!token) co_return std::unexpected(MintError::no_session());
  // With exactly 86,400 seconds left the cached child is served; with 86,399 a new one is minted.
  // The sign-in check above comes first, so a signed-out launcher serves nothing from the cache.
  if (cached && !force && cached->expires_at - now >= reuse_margin_seconds) {
    co_return MintedToken{cached->token, cached->expires_at};
  }

  auto api_client = api::client_for(auth.endpoints, auth.runtime, token);
  if (!api_client) co_return std::unexpected(MintError::refused(api_client.error()));
  auto minting = api::create_child_session(*api_client, {child_client_input(client, name)});
  auto reply = co_await std::move(minting);
  std::expected<MintedToken, ApiError> minted =
      reply ? minted_from(*reply) : std::expected<MintedToken, ApiError>(std::unexpected(std::move(reply.error())));

  // The kinds are tested from the gravest down: a gone session, a refused account, an unreachable
  // service, then the rest. sign_out_session_gone takes the session lock itself, so no lock may be
  // held here.
  if (!minted) {
    const ApiError& e = minted.error();
    const std::string error = e.message();
    if (e.kind() == ApiError::Kind::Unauthenticated) {
      auto signing_out = sign_out_session_gone(auth, std::string(reason_expired));
      co_await std::move(signing_out);
      co_return std::unexpected(MintError::session_invalid());
    }
    if (banned_or_deleted(e)) {
      LOG_WARN(log_target, "the api refused the account while minting a child session", {{"error", error}});
      auto signing_out = sign_out_session_gone(auth, std::string(reason_banned));
      co_await std::move(signing_out);
      co_return std::unexpected(MintError::not_allowed());
    }
    if (e.kind() == ApiError::Kind::Unavailable) {
      // Reaching this point without `force` means the cached child has less than a day left. With
      // `force` the caller wants a new token, so it gets the unreachable error instead.
      if (cached && !force) {
        LOG_WARN(log_target, "could not reach the api to re-mint a child session; serving the cached one",
                 {{"error", error}});
        co_return MintedToken{cached->token, cached->expires_at};
      }
      co_return std::unexpected(MintError::unreachable(error));
    }
    // Other refusals leave the session and its cached children as they are. The log names the
    // client, not a token.
    const std::string shown = debug_form(client);
    LOG_WARN(log_target, "the api refused to mint a child session", {{"error", error}, {"client", shown}});
    co_return std::unexpected(MintError::refused(error));
  }

  auto locking = auth.session.lock();
  auto session = co_await std::move(locking);
  // The session was unlocked during the request and may have ended or been replaced meanwhile. If
  // it has ended, the new child is withheld.
  const std::optional<std::string> current = signed_in_token(*session);
  if (!current) co_return std::unexpected(MintError::session_invalid());
  const std::string shown = debug_form(client);
  // A different token means a new sign-in. The child was minted on the earlier session, so it is
  // returned but kept out of the new session's cache.
  if (*current != *token) {
    LOG_WARN(log_target, "the session changed during a mint; not caching the child", {{"client", shown}});
    co_return std::move(*minted);
  }
  session->set_child(key, ChildToken{minted->token, minted->expires_at, now});
  // Saved with the lock still held, so no other change slips in between memory and the stored
  // entry. A failed save is only logged: the child stays cached in memory and is still returned.
  auto saving = save_stored(auth.runtime, *session);
  if (auto saved = co_await std::move(saving); !saved) {
    const std::string e = saved.error().message();
    LOG_WARN(log_target, "could not persist a child token to the keychain", {{"error", e}});
  }
  LOG_INFO(log_target, "minted a child session", {{"client", shown}, {"expires_at", minted->expires_at}});
  co_return std::move(*minted);
}

boost::asio::awaitable<void> register_launcher_session(AuthContext auth) {
  std::optional<std::string> token;
  {
    auto locking = auth.session.lock();
    auto session = co_await std::move(locking);
    token = signed_in_token(*session);
  }
  if (!token) co_return;

  auto api_client = api::client_for(auth.endpoints, auth.runtime, token);
  if (!api_client) {
    const std::string& e = api_client.error();
    LOG_WARN(log_target, "could not build an api client to register the session", {{"error", e}});
    co_return;
  }
  // Collecting the hardware identifiers can take a while, so it happens with no session lock held.
  auto describing = auth::device_input(auth.hardware, auth.runtime, auth.clock);
  boundary::LauncherDeviceInput device = co_await std::move(describing);
  auto registering = api::register_launcher_session(*api_client, {std::move(device)});
  auto reply = co_await std::move(registering);
  if (reply) {
    LOG_INFO(log_target, "registered this install's session with the api");
  } else {
    const ApiError& e = reply.error();
    const std::string error = e.message();
    LOG_WARN(log_target, "could not register this install's session", {{"error", error}});
    // A gone session is signed out, and an unreachable service leaves the session unmarked. Any
    // other refusal falls through and is marked as registered below, just like a success.
    if (auto reason = session_gone_reason(e)) {
      auto signing_out = sign_out_session_gone(auth, *reason);
      co_await std::move(signing_out);
    } else if (e.kind() == ApiError::Kind::Unavailable) {
      co_return;  // tried again at the next start
    }
  }

  // Only the session this task was started for is marked.
  auto locking = auth.session.lock();
  auto session = co_await std::move(locking);
  // When signed out, signed_in_token is empty and so unequal to `token`. This one comparison
  // therefore covers the sign-out just above, one made elsewhere during the request, and a newer
  // sign-in.
  if (signed_in_token(*session) != token || session->registered) co_return;
  session->registered = true;
  auto saving = save_stored(auth.runtime, *session);
  if (auto saved = co_await std::move(saving); !saved) {
    const std::string e = saved.error().message();
    LOG_WARN(log_target, "could not persist the registered flag", {{"error", e}});
  }
}

void spawn_register_launcher_session(AuthContext auth) {
  // The reference is taken before `auth` is moved into the coroutine. The runtime lives outside
  // the context, so the reference stays good after the move.
  runtime::Runtime& rt = auth.runtime;
  rt.spawn(register_launcher_session(std::move(auth)));
}

}  // namespace orvane::auth

/*
 * Keeps the launcher's sign-in session as one JSON record in the platform credential store. The
 * service name and an account name derived from the API base URL form the entry's key, so
 * set_api_base_url decides which record later loads, saves and clears touch. Loading never fails
 * outwardly: a missing, unreadable or unparsable record becomes an empty Session. The overloads
 * without a store open one through open_store and hand over to those that take a store.
 */
#include "orvane-launcher-core/session.hpp"

#include <mutex>
#include <shared_mutex>

#include "logging/logging.hpp"

namespace orvane_launcher_core::session {

namespace {

// Guards account_slot: set_api_base_url writes under an exclusive lock, account_name reads under a
// shared one.
std::shared_mutex account_mutex;
// Unset until set_api_base_url runs; account_name then answers default_account.
std::optional<std::string> account_slot;

std::unique_ptr<platform::CredentialStore> open_store() {
  platform::CredentialStoreOptions options;
  options.warn = [](std::string_view line) { LOG_WARN(log_target, line); };
  return platform::open_credential_store(options);
}

}  // namespace

// Returns a copy, so the result stays valid when children changes later.
std::optional<ChildToken> Session::child(std::string_view client_key) const {
  auto it = children.find(std::string(client_key));
  if (it == children.end()) return std::nullopt;
  return it->second;
}

void Session::set_child(std::string client_key, ChildToken child) {
  children.insert_or_assign(std::move(client_key), std::move(child));
}

SessionSummary SessionSummary::of(const Session& session) {
  return SessionSummary{is_signed_in(session), session.user_handle};
}

std::string to_stored_json(const Session& session) {
  // Every member has a total writer, so this cannot fail.
  auto text = records::to_text(session);
  return text ? std::move(*text) : std::string();
}

std::expected<Session, records::Error> from_stored_json(std::string_view text) {
  return records::from_text<Session>(text);
}

// Production keeps the plain account name, while another server gets its own entry, so their
// sessions do not overwrite each other. Trailing slashes are stripped before comparing: "host//"
// and "host" both give default_account followed by "@host".
std::string account_for_base_url(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  if (base_url == production_api_base_url) return std::string(default_account);
  return std::string(default_account) + "@" + std::string(base_url);
}

void set_api_base_url(std::string_view base_url) {
  std::string account = account_for_base_url(base_url);
  std::unique_lock lock(account_mutex);
  // The name was built before the lock was taken, so the lock covers just this move.
  account_slot = std::move(account);
}

std::string account_name() {
  std::shared_lock lock(account_mutex);
  // The copy is made while the lock is held; a reference to the slot could change under the
  // caller.
  return account_slot ? *account_slot : std::string(default_account);
}

// Built afresh on every call, so a changed base URL takes effect at the next store access.
platform::CredentialKey entry_key() { return platform::CredentialKey{std::string(service_name), account_name()}; }

Session load(platform::CredentialStore& store) {
  auto secret = store.read(entry_key());
  // A store error and an absent entry end the same way, as a signed-out session.
  if (!secret) {
    const std::string e = secret.error().message();
    LOG_DEBUG(log_target, "no stored session", {{"e", e}});
    return Session{};
  }
  // An unreadable record counts as nothing stored; the next save replaces it.
  auto parsed = from_stored_json(*secret);
  return parsed ? std::move(*parsed) : Session{};
}

Session load() {
  auto store = open_store();
  return load(*store);
}

std::expected<void, platform::CredentialError> save(platform::CredentialStore& store, const Session& session) {
  return store.write(entry_key(), to_stored_json(session));
}

std::expected<void, platform::CredentialError> save(const Session& session) {
  auto store = open_store();
  return save(*store, session);
}

std::expected<void, platform::CredentialError> clear(platform::CredentialStore& store) {
  (void)store.remove(entry_key());
  return {};
}

std::expected<void, platform::CredentialError> clear() {
  auto store = open_store();
  return clear(*store);
}

// Drops the credentials of a schema 0 or 1 record but keeps user_handle. Returns true when the
// session was changed, which tells the caller that the stored record is now out of date. A record
// with no token, expiry or handle has nothing to retire and is left as it is, schema included.
bool migrate_retired_layout(Session& session) {
  if (session.schema > 1) return false;
  if (!session.token && !session.expires_at && !session.user_handle) return false;
  session.token.reset();
  session.expires_at.reset();
  session.children.clear();
  session.registered = false;
  session.schema = current_schema;
  return true;
}

// An empty token counts as none, the same rule as is_signed_in; expires_at plays no part in
// either.
std::optional<std::string> signed_in_token(const Session& session) {
  if (session.token && !session.token->empty()) return session.token;
  return std::nullopt;
}

bool is_signed_in(const Session& session) { return session.token && !session.token->empty(); }

}  // namespace orvane_launcher_core::session

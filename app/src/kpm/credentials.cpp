/*
 * Reads, writes and removes the package manager's entries in the credential store, and offers the
 * launcher's session as a bearer credential. The header functions and the API key lookup go
 * through credential_entry, which checks KPM_NO_KEYRING first and then opens a store for that one
 * entry. make_entry skips the switch and passes on the reason a store could not be opened, which
 * credential_entry reduces to none. SessionAuth does not use the store; it reads the token from
 * the shared session at each call.
 */
#include "kpm/credentials.hpp"

#include <cstdlib>

#include "logging/logging.hpp"
#include "orvane-launcher-core/session.hpp"
#include "records/utf8.hpp"
#include <base/ascii.hpp>

namespace orvane::kpm {

namespace {

constexpr std::string_view log_target = "orvane_launcher::kpm";

std::string_view without_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

}  // namespace

bool kpm_keyring_off() {
  const char* v = std::getenv("KPM_NO_KEYRING");
  if (v == nullptr) return false;
  const std::string_view value(v);
  // "1" and "false" both turn the entries off, since only the empty text and "0" are exempt. Bytes
  // that are not valid UTF-8 count as if the variable were not set.
  return records::valid_utf8(value) && !value.empty() && value != "0";
}

bool accelerator_keyring_off() { return std::getenv("KPM_NO_KEYRING") != nullptr; }

std::expected<std::unique_ptr<platform::CredentialStore>, platform::CredentialError> open_store() {
  platform::CredentialStoreOptions options;
  options.warn = [](std::string_view line) { LOG_WARN(log_target, line); };
  auto store = platform::open_credential_store(options);
  // An empty result becomes an error here, so a success carries a store that callers can use
  // without testing it again.
  if (!store) return std::unexpected(platform::CredentialError{platform::CredentialError::Kind::Store, "no store"});
  return store;
}

std::expected<CredentialEntry, std::string> make_entry(std::string_view account, const StoreOpener& open) {
  auto store = open();
  if (!store) return std::unexpected(store.error().message());
  return CredentialEntry{std::move(*store),
                         platform::CredentialKey{std::string(credential_service), std::string(account)}};
}

std::optional<CredentialEntry> credential_entry(std::string_view account) {
  if (kpm_keyring_off()) return std::nullopt;
  auto entry = make_entry(account, open_store);
  if (!entry) return std::nullopt;
  return std::move(*entry);
}

// Writing, reading and deleting all build the account here, so they must agree on its form:
// "host/r/" with "X-Key" and "host/r" with "x-key" both give "header host/r x-key". A change to
// the form would leave values already stored out of reach.
std::string header_account(std::string_view url, std::string_view name) {
  const std::string lower = base::to_lower(name);
  std::string account = "header ";
  account += without_trailing_slashes(url);
  account += ' ';
  account += lower;
  return account;
}

std::optional<std::string> read_header_value(std::string_view url, std::string_view name) {
  auto entry = credential_entry(header_account(url, name));
  if (!entry) return std::nullopt;
  auto value = entry->store->read(entry->key);
  if (!value) return std::nullopt;
  return std::move(*value);
}

bool store_header_values(std::string_view url, std::string_view name, std::string_view value) {
  auto entry = credential_entry(header_account(url, name));
  if (!entry) return false;
  if (!entry->store->write(entry->key, value)) return false;
  // A write that reports success is not enough: the value is read back through a newly opened
  // store, and a missing or different one counts as failure.
  const std::optional<std::string> back = read_header_value(url, name);
  return back && *back == value;
}

void delete_header_values(std::string_view url, std::string_view name) {
  if (auto entry = credential_entry(header_account(url, name))) (void)entry->store->remove(entry->key);
}

std::optional<std::string> registry_api_key() {
  // The variable is tested before credential_entry, so it also works while KPM_NO_KEYRING keeps
  // the store closed.
  if (const char* v = std::getenv("KPM_API_KEY"); v != nullptr && *v != '\0') return std::string(v);
  auto entry = credential_entry("api_key");
  if (!entry) return std::nullopt;
  auto key = entry->store->read(entry->key);
  if (!key) return std::nullopt;
  return std::move(*key);
}

std::optional<std::string> header_lookup(std::string_view url, std::string_view name) {
  return read_header_value(url, name);
}

boost::asio::awaitable<kpm_core::registry::BearerResult> SessionAuth::bearer() {
  std::optional<std::string> token;
  {
    // The token is copied into a string of its own, so the session lock ends with this block and
    // is not held while the header text is built.
    auto lock = session_.lock();
    auto session = co_await std::move(lock);
    token = orvane_launcher_core::session::signed_in_token(*session);
  }
  if (!token) co_return std::optional<std::string>{};
  co_return std::optional<std::string>("Bearer " + *token);
}

boost::asio::awaitable<kpm_core::registry::BearerResult> SessionAuth::renew() {
  co_return std::optional<std::string>{};
}

}  // namespace orvane::kpm

#pragma once
// The package manager's secrets in the credential store (service "kpm"): the
// registry API key and the values of repository request headers, the switch
// that keeps the launcher away from the store, and the two objects the
// package-manager core borrows through the command context: the session's
// bearer credential and the stored-header lookup. No value read or stored
// here reaches a log line or an error text.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/session_store.hpp"
#include "kpm-core/auth.hpp"
#include "platform/credential_store.hpp"
#include "runtime/async_mutex.hpp"

namespace orvane_launcher_core::session {
struct Session;
}

namespace orvane::kpm {

inline constexpr std::string_view credential_service = "kpm";

// KPM_NO_KEYRING holds valid UTF-8 that is neither empty nor "0": the
// package manager's entries are not used.
bool kpm_keyring_off();
// The Accelerator's stricter reading: any value at all turns the store off.
bool accelerator_keyring_off();

// One entry of the store.
struct CredentialEntry {
  std::unique_ptr<platform::CredentialStore> store;
  platform::CredentialKey key;
};

// Opens the store an entry lives in, or says why it cannot.
using StoreOpener =
    std::function<std::expected<std::unique_ptr<platform::CredentialStore>, platform::CredentialError>()>;
// The platform's store.
std::expected<std::unique_ptr<platform::CredentialStore>, platform::CredentialError> open_store();

// The entry of service "kpm" and this account whatever KPM_NO_KEYRING says,
// or the store's own reason it cannot be made.
std::expected<CredentialEntry, std::string> make_entry(std::string_view account, const StoreOpener& open);

// The entry of service "kpm" and this account; none when the store is off
// or cannot make it.
std::optional<CredentialEntry> credential_entry(std::string_view account);

// "header <url without trailing "/"> <name in ASCII lower case>"
std::string header_account(std::string_view url, std::string_view name);

// The stored value; none when the store is off, has no entry or fails.
std::optional<std::string> read_header_value(std::string_view url, std::string_view name);
// True only when the store took the value and gives exactly it back.
bool store_header_values(std::string_view url, std::string_view name, std::string_view value);
// Silent whatever happens.
void delete_header_values(std::string_view url, std::string_view name);

// KPM_API_KEY when set and not empty (as it is), else the stored key (as
// stored, also when blank); none when neither.
std::optional<std::string> registry_api_key();

// The core's lookup of header values kept outside config.json: the store only.
std::optional<std::string> header_lookup(std::string_view url, std::string_view name);

// The launcher's session as the registry's bearer credential. Renewal has
// nothing better to offer, so a refusal stands.
class SessionAuth final : public kpm_core::registry::AuthSource {
 public:
  explicit SessionAuth(core::SessionStore session) : session_(std::move(session)) {}

  // "Bearer <token>", or none when signed out or the token is empty.
  boost::asio::awaitable<kpm_core::registry::BearerResult> bearer() override;
  boost::asio::awaitable<kpm_core::registry::BearerResult> renew() override;

 private:
  core::SessionStore session_;
};
using SessionBearer = SessionAuth;

}  // namespace orvane::kpm

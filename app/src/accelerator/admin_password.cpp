/*
 * Reads and writes one credential entry, opening the store afresh on each call and building the
 * same key for both directions, so what the write stored is what the read asks for.
 */
#include "accelerator/admin_password.hpp"

#include <memory>

#include "accelerator/prefs.hpp"
#include "kpm/credentials.hpp"
#include "logging/logging.hpp"
#include "platform/credential_store.hpp"

namespace orvane::accelerator {

namespace {

std::unique_ptr<platform::CredentialStore> open_store() {
  // Null stands for the keyring being switched off; both callers test for it before touching the
  // store.
  if (kpm::accelerator_keyring_off()) return nullptr;
  platform::CredentialStoreOptions options;
  options.warn = [](std::string_view line) { LOG_WARN(log_target, line); };
  return platform::open_credential_store(options);
}

platform::CredentialKey admin_key() {
  return platform::CredentialKey{std::string(admin_password_service), std::string(admin_password_account)};
}

}  // namespace

bool store_admin_password(std::string_view password) {
  auto store = open_store();
  return store && store->write(admin_key(), password).has_value();
}

std::optional<std::string> read_admin_password() {
  auto store = open_store();
  if (!store) return std::nullopt;
  auto secret = store->read(admin_key());
  if (!secret) return std::nullopt;
  return std::move(*secret);
}

}  // namespace orvane::accelerator

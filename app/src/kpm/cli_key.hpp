#pragma once
// The package manager's command-line key in the credential store: the entry
// its registry client reads when KPM_API_KEY supplies no key, and the switch
// that keeps the launcher away from the store.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kpm/credentials.hpp"

namespace orvane::kpm {

inline constexpr std::string_view no_keyring_text = "KPM_NO_KEYRING is set, so the OS keyring is not used";

// The entry "kpm" / "api_key" in the store.
using CliKeyEntry = CredentialEntry;

// The entry, or why it cannot be used: no_keyring_text when
// kpm_keyring_off(), else the store's own reason.
std::expected<CliKeyEntry, std::string> cli_key_entry(const StoreOpener& open = open_store);

// The stored key as stored (untrimmed), when the entry can be used and holds a
// key that is not blank; none otherwise. Never fails.
std::optional<std::string> cli_key_status();

}  // namespace orvane::kpm

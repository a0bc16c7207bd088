/*
 * Reaches the registry key in the credential store and reduces it to an optional for status use.
 */
#include "kpm/cli_key.hpp"

#include "records/utf8.hpp"

namespace orvane::kpm {

std::expected<CliKeyEntry, std::string> cli_key_entry(const StoreOpener& open) {
  // Tested first, so the opener is not even passed on when the switch is set.
  if (kpm_keyring_off()) return std::unexpected(std::string(no_keyring_text));
  return make_entry("api_key", open);
}

std::optional<std::string> cli_key_status() {
  auto entry = cli_key_entry();
  if (!entry) return std::nullopt;
  auto key = entry->store->read(entry->key);
  if (!key || records::trim_white_space(*key).empty()) return std::nullopt;
  return std::move(*key);
}

}  // namespace orvane::kpm

#include "kpm/cli_key.hpp"

#include <cstdlib>

#include "logging/logging.hpp"
#include "records/utf8.hpp"

namespace orvane::kpm {

namespace {

constexpr std::string_view log_target = "orvane_launcher::kpm";

bool no_keyring() {
  const char* v = std::getenv("KPM_NO_KEYRING");
  return v && *v && std::string_view(v) != "0";
}

}  // namespace

std::expected<CliKeyEntry, std::string> cli_key_entry() {
  if (no_keyring()) return std::unexpected(std::string(no_keyring_text));
  platform::CredentialStoreOptions options;
  options.warn = [](std::string_view line) { LOG_WARN(log_target, line); };
  return CliKeyEntry{platform::open_credential_store(options), platform::CredentialKey{"kpm", "api_key"}};
}

std::optional<std::string> cli_key_status() {
  auto entry = cli_key_entry();
  if (!entry) return std::nullopt;
  auto key = entry->store->read(entry->key);
  if (!key || records::trim_white_space(*key).empty()) return std::nullopt;
  return std::move(*key);
}

}  // namespace orvane::kpm

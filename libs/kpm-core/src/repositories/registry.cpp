/*
 * Forms the values sent to a registry, recognises two kinds of refusal in its replies, and writes
 * bytes and SHA-256 digests as lowercase hex. GraphQL codes are lowercased on the way out, so the
 * tests compare against one spelling.
 */
#include "kpm-core/registry.hpp"

#include <array>

#include "kpm-core/manifest.hpp"
#include "kpm-core/sha256.hpp"
#include <base/ascii.hpp>

namespace kpm_core::registry {

namespace {}  // namespace

std::string user_agent() { return "kpm/" + std::string(kpm_version); }

std::expected<Errors, records::Error> Errors::parse(std::string_view text) { return records::from_text<Errors>(text); }

std::string bearer_value(std::string_view credential) {
  std::string out = "Bearer ";
  out += credential;
  return out;
}

// `UNAUTHENTICATED` comes back as `unauthenticated`; a missing or non-string code gives none.
std::optional<std::string> graphql_error_code(const records::Object* extensions) {
  if (extensions == nullptr) return std::nullopt;
  const records::Value* code = extensions->find("code");
  if (code == nullptr || !code->is_string()) return std::nullopt;
  return base::to_lower(code->as_string());
}

std::optional<std::string> graphql_error_code(const std::optional<records::Object>& extensions) {
  return graphql_error_code(extensions ? &*extensions : nullptr);
}

// Without a `?` the search gives npos, and `substr` then keeps the whole text.
std::string url_without_query(std::string_view url) { return std::string(url.substr(0, url.find('?'))); }

// One matching error among several is enough; a body that does not parse counts as no.
bool is_unauthenticated(std::string_view body) {
  auto reply = Errors::parse(body);
  if (!reply) return false;
  for (const auto& error : reply->errors) {
    if (graphql_error_code(error.extensions) == "unauthenticated") return true;
  }
  return false;
}

bool is_account_not_registered(std::uint16_t status, std::string_view body) {
  const bool success = status >= 200 && status <= 299;
  // GraphQL can report errors under a success status, so 2xx bodies are examined as well as 403
  // ones.
  if (status != 403 && !success) return false;
  if (auto value = records::parse(body)) return errors::find_remote_reason(*value);
  // Reached when the body is not JSON: a 403 is then searched as plain text, a 2xx is not.
  if (!success) {
    return base::to_lower(body).find("account_not_registered") != std::string::npos;
  }
  return false;
}

std::string to_hex(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char b : bytes) {
    // High half first, so 0xAF gives `af`.
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

std::string to_hex(std::string_view bytes) {
  return to_hex(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.hex();
}

}  // namespace kpm_core::registry

#pragma once

// What kpm reads of the package registry's replies, and the digests that name
// cache files and compare archives. Pure functions; the client that talks to
// the registry is in registry_client.hpp.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <records/records.hpp>

namespace kpm_core::registry {

// "kpm/1.0.2".
std::string user_agent();

// One error of a registry reply.
struct GraphQlError {
  std::string message;
  std::optional<records::Object> extensions;
};

// The error part of a registry reply.
struct Errors {
  std::vector<GraphQlError> errors;

  static std::expected<Errors, records::Error> parse(std::string_view text);
};

// "Bearer " and the credential, unchanged.
std::string bearer_value(std::string_view credential);

// The string member "code" of an error's extensions, ASCII lower-cased.
std::optional<std::string> graphql_error_code(const std::optional<records::Object>& extensions);
std::optional<std::string> graphql_error_code(const records::Object* extensions);

// What comes before the first "?" (signed query tokens stay out of messages).
std::string url_without_query(std::string_view url);

// A GraphQL reply one of whose errors carries the code "unauthenticated".
bool is_unauthenticated(std::string_view body);

// A 403 or 2xx reply that names the reason account_not_registered.
bool is_account_not_registered(std::uint16_t status, std::string_view body);

// SHA-256 as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);
// Two lower-case hex digits per byte.
std::string to_hex(std::span<const unsigned char> bytes);
std::string to_hex(std::string_view bytes);

}  // namespace kpm_core::registry

template <>
struct records::Codec<kpm_core::registry::GraphQlError> : records::Record<kpm_core::registry::GraphQlError> {
  using T = kpm_core::registry::GraphQlError;
  static constexpr std::string_view name = "GraphQlError";
  static constexpr auto fields =
      std::tuple(field<&T::message>("message"), field<&T::extensions>("extensions").optional());
};

template <>
struct records::Codec<kpm_core::registry::Errors> : records::Record<kpm_core::registry::Errors> {
  using T = kpm_core::registry::Errors;
  static constexpr std::string_view name = "Errors";
  static constexpr auto fields = std::tuple(field<&T::errors>("errors").optional());
};

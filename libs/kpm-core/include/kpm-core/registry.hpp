#pragma once

// The package registry as kpm talks to it.

#include <expected>
#include <optional>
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

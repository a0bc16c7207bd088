#pragma once
// The GraphQL request body every call to the service posts, and the reply
// envelope it reads back.
//
//   auto body = boundary::graphql_body(vars, document, "RedeemLoginCode");
//   auto reply = records::from_text<boundary::GraphqlResponse<boundary::RedeemLoginCodeData>>(text);

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.hpp"

namespace boundary {

// A key that may be null or absent, whose place the array form still needs.
template <auto Ptr>
constexpr auto nullable_place(std::string_view key) {
  return records::field<Ptr>(key).optional().array_required_place();
}

// The variables of an operation that has none: written as null. Read (by the
// chat decoder) only from null, as "unit struct Variables".
struct NoVariables {
  friend bool operator==(const NoVariables&, const NoVariables&) = default;
};

// {"variables":...,"query":...,"operationName":...}, in that order.
template <class V>
std::expected<std::string, records::Error> graphql_body(const V& variables, std::string_view query,
                                                        std::string_view operation_name) {
  records::Writer w;
  w.begin_object();
  records::write_field(w, "variables", variables);
  w.key("query");
  w.string(query);
  w.key("operationName");
  w.string(operation_name);
  w.end_object();
  return std::move(w).finish();
}

struct GraphQlLocation {
  std::int32_t line = 0;
  std::int32_t column = 0;
  friend bool operator==(const GraphQlLocation&, const GraphQlLocation&) = default;
};

// One entry of a reply's `errors`. `path` holds keys (strings) and indexes (numbers).
struct GraphQlError {
  std::string message;
  std::optional<std::vector<GraphQlLocation>> locations;
  std::optional<std::vector<records::Value>> path;
  std::optional<records::Object> extensions;

  // extensions.<key> when it is a JSON string.
  std::optional<std::string> extension_text(std::string_view key) const;
  friend bool operator==(const GraphQlError&, const GraphQlError&) = default;
};

// The reply envelope: `data` null or absent reads as absent; `extensions` is ignored.
template <class Data>
struct GraphqlResponse {
  std::optional<Data> data;
  std::optional<std::vector<GraphQlError>> errors;
};

}  // namespace boundary

namespace records {

template <>
struct Codec<boundary::NoVariables> {
  static constexpr std::string_view expecting = "unit struct Variables";
  static bool read(Reader& r, boundary::NoVariables&) { return r.read_unit(expecting); }
  static void write(Writer& w, const boundary::NoVariables&) { w.null(); }
  static void debug(std::string& out, const boundary::NoVariables&) { out += "Variables"; }
};

template <>
struct Codec<boundary::GraphQlLocation> : Record<boundary::GraphQlLocation> {
  using T = boundary::GraphQlLocation;
  static constexpr std::string_view name = "Location";
  static constexpr auto fields = std::tuple(field<&T::line>("line"), field<&T::column>("column"));
};

template <>
struct Codec<boundary::GraphQlError> : Record<boundary::GraphQlError> {
  using T = boundary::GraphQlError;
  static constexpr std::string_view name = "Error";
  static constexpr auto fields =
      std::tuple(field<&T::message>("message"), boundary::nullable_place<&T::locations>("locations"),
                 boundary::nullable_place<&T::path>("path"), boundary::nullable_place<&T::extensions>("extensions"));
};

template <class Data>
struct Codec<boundary::GraphqlResponse<Data>> : Record<boundary::GraphqlResponse<Data>> {
  using T = boundary::GraphqlResponse<Data>;
  static constexpr std::string_view name = "Response";
  static constexpr auto fields = std::tuple(boundary::nullable_place<&T::data>("data"), boundary::nullable_place<&T::errors>("errors"));
};

}  // namespace records

#pragma once
// The one GraphQL request layer: the request body every caller posts, the
// reply envelope, and one POST that gives the status and the body text.
//
//   auto body = net::graphql::body(vars, document, "RedeemLoginCode");
//   auto reply = co_await net::graphql::post(client, base + "/graphql", headers, std::move(*body));  // graphql_post.hpp
//   auto envelope = net::graphql::read<net::graphql::Response<Data>>(reply->body);
//
// Callers with other reply rules (a service whose `errors` may not be null,
// errors of another shape) read the body into an envelope record of their own.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/records.hpp"

namespace net::graphql {

// The variables of an operation that has none: written as null, read only
// from null ("unit struct Variables").
struct NoVariables {
  friend bool operator==(const NoVariables&, const NoVariables&) = default;
};

// {"variables":...,"query":...,"operationName":...}, in that order, compact.
template <class V>
std::expected<std::string, records::Error> body(const V& variables, std::string_view query,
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

// The reply envelope: `data` and `errors` null or absent read as absent;
// `extensions` is ignored.
template <class Data, class Err = GraphQlError>
struct Response {
  std::optional<Data> data;
  std::optional<std::vector<Err>> errors;
};

// The reply text read as the caller's envelope record.
template <class Envelope>
std::expected<Envelope, records::Error> read(std::string_view text) {
  return records::from_text<Envelope>(text);
}

}  // namespace net::graphql

namespace records {

template <>
struct Codec<net::graphql::NoVariables> {
  static constexpr std::string_view expecting = "unit struct Variables";
  static bool read(Reader& r, net::graphql::NoVariables&) { return r.read_unit(expecting); }
  static void write(Writer& w, const net::graphql::NoVariables&) { w.null(); }
  static void debug(std::string& out, const net::graphql::NoVariables&) { out += "Variables"; }
};

template <>
struct Codec<net::graphql::GraphQlLocation> : Record<net::graphql::GraphQlLocation> {
  using T = net::graphql::GraphQlLocation;
  static constexpr std::string_view name = "Location";
  static constexpr auto fields = std::tuple(field<&T::line>("line"), field<&T::column>("column"));
};

template <>
struct Codec<net::graphql::GraphQlError> : Record<net::graphql::GraphQlError> {
  using T = net::graphql::GraphQlError;
  static constexpr std::string_view name = "Error";
  static constexpr auto fields =
      std::tuple(field<&T::message>("message"), field<&T::locations>("locations").optional().array_required_place(),
                 field<&T::path>("path").optional().array_required_place(),
                 field<&T::extensions>("extensions").optional().array_required_place());
};

template <class Data, class Err>
struct Codec<net::graphql::Response<Data, Err>> : Record<net::graphql::Response<Data, Err>> {
  using T = net::graphql::Response<Data, Err>;
  static constexpr std::string_view name = "Response";
  static constexpr auto fields = std::tuple(field<&T::data>("data").optional().array_required_place(),
                                            field<&T::errors>("errors").optional().array_required_place());
};

}  // namespace records

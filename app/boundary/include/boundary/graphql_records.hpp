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

#include "net/graphql.hpp"
#include "records/records.hpp"

namespace boundary {

// A key that may be null or absent, whose place the array form still needs.
template <auto Ptr>
constexpr auto nullable_place(std::string_view key) {
  return records::field<Ptr>(key).optional().array_required_place();
}

// The request layer and its records live in net::graphql; these are the
// names the launcher's records know them by.
using net::graphql::GraphQlError;
using net::graphql::GraphQlLocation;
using net::graphql::NoVariables;

template <class V>
std::expected<std::string, records::Error> graphql_body(const V& variables, std::string_view query,
                                                        std::string_view operation_name) {
  return net::graphql::body(variables, query, operation_name);
}

template <class Data>
using GraphqlResponse = net::graphql::Response<Data>;

}  // namespace boundary

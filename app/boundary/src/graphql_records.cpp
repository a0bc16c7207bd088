/*
 * Reads one extension of a GraphQL error as text; absent extensions, an unknown key and a
 * non-string value alike give nullopt.
 */
#include "boundary/graphql_records.hpp"

namespace boundary {

std::optional<std::string> GraphQlError::extension_text(std::string_view key) const {
  if (!extensions) return std::nullopt;
  const records::Value* v = extensions->find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

}  // namespace boundary

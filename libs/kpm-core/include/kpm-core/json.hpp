#pragma once

// JSON helpers of kpm: reader failures as kpm errors, and the one pretty
// layout of every JSON file kpm writes.

#include <string>
#include <string_view>

#include "kpm-core/errors.hpp"
#include <records/records.hpp>

namespace kpm_core::json {

// `Error::Json` naming the file (or file label) with the reader's message.
errors::Error parse_error(std::string&& path, records::Error error);
errors::Error parse_error(std::string_view path, records::Error error);
errors::Error parse_error(const char* path, records::Error error);

// Lays compact JSON out: two blanks per level, one member or element per
// line, ": " after keys, {} and [] kept together, one final line feed.
std::string finish_text(std::string_view compact);

namespace detail {
[[noreturn]] void serialize_failed();
}

// A generic value as packing writes it: members in the order they are held.
std::string to_pretty_json(const records::Value& value);
std::string to_pretty_json(const records::Object& value);

// A record by its codec (config, project and MPM manifests, template definitions).
template <class T>
std::string to_pretty_json(const T& record) {
  auto text = records::to_text(record);
  if (!text) detail::serialize_failed();
  return finish_text(*text);
}

}  // namespace kpm_core::json

/*
 * Loads the accelerator's JSON settings into a key-to-value map and answers lookups with unsigned
 * numbers. load reads the file and hands its bytes to parse; the port and free-space getters all
 * end in get and fall back to a default when it finds nothing usable. A missing file is a normal
 * outcome, while an unreadable one, bad JSON or a top level that is not an object is an error.
 */
#include "kpm-core/accelerator/config.hpp"

#include <cerrno>
#include <cmath>
#include <limits>

#include "kpm-core/json.hpp"
#include "support/bom.hpp"
#include "support/text.hpp"
#include <base/ascii.hpp>
#include <base/number.hpp>
#include <platform/read_file.hpp>
#include <records/records.hpp>

namespace kpm_core::accelerator {

namespace {

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// Turns a number or numeric text into an unsigned value: 12.7 gives 12, -3 and NaN give 0, and the
// text " 42 " gives 42. Other JSON types give none.
std::optional<std::uint64_t> usable(const records::Value& v) {
  if (v.is_number()) {
    const auto& n = v.as_number();
    switch (n.kind) {
      case records::Number::Kind::Unsigned: return n.u;
      case records::Number::Kind::Signed: return n.i < 0 ? 0 : static_cast<std::uint64_t>(n.i);
      case records::Number::Kind::Float:
        if (std::isnan(n.f) || n.f <= 0) return 0;
        // The bound is 2^64, the first double that no longer fits. Casting it or anything larger
        // would be undefined behaviour, so it is capped first.
        if (n.f >= 18446744073709551616.0) return u64_max;
        return static_cast<std::uint64_t>(n.f);
    }
    return std::nullopt;
  }
  if (!v.is_string()) return std::nullopt;
  return base::parse_unsigned<std::uint64_t>(text::trim(v.as_string()), base::Plus::allowed);
}

}  // namespace

std::expected<std::optional<Config>, errors::Error> Config::load(const std::filesystem::path& data_dir) {
  const auto path = data_dir / config_file_name;
  auto bytes = platform::read_file(path);
  if (!bytes) {
    // Success holding an empty optional means "no file", which callers can tell apart from a
    // failed read.
    if (bytes.error() == std::errc::no_such_file_or_directory) return std::optional<Config>();
    return std::unexpected(errors::Error::io(bytes.error(), path));
  }
  auto config = parse(*bytes);
  if (!config) return std::unexpected(std::move(config.error()));
  return std::optional<Config>(std::move(*config));
}

std::expected<Config, errors::Error> Config::parse(std::string_view bytes) {
  auto value = records::parse(detail::without_bom(bytes));
  if (!value) return std::unexpected(json::parse_error(config_file_name, std::move(value.error())));
  if (!value->is_object()) {
    return std::unexpected(errors::Error(errors::Error::Json{std::string(config_file_name), "not a JSON object"}));
  }
  Config config;
  for (auto& m : value->as_object().members()) config.values_.insert_or_assign(m.key, std::move(m.value));
  return config;
}

std::optional<std::uint64_t> Config::get(std::initializer_list<std::string_view> keys) const {
  // The caller's order of spellings decides, not the order in the map. A key whose value is
  // unusable does not end the search; the next spelling is tried.
  for (auto wanted : keys) {
    for (const auto& [key, value] : values_) {
      if (!base::iequals(key, wanted)) continue;
      if (auto v = usable(value)) return v;
      break;  // a second spelling of the same key is not looked at
    }
  }
  return std::nullopt;
}

std::optional<std::uint16_t> Config::port(std::initializer_list<std::string_view> keys) const {
  for (auto key : keys) {
    // Keys are asked for one at a time so that an out-of-range value such as 0 or 70000 falls
    // through to the next key. Passing the whole list to get would stop at that value.
    if (auto v = get({key}); v && *v >= 1 && *v <= 65535) return static_cast<std::uint16_t>(*v);
  }
  return std::nullopt;
}

std::uint16_t Config::protobuf_port() const {
  return port({"ProtobufPort", "LastUsedProtobufPort"}).value_or(default_protobuf_port);
}

std::uint16_t Config::http_port() const {
  return port({"HTTPPort", "HttpPort", "LastUsedHTTPPort", "LastUsedHttpPort"}).value_or(default_http_port);
}

std::uint64_t Config::cache_min_free_bytes() const {
  // A 0 written in the file is kept; the default stands in only for an absent or unusable value.
  return get({"CacheMinFreeBytes"}).value_or(default_min_free_bytes);
}

std::uint64_t Config::cache_min_free_percent() const {
  return get({"CacheMinFreePercent"}).value_or(default_min_free_percent);
}

}  // namespace kpm_core::accelerator

#pragma once

// unity-accelerator.cfg, the Accelerator's JSON settings in its data folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kpm-core/errors.hpp"
#include <records/value.hpp>

namespace kpm_core::accelerator {

inline constexpr std::string_view config_file_name = "unity-accelerator.cfg";

inline constexpr std::uint16_t default_protobuf_port = 10080;
inline constexpr std::uint16_t default_http_port = 80;
inline constexpr std::uint64_t default_min_free_bytes = 1073741824;
inline constexpr std::uint64_t default_min_free_percent = 5;

class Config {
 public:
  // None when the file does not exist; Error::Io when it cannot be read;
  // Error::Json "unity-accelerator.cfg: ..." when it is not a JSON object.
  static std::expected<std::optional<Config>, errors::Error> load(const std::filesystem::path& data_dir);
  // The file's bytes (a byte-order mark is skipped).
  static std::expected<Config, errors::Error> parse(std::string_view bytes);

  std::uint16_t protobuf_port() const;
  std::uint16_t http_port() const;
  std::uint64_t cache_min_free_bytes() const;
  std::uint64_t cache_min_free_percent() const;

  // The first usable value of the wanted keys (names compared ignoring
  // ASCII case): a number (negative gives 0, fractions cut, saturating) or a
  // text of optional "+" and decimal digits that fits in 64 bits.
  std::optional<std::uint64_t> get(std::initializer_list<std::string_view> keys) const;

  // Keys in ascending byte order; a repeated key keeps its last value.
  const std::map<std::string, records::Value>& values() const { return values_; }

 private:
  std::optional<std::uint16_t> port(std::initializer_list<std::string_view> keys) const;
  std::map<std::string, records::Value> values_;
};

}  // namespace kpm_core::accelerator

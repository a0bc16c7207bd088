#pragma once

// A Unity project's ProjectSettings/EditorSettings.asset handled as lines of
// text: only "key: value" lines are read or rewritten, no line is ever added,
// and every other byte (line endings, the final line feed) stays as it was.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kpm-core/errors.hpp"

namespace kpm_core::accelerator::editor_settings {

inline constexpr std::string_view relative_path = "ProjectSettings/EditorSettings.asset";

inline constexpr std::string_view mode_key = "m_CacheServerMode";
inline constexpr std::string_view endpoint_key = "m_CacheServerEndpoint";
inline constexpr std::string_view namespace_prefix_key = "m_CacheServerNamespacePrefix";
inline constexpr std::string_view enable_download_key = "m_CacheServerEnableDownload";
inline constexpr std::string_view enable_upload_key = "m_CacheServerEnableUpload";
inline constexpr std::string_view enable_tls_key = "m_CacheServerEnableTls";
inline constexpr std::string_view import_result_caching_key = "m_CacheServerImportResultCachingEnabled";

// The project's cache-server settings as the file states them.
struct CacheServerSettings {
  std::uint32_t mode = 0;  // 0 when missing or not a number
  std::string endpoint;
  std::string namespace_prefix;
  std::optional<bool> import_result_caching;  // absent without its line
  friend bool operator==(const CacheServerSettings&, const CacheServerSettings&) = default;
};

struct EditorSettingsText {
  enum class Kind { Text, Missing, NoCacheServerKeys };
  Kind kind = Kind::Text;
  std::string text;  // without a byte-order mark; empty unless Kind::Text
};

// The file read as UTF-8. Missing without the file; NoCacheServerKeys when
// no line holds m_CacheServerMode (older editors); Error::Io with the path
// when it cannot be read or is not UTF-8.
std::expected<EditorSettingsText, errors::Error> load(const std::filesystem::path& project);

// The value of the first line holding the key: indentation, the key, ":"
// and then the end of the line or a space. Trimmed, and without one pair of
// surrounding quotes (' or ").
std::optional<std::string> parse_line(std::string_view text, std::string_view key);

// Decimal digits after at most one "+", up to 4294967295.
std::optional<std::uint32_t> parse_number(std::string_view value);

CacheServerSettings read(std::string_view text);

// Rewrites the first line holding the key with its indentation, the key,
// ": " and the value; false (and the text untouched) when there is none.
bool write_lines(std::string& text, std::string_view key, std::string_view value);

// The values a link writes; true when the text changed.
bool apply(std::string& text, std::string_view endpoint, std::string_view namespace_prefix, bool import_result_caching);
// The values an unlink writes; the import-result caching line only when a
// value is given. True when the text changed.
bool restore(std::string& text, std::uint32_t mode, std::string_view endpoint, std::string_view namespace_prefix,
             std::optional<bool> import_result_caching);

// Replaces the project's file, which must still be there, atomically; no
// byte-order mark is written.
std::expected<void, errors::Error> write(const std::filesystem::path& project, std::string_view text);

}  // namespace kpm_core::accelerator::editor_settings

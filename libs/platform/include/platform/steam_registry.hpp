#pragma once
// Steam's per-user values, which Steam for Linux keeps in its text key-value
// file ~/.steam/registry.vdf under Registry > HKCU > Software > Valve > Steam.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// One key of a text key-value file: a text or a nested block of keys.
struct TextKeyValue {
  std::string key;
  std::variant<std::string, std::vector<TextKeyValue>> value;
  friend bool operator==(const TextKeyValue&, const TextKeyValue&) = default;
};
using TextKeyValues = std::vector<TextKeyValue>;

// Blocks nested deeper than this make the text unreadable.
inline constexpr std::size_t max_text_vdf_depth = 32;

// Quoted ("..." with backslash escapes) and bare tokens, braces and "//"
// comments; none when the text does not close every block or a key lacks
// its value.
std::optional<TextKeyValues> parse_text_vdf(std::string_view text);

// The text form Steam writes: every token quoted, blocks on their own lines
// indented by tabs, and the escapes \n, \t, \r, \" and \\ that the reader
// decodes (any other backslash is read as it stands).
std::string write_text_vdf(const TextKeyValues& root);

// The first key along the path (names compared ignoring ASCII case) holding
// a text; none when a step is missing or not of the expected kind.
std::optional<std::string> find_text(const TextKeyValues& root, const std::vector<std::string_view>& path);

class SteamRegistry {
 public:
  // ~/.steam/registry.vdf
  static std::optional<std::filesystem::path> file();
  // A value of the Steam key; none when the file or the value is missing or unreadable.
  static std::optional<std::string> value(std::string_view name);
  // SteamPath, else the folder the ~/.steam/steam link resolves to.
  static std::optional<std::filesystem::path> steam_path();
  // RunningAppID as a decimal number; none when absent or not a number.
  static std::optional<std::uint32_t> running_app_id();
};

}  // namespace platform

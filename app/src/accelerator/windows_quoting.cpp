/*
 * Builds the text handed to Windows programs. A clear script is assembled from single-quoted
 * PowerShell literals, then encoded as Base64 so that the command line carries no quotes or line
 * breaks from it. quote_arg stands apart and handles ordinary command-line arguments.
 */
#include "accelerator/windows_quoting.hpp"

#include <cstdint>

#include <unicode/unistr.h>

#include <base/base64.hpp>

namespace orvane::accelerator {

std::string quote_arg(std::string_view text) {
  if (!text.empty() && text.find_first_of(" \t\"") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  // Backslashes are held back until the next character shows whether they need doubling. Before a
  // quote, n of them become 2n+1, the extra one escaping the quote; before anything else they stay
  // n.
  std::size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  out += '"';
  return out;
}

std::string ps_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string powershell_clear_script(std::string_view service, const std::vector<std::filesystem::path>& folders) {
  const std::string name = ps_quote(service);
  std::string paths;
  for (const auto& folder : folders) {
    if (!paths.empty()) paths += ',';
    paths += ps_quote(folder.string());
  }
  return "$ErrorActionPreference='Stop'\n"
         "Stop-Service -Name " +
         name +
         " -Force\n"
         "Remove-Item -LiteralPath " +
         paths +
         " -Recurse -Force -ErrorAction SilentlyContinue\n"
         "Start-Service -Name " +
         name + "\n";
}

std::string encoded_command(std::string_view script) {
  const icu::UnicodeString wide =
      icu::UnicodeString::fromUTF8(icu::StringPiece(script.data(), static_cast<std::int32_t>(script.size())));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(wide.length()) * 2);
  for (std::int32_t i = 0; i < wide.length(); ++i) {
    const char16_t unit = wide.charAt(i);
    // Low byte first: A becomes 41 00 in hex. Characters beyond 16 bits arrive as two units.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return base::encode_base64(bytes, base::base64_standard);
}

std::string powershell_parameters(std::string_view script) {
  return "-NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand " + encoded_command(script);
}

}  // namespace orvane::accelerator

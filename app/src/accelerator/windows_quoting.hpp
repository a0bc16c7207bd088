#pragma once
// The quoting rules of the Windows programs the Accelerator's service and
// cache are driven by there: one command-line argument, a PowerShell
// literal, and the encoded PowerShell clear of the whole cache. Pure text
// work; here the same actions run as argv vectors.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::accelerator {

// One argument in Windows command-line quoting: a non-empty word without
// space, tab or double quote stays as it is; anything else is quoted, with
// backslashes doubled where a quote follows them.
std::string quote_arg(std::string_view text);

// A PowerShell single-quoted literal: apostrophes doubled, inside apostrophes.
std::string ps_quote(std::string_view text);

// Stop the service, remove the folders (errors ignored), start it again.
std::string powershell_clear_script(std::string_view service, const std::vector<std::filesystem::path>& folders);

// The script as UTF-16LE bytes in standard Base64, as -EncodedCommand takes it.
std::string encoded_command(std::string_view script);

// "-NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand <base64>"
std::string powershell_parameters(std::string_view script);

}  // namespace orvane::accelerator

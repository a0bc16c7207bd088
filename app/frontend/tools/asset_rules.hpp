#pragma once
// How a file of the page's build becomes an asset: its content type and the
// security policy's source expression of a script. Shared by the build step
// that embeds the page and by the test harness that serves fixture pages.

#include <filesystem>
#include <string>

namespace frontend_assets {

// What the web view is told a file is, by its extension.
std::string content_type(const std::filesystem::path& file);

// Stored compressed as text (brotli's text mode).
bool is_text_type(const std::string& type);

// "'sha256-<base64>'" of the bytes.
std::string sha256_source(const std::string& bytes);

}  // namespace frontend_assets

/*
 * Derives a page file's content type from its extension alone, sorts types into text and binary,
 * and formats script hashes for the security policy. File contents matter only to the hash.
 */
#include "asset_rules.hpp"

#include <algorithm>
#include <cctype>

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace frontend_assets {

std::string content_type(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  // Taking unsigned char keeps bytes above 127 from reaching tolower as negative values, which is
  // undefined. "LOGO.PNG" thus matches ".png".
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".html") return "text/html";
  if (ext == ".js" || ext == ".mjs") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".json" || ext == ".map") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".webp") return "image/webp";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".woff") return "font/woff";
  if (ext == ".ttf") return "font/ttf";
  if (ext == ".txt") return "text/plain";
  return "application/octet-stream";
}

bool is_text_type(const std::string& type) {
  return type.starts_with("text/") || type == "image/svg+xml" || type == "application/json";
}

std::string sha256_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // The 32-byte digest becomes 44 base64 characters plus a terminating NUL, 45 bytes in all, so 64
  // is enough.
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  // The single quotes belong to the policy's source syntax.
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

}  // namespace frontend_assets

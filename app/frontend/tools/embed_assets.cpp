// Build step: turns the front end's output folder into a C++ source with the
// brotli-compressed files, their content types and the script hashes the
// content security policy needs.
//   orvane-embed-assets <dist folder> <output .cpp>
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string content_type(const fs::path& p) {
  std::string ext = p.extension().string();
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

std::string sha256_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

std::string compress(const std::string& plain, bool text) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
                             plain.size(), reinterpret_cast<const uint8_t*>(plain.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    std::cerr << "embed-assets: brotli compression failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

// The bodies of the document's inline scripts (those without a src).
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while ((pos = html.find("<script", pos)) != std::string::npos) {
    auto tag_end = html.find('>', pos);
    if (tag_end == std::string::npos) break;
    std::string tag = html.substr(pos, tag_end - pos);
    auto close = html.find("</script>", tag_end);
    if (close == std::string::npos) break;
    if (tag.find("src=") == std::string::npos) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close;
  }
  return out;
}

std::string quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: orvane-embed-assets <dist folder> <output .cpp>\n";
    return 2;
  }
  fs::path dist = argv[1];
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dist))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::cerr << "embed-assets: " << dist << " holds no files\n";
    return 1;
  }

  std::string index_html;
  if (fs::exists(dist / "index.html")) index_html = read_all(dist / "index.html");

  struct Entry {
    std::string key, type, compressed;
    std::size_t plain;
  };
  std::vector<Entry> entries;
  std::vector<std::pair<bool, std::string>> scripts;  // (entry of the document, hash)
  std::vector<std::pair<std::string, std::vector<std::string>>> inline_hashes;
  for (const auto& f : files) {
    std::string key = "/" + fs::relative(f, dist).generic_string();
    std::string plain = read_all(f);
    std::string type = content_type(f);
    bool text = type.starts_with("text/") || type == "image/svg+xml" || type == "application/json";
    entries.push_back({key, type, compress(plain, text), plain.size()});
    if (type == "text/javascript")
      scripts.emplace_back(index_html.find("\"" + key + "\"") != std::string::npos, sha256_source(plain));
    if (type == "text/html") {
      std::vector<std::string> hashes;
      for (const auto& s : inline_scripts(plain)) hashes.push_back(sha256_source(s));
      inline_hashes.emplace_back(key, hashes);
    }
  }
  // Chunks loaded on demand first, then the document's own script.
  std::stable_sort(scripts.begin(), scripts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::ostringstream out;
  out << "// Generated by orvane-embed-assets from the front end's build. Do not edit.\n"
      << "#include <array>\n#include <cstdint>\n#include <string_view>\n\n"
      << "#include \"frontend/assets.hpp\"\n\nnamespace frontend {\nnamespace {\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& c = entries[i].compressed;
    out << "constexpr std::array<std::uint8_t, " << c.size() << "> kFile" << i << " = {";
    for (std::size_t j = 0; j < c.size(); ++j) {
      if (j % 24 == 0) out << "\n   ";
      out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(c[j])) << ',';
    }
    out << "\n};\n";
  }
  out << "\nconst shell::EmbeddedAsset kAssets[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i)
    out << "    {" << quote(entries[i].key) << ", " << quote(entries[i].type) << ", kFile" << i << ", "
        << entries[i].plain << "},\n";
  out << "};\n\nconstexpr std::array<std::string_view, " << scripts.size() << "> kScriptHashes = {";
  for (const auto& s : scripts) out << quote(s.second) << ", ";
  out << "};\n\n";
  for (std::size_t i = 0; i < inline_hashes.size(); ++i) {
    out << "constexpr std::array<std::string_view, " << inline_hashes[i].second.size() << "> kInline" << i << " = {";
    for (const auto& h : inline_hashes[i].second) out << quote(h) << ", ";
    out << "};\n";
  }
  out << "\nconst shell::InlineScriptHashes kInlineHashes[] = {\n";
  for (std::size_t i = 0; i < inline_hashes.size(); ++i)
    out << "    {" << quote(inline_hashes[i].first) << ", kInline" << i << "},\n";
  if (inline_hashes.empty()) out << "    {\"\", {}},\n";
  out << "};\n\n}  // namespace\n\n"
      << "const shell::AssetTable& embedded_assets() {\n"
      << "  static const shell::AssetTable table{kAssets, kScriptHashes, std::span(kInlineHashes, "
      << inline_hashes.size() << ")};\n"
      << "  return table;\n}\n\n}  // namespace frontend\n";

  // Written whole and renamed, so an interrupted build leaves no half file.
  fs::path target = argv[2];
  fs::path tmp = target;
  tmp += ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << out.str();
    if (!f) {
      std::cerr << "embed-assets: cannot write " << tmp << "\n";
      return 1;
    }
  }
  fs::rename(tmp, target);
  return 0;
}

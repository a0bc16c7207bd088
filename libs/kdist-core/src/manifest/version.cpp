/*
 * Reads version manifests from JSON, locates bracket nesting that goes too deep, and scales a
 * chunk byte count by the depots' download-to-install ratio.
 */
#include "kdist-core/manifest/version.hpp"

#include <limits>

#include "kdist-core/manifest/json.hpp"

namespace kdist_core::manifest {

namespace {
constexpr std::size_t kMaxDepth = 127;
}  // namespace

std::optional<records::Position> nesting_overflow(std::string_view text) {
  // One pass over the bytes; only brackets outside strings count.
  std::size_t depth = 0;
  std::size_t line = 1;
  std::size_t line_start = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '\n') {
      ++line;
      line_start = k + 1;
    }
    if (in_string) {
      // The byte after a backslash is passed over, so `\"` does not end the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        // Depth 127 passes and the 128th open bracket is reported. Line and column count from 1,
        // the column in bytes.
        if (++depth > kMaxDepth) return records::Position{line, k + 1 - line_start};
        break;
      case ']':
      case '}':
        // A stray closer is ignored, which keeps the unsigned depth from wrapping; balance is not
        // checked here.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return std::nullopt;
}

std::expected<VersionManifest, records::Error> read_version_manifest(std::string_view body) {
  return read_json_document<VersionManifest>(body);
}

std::uint64_t expected_download_bytes(const std::vector<DepotEntry>& depots, Platform platform,
                                      std::uint64_t chunk_bytes) {
  unsigned __int128 install = 0;
  unsigned __int128 download = 0;
  for (const auto& d : depots) {
    if (!d.applies_to(platform)) continue;
    install += d.install_size_bytes;
    download += d.download_size_bytes;
  }
  // Avoids dividing by zero when no depot applies or all sizes are zero. Otherwise 1000 chunk
  // bytes with 400 download and 800 install bytes give 500.
  if (install == 0) return chunk_bytes;
  const unsigned __int128 scaled = static_cast<unsigned __int128>(chunk_bytes) * download / install;
  // The ratio can exceed 1; a result past 64 bits saturates.
  if (scaled > std::numeric_limits<std::uint64_t>::max()) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(scaled);
}

std::string DownloadEstimate::debug() const { return records::debug(*this); }

}  // namespace kdist_core::manifest

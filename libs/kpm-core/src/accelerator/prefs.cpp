/*
 * Normalizes endpoint text to host:port, builds the record of accepted terms, and finds linked
 * projects by path. Project lookups compare path keys on both sides instead of the stored
 * spelling, and removal is built on the lookup.
 */
#include "kpm-core/accelerator/prefs.hpp"

#include "support/text.hpp"
#include <base/number.hpp>
#include <platform/path_key.hpp>
#include <records/instant.hpp>

namespace kpm_core::accelerator {

namespace {

// Decimal digits after at most one "+", from 1 to 65535; leading zeros are fine.
std::optional<std::uint16_t> port_number(std::string_view text) {
  const auto port = base::parse_unsigned<std::uint16_t>(text, base::Plus::allowed);
  // A failed parse is an empty optional, which doesn't equal 0, so it passes through to the return
  // below.
  if (port == 0) return std::nullopt;
  return port;
}

bool usable_host(std::string_view host) {
  if (host.empty()) return false;
  for (std::size_t i = 0; i < host.size();) {
    std::size_t len = 0;
    // Tests whole code points, not bytes, so that white space outside ASCII can be recognized.
    const char32_t c = text::decode_at(host, i, len);
    if (c == U'/' || text::is_white_space(c)) return false;
    i += len;
  }
  return true;
}

}  // namespace

std::optional<std::string> endpoint_of(std::string_view input) {
  const std::string_view text = text::trim(input);
  // Splits at the last colon, so an IPv6 host stays in one piece: " [::1]:080 " gives host
  // "[::1]", loses its brackets and returns "::1:80".
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  const auto port = port_number(text.substr(colon + 1));
  if (!port || !usable_host(host)) return std::nullopt;
  return std::string(host) + ":" + std::to_string(*port);
}

TermsAcceptance terms_record(std::string_view version, std::chrono::system_clock::time_point now) {
  // Drops the fraction of a second before formatting; floor rounds down for times before the epoch
  // as well.
  const auto whole = std::chrono::floor<std::chrono::seconds>(now);
  return TermsAcceptance{records::format_rfc3339(std::chrono::time_point_cast<records::Instant::duration>(whole)),
                         std::string(version),
                         {std::string(terms_url), std::string(teams_terms_url)}};
}

TermsAcceptance terms_record(std::string_view version) {
  return terms_record(version, std::chrono::system_clock::now());
}

std::string path_key(const std::filesystem::path& path) { return platform::path_key(path); }

bool same_project(const std::filesystem::path& a, const std::filesystem::path& b) { return path_key(a) == path_key(b); }

const LinkedEntry* find_linked(const records::OrderedMap<LinkedProject>& linked, const std::filesystem::path& path) {
  const std::string key = path_key(path);
  for (const auto& entry : linked) {
    // The first entry with an equal key wins. The pointer refers into the map, so it must not be
    // used after the map changes.
    if (path_key(entry.first) == key) return &entry;
  }
  return nullptr;
}

std::optional<LinkedEntry> remove_linked(records::OrderedMap<LinkedProject>& linked,
                                         const std::filesystem::path& path) {
  const LinkedEntry* found = find_linked(linked, path);
  if (!found) return std::nullopt;
  // Copied before the erase, which destroys the entry that found points to. The erase uses the
  // stored key, as the caller's path may be spelled differently.
  LinkedEntry taken = *found;
  linked.erase(taken.first);
  return taken;
}

}  // namespace kpm_core::accelerator

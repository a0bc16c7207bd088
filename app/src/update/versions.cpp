/*
 * Ranks two version strings in stages: SemVer precedence decides first, and build identifiers are
 * compared only when precedence ties, so 1.0.0+2 comes before 1.0.0+10. Input is cleaned before
 * parsing, and text that does not parse yields false, not an error. Separately, a mutex-guarded
 * map keeps one download size per game.
 */
#include "update/versions.hpp"

#include <algorithm>
#include <compare>
#include <vector>

#include "formats/semver.hpp"
#include <base/ascii.hpp>

namespace orvane::update {

namespace {

std::string_view cleaned(std::string_view s) {
  s = base::trim(s);
  while (!s.empty() && s.front() == 'v') s.remove_prefix(1);
  return s;
}

bool numeric(std::string_view id) {
  // all_of is true for an empty range, so the empty check keeps an empty identifier from counting
  // as a number.
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Numeric identifiers by value (of any length), numeric before alphanumeric,
// alphanumeric byte-wise.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool na = numeric(a), nb = numeric(b);
  if (na && nb) {
    auto strip = [](std::string_view s) {
      const auto nz = s.find_first_not_of('0');
      return nz == std::string_view::npos ? std::string_view{} : s.substr(nz);
    };
    a = strip(a);
    b = strip(b);
    // Without leading zeros a longer number is larger, and equal lengths order by bytes, so
    // nothing can overflow: 007 against 10 becomes 7 against 10, and the shorter is less.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_build(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // After an equal shared prefix the longer list is greater, so a version without build metadata
  // sorts before the same one with it.
  return a.size() <=> b.size();
}

}  // namespace

bool compare_versions(std::string_view a, std::string_view b) {
  namespace semver = formats::semver;
  const auto va = semver::parse_version(cleaned(a));
  const auto vb = semver::parse_version(cleaned(b));
  if (!va || !vb) return false;
  auto order = semver::Version::compare_precedence(*va, *vb);
  if (order == 0) order = compare_build(va->build(), vb->build());
  return order < 0;
}

std::optional<std::uint64_t> EstimateCache::lookup(const std::string& game_id,
                                                   const std::optional<std::string>& installed,
                                                   const std::string& available) const {
  std::lock_guard lock(m_);
  const auto it = entries_.find(game_id);
  if (it == entries_.end()) return std::nullopt;
  // An absent installed version matches only an absent one.
  if (it->second.installed_version != installed || it->second.available_version != available) return std::nullopt;
  return it->second.download_bytes;
}

void EstimateCache::insert(const std::string& game_id, std::optional<std::string> installed, std::string available,
                           std::uint64_t download_bytes) {
  std::lock_guard lock(m_);
  entries_.insert_or_assign(game_id, Entry{std::move(installed), std::move(available), download_bytes});
}

}  // namespace orvane::update

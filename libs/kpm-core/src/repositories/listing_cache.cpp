/*
 * Maps a repository URL to its cache file, writes and reads the entry's text, and rebuilds a
 * listing from a stored entry. Whatever keeps an entry from being read counts as no entry, while a
 * stored body that does not parse is an error.
 */
#include <utility>

#include "kpm-core/fs.hpp"
#include "kpm-core/registry.hpp"
#include "kpm-core/repo.hpp"

namespace kpm_core::repo {

// Trailing slashes are dropped before hashing, so "host/a" and "host/a//" share one file.
std::filesystem::path cache_path(const std::filesystem::path& cache_dir, std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  std::string file = registry::sha256_hex(url).substr(0, 32);
  file += ".json";
  return cache_dir / file;
}

std::string cache_text(const CacheEntry& entry) {
  auto text = records::to_text(entry);
  return text ? std::move(*text) : std::string();
}

std::expected<std::pair<Listing, std::vector<std::string>>, errors::Error> Listing::from_raw(
    const RepoEntry& repository, const CacheEntry& cache_entry, std::string warning) {
  auto parsed = parse_listing(cache_entry.body);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  std::vector<std::string> warnings;
  warnings.reserve(parsed->warnings.size() + 1);
  warnings.push_back(std::move(warning));
  // Copied, not moved, because `parsed` goes whole into the shared listing below; the caller's
  // warning stays first.
  for (const auto& w : parsed->warnings) warnings.push_back(w);
  Listing listing{repository.url,
                  repository.headers,
                  repository.missing,
                  repository.official,
                  cache_entry.etag,
                  std::make_shared<const ParsedListing>(std::move(*parsed)),
                  true};
  return std::pair{std::move(listing), std::move(warnings)};
}

std::optional<CacheEntry> read_cache_entry(const std::filesystem::path& cache_dir, std::string_view url) {
  return read_cache_file(cache_path(cache_dir, url));
}

std::optional<CacheEntry> read_cache_file(const std::filesystem::path& file) {
  auto text = fs::read_text_if_exists(file);
  // The outer check is a failed read, the inner one an absent file.
  if (!text || !*text) return std::nullopt;
  auto entry = CacheEntry::parse(**text);
  if (!entry) return std::nullopt;
  return std::move(*entry);
}

}  // namespace kpm_core::repo

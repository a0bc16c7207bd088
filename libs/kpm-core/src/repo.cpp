/*
 * Reads listing and cache text, and an already parsed publisher value, into typed records, handing
 * back the records error when one does not fit.
 */
#include "kpm-core/repo.hpp"

namespace kpm_core::repo {

std::expected<RawListing, records::Error> RawListing::parse(std::string_view text) {
  return records::from_text<RawListing>(text);
}

std::expected<CacheEntry, records::Error> CacheEntry::parse(std::string_view text) {
  return records::from_text<CacheEntry>(text);
}

std::expected<Publisher, records::Error> Publisher::from_value(records::Value value) {
  return records::from_value<Publisher>(value);
}

}  // namespace kpm_core::repo

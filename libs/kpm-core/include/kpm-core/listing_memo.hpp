#pragma once

// Parsed listing cache files kept in memory between loads. A file is read and
// parsed again only when it changed on disk (another inode, size or time
// stamp); loads of one file at the same moment share one read. Bounded by a
// number of listings and by the size of their source text, the least recently
// used dropped first.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kpm-core/errors.hpp"
#include "kpm-core/repo.hpp"

namespace kpm_core::repo {

class ListingMemo {
 public:
  struct Limits {
    std::size_t listings = 16;
    // The parsed form takes about four and a half times its source text
    // (bench-listing): at most some 300 MB for 64 MB of listings.
    std::uint64_t source_bytes = std::uint64_t{64} << 20;
  };

  // A cache entry without its body: the body lives on in `data`, parsed.
  struct Entry {
    std::optional<std::string> etag;
    std::string fetched_at;
    std::shared_ptr<const ParsedListing> data;
  };
  // None: no usable cache entry (missing, unreadable, malformed); an error:
  // the cached body is not a valid listing.
  using Read = std::optional<std::expected<Entry, errors::Error>>;

  ListingMemo();
  explicit ListingMemo(Limits limits);

  // The cache file's entry as read_cache_entry and parse_listing give it.
  // Blocks while reading: call it from the blocking pool.
  Read read(const std::filesystem::path& file);

  // What is held now, for the bench and tests.
  std::size_t listings() const;
  std::uint64_t source_bytes() const;
  // Reads that parsed a file (not answered from memory).
  std::uint64_t parses() const;

 private:
  struct Stamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0, changed_ns = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  struct Slot {
    std::mutex reading;  // one read of the file at a time; the others wait for it
    std::optional<Stamp> stamp;
    std::shared_ptr<const std::expected<Entry, errors::Error>> held;
    std::uint64_t bytes = 0;
    std::uint64_t used = 0;
  };

  static std::optional<Stamp> stamp_of(const std::filesystem::path& file);
  std::shared_ptr<Slot> slot_of(const std::string& key);
  void keep_within_limits(const std::shared_ptr<Slot>& kept);
  void forget(Slot& slot);

  Limits limits_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Slot>> slots_;
  std::uint64_t clock_ = 0;
  std::uint64_t parses_ = 0;
};

}  // namespace kpm_core::repo

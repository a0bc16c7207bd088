#include "kpm-core/listing_memo.hpp"

#include <sys/stat.h>

#include <utility>

namespace kpm_core::repo {

ListingMemo::ListingMemo() : ListingMemo(Limits{}) {}
ListingMemo::ListingMemo(Limits limits) : limits_(limits) {}

std::optional<ListingMemo::Stamp> ListingMemo::stamp_of(const std::filesystem::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
  return Stamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
               static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

std::shared_ptr<ListingMemo::Slot> ListingMemo::slot_of(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto& slot = slots_[key];
  if (!slot) slot = std::make_shared<Slot>();
  slot->used = ++clock_;
  return slot;
}

ListingMemo::Read ListingMemo::read(const std::filesystem::path& file) {
  const std::string key = file.string();
  std::shared_ptr<Slot> slot = slot_of(key);
  std::lock_guard reading(slot->reading);

  const std::optional<Stamp> before = stamp_of(file);
  if (before && slot->stamp == before && slot->held) return *slot->held;

  std::optional<CacheEntry> cached = read_cache_file(file);
  if (!cached) {
    forget(*slot);
    return std::nullopt;
  }
  auto parsed = parse_listing(cached->body);
  auto held = std::make_shared<const std::expected<Entry, errors::Error>>(
      parsed ? std::expected<Entry, errors::Error>(Entry{std::move(cached->etag), std::move(cached->fetched_at),
                                                         std::make_shared<const ParsedListing>(std::move(*parsed))})
             : std::unexpected(std::move(parsed.error())));
  {
    std::lock_guard lock(mutex_);
    ++parses_;
  }
  // Kept only when the file stood still while it was read; a file replaced
  // meanwhile is read again next time.
  const std::optional<Stamp> after = stamp_of(file);
  if (before && after == before) {
    {
      std::lock_guard lock(mutex_);
      slot->stamp = before;
      slot->held = held;
      slot->bytes = before->size;
    }
    keep_within_limits(slot);
  } else {
    forget(*slot);
  }
  return *held;
}

// A slot's holdings change under its reading lock and the memo's lock both:
// its own reader sees them under the first, the limits and counts under the
// second.
void ListingMemo::forget(Slot& slot) {
  std::lock_guard lock(mutex_);
  slot.stamp.reset();
  slot.held.reset();
  slot.bytes = 0;
}

void ListingMemo::keep_within_limits(const std::shared_ptr<Slot>& kept) {
  std::lock_guard lock(mutex_);
  for (;;) {
    std::size_t count = 0;
    std::uint64_t bytes = 0;
    std::map<std::string, std::shared_ptr<Slot>>::iterator oldest = slots_.end();
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
      if (!it->second->held) continue;
      ++count;
      bytes += it->second->bytes;
      if (it->second != kept && (oldest == slots_.end() || it->second->used < oldest->second->used)) oldest = it;
    }
    if ((count <= limits_.listings && bytes <= limits_.source_bytes) || oldest == slots_.end()) break;
    // A reader holding the slot keeps its copy; the memo forgets it.
    slots_.erase(oldest);
  }
  // Slots of files that are gone or never held anything are dropped too.
  std::erase_if(slots_, [&](const auto& item) { return !item.second->held && item.second.use_count() == 1; });
}

std::size_t ListingMemo::listings() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [key, slot] : slots_)
    if (slot->held) ++n;
  return n;
}

std::uint64_t ListingMemo::source_bytes() const {
  std::lock_guard lock(mutex_);
  std::uint64_t n = 0;
  for (const auto& [key, slot] : slots_) n += slot->bytes;
  return n;
}

std::uint64_t ListingMemo::parses() const {
  std::lock_guard lock(mutex_);
  return parses_;
}

}  // namespace kpm_core::repo

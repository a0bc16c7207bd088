#pragma once
// How offered and installed versions relate: their order, and the download
// estimates already made for a pair of them.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::update {

// True when `a` sorts strictly before `b` as SemVer 2.0.0 versions (blanks
// and leading lower-case "v"s dropped), build metadata breaking ties
// identifier by identifier; false when either does not parse.
bool compare_versions(std::string_view a, std::string_view b);

// Download estimates by game id. An entry answers
// only for exactly the versions it was made for. The lock is held for one
// lookup or one insert; the later insert of a game wins.
class EstimateCache {
 public:
  std::optional<std::uint64_t> lookup(const std::string& game_id, const std::optional<std::string>& installed,
                                      const std::string& available) const;
  void insert(const std::string& game_id, std::optional<std::string> installed, std::string available,
              std::uint64_t download_bytes);

 private:
  struct Entry {
    std::optional<std::string> installed_version;
    std::string available_version;
    std::uint64_t download_bytes = 0;
  };
  mutable std::mutex m_;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace orvane::update

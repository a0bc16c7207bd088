#pragma once

// The fetch stage of an install: each changed package's archive downloaded,
// its signature and content checked, at most three at a time.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "kpm-core/config.hpp"
#include "kpm-core/errors.hpp"
#include "kpm-core/repo.hpp"
#include "kpm-core/resolver.hpp"

namespace kpm_core {
class Context;
}

namespace kpm_core::install {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t fetches_in_flight = 3;

// A downloaded archive that passed its checks.
struct FetchedArchive {
  std::string name;
  std::string version;
  std::filesystem::path archive;
};

struct Fetched {
  std::vector<FetchedArchive> archives;  // in the order the packages were given
  std::vector<std::string> warnings;     // each package's, in the order the fetches finished
};

// The repository's headers, then those the version's download needs: a
// value the listing gives, else the stored one; a header already present
// (ASCII case ignored) is skipped, and one without a value is left out with
// a warning.
HeaderList request_headers(const resolver::ResolvedPackage& package, const HeaderList& repository_headers,
                           const config::HeaderLookup* lookup, std::vector<std::string>& warnings);

// Downloads every package into `folder` and checks it. Every fetch runs to
// its end; the first to fail (in finishing order) is the error.
boost::asio::awaitable<std::expected<Fetched, errors::Error>> fetch_archives(
    Context context, std::vector<repo::Listing> listings, std::vector<const resolver::ResolvedPackage*> packages,
    std::filesystem::path folder);

}  // namespace kpm_core::install

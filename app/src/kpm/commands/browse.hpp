#pragma once
// The package browser: one entry per offered package name, with the version a
// user would get (the newest stable one, else the newest), every version on
// offer, where it comes from and how far it is trusted; searched and sorted
// by display name.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "boundary/kpm_listing_records.hpp"
#include "core/command.hpp"
#include "kpm-core/config.hpp"
#include "kpm-core/errors.hpp"
#include "kpm-core/repo.hpp"
#include "kpm/launcher_parts.hpp"

namespace orvane::kpm {

boundary::kpm::Origin origin_of(kpm_core::errors::TrustLevel level);

// What the entries of one load are built from.
struct BrowseSource {
  const kpm_core::repo::ListingSet::Index& index;
  std::span<const kpm_core::repo::Listing> listings;
  const kpm_core::config::Approvals& approvals;
  std::span<const std::string> trusted_keys;  // the context's package-signing keys
};

// The entry of one package name from every offer that is not withdrawn (only
// those of `repository` when given); none when no offer is left.
std::optional<boundary::kpm::PackageListing> browse_views(std::string_view name, const BrowseSource& source,
                                                          std::optional<std::string_view> repository = std::nullopt);

// Each offered name once, in listing order, through browse_views.
std::vector<boundary::kpm::PackageListing> browse_all(const BrowseSource& source,
                                                      std::optional<std::string_view> repository = std::nullopt);

// Stable, by the display name in lower case (bytes); "official" entries
// first when asked.
void sort_by_display_name(std::vector<boundary::kpm::PackageListing>& views, bool official_first);

boost::asio::awaitable<std::expected<boundary::kpm::BrowseResult, std::string>> browse(
    LauncherParts launcher, std::optional<std::string> repository, std::optional<std::string> search, bool refresh);

boost::asio::awaitable<Reply> kpm_browse(Call& call, std::optional<std::string> repository,
                                         std::optional<std::string> search, bool refresh);

}  // namespace orvane::kpm

#pragma once

// Which package versions a project gets, before anything is written: the
// chosen packages, the lines to show, what the user must approve first, and
// the listings they came from (the install step reads their headers).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "kpm-core/errors.hpp"
#include "kpm-core/project.hpp"
#include "kpm-core/repo.hpp"
#include "kpm-core/resolver.hpp"

namespace kpm_core {
class Context;
}

namespace kpm_core::install {

struct Resolution {
  resolver::ResolvedPackages packages;
  std::vector<std::string> warnings;                // the listings', the resolver's, then "is offered by"
  std::vector<errors::NotApproved> needs_approval;  // in package order; not errors
  // Listing URL to its ETag (none: null), for each listing something was chosen from.
  records::OrderedMap<std::optional<std::string>> resolved_against;
  std::vector<repo::Listing> listings;
};

// Loads the listings (the manifest's repositories after the registry), reads
// the editor version unless the options give one, resolves the manifest's
// requests against its lock, and gathers what needs approval.
boost::asio::awaitable<std::expected<Resolution, errors::Error>> resolve_project(Context context,
                                                                                 std::filesystem::path project,
                                                                                 project::ProjectManifest manifest,
                                                                                 resolver::ResolveOptions options);

}  // namespace kpm_core::install

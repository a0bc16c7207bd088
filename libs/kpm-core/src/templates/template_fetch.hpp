#pragma once

// Finding a template package in the repositories and fetching its archive:
// one request resolved against the loaded listings, the approval gate, the
// download with the offering repository's headers, and the signature check.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "kpm-core/archive.hpp"
#include "kpm-core/errors.hpp"
#include "kpm-core/template.hpp"

namespace kpm_core {
class Context;
}

namespace kpm_core::templates {

struct FetchedPackage {
  std::filesystem::path archive;      // "<folder>/<name>.zip"
  archive::Expected identity;         // the name asked for and the version chosen
  std::vector<std::string> warnings;  // the listings', then the approval warning
};

// With `approve` an unapproved package only gives the warning "laying down
// <level> template <name> from <source> without approval".
boost::asio::awaitable<std::expected<FetchedPackage, errors::Error>> fetch_package(Context context,
                                                                                   TemplateSource::Package package,
                                                                                   std::filesystem::path folder,
                                                                                   bool approve);

}  // namespace kpm_core::templates

#pragma once
// The package-manager questions a local program asks about its own Unity
// project: the project's status, and the updates the cached listings offer.
// Both read files and the listing cache only, never the network.

#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "kpm/launcher_parts.hpp"
#include "records/value.hpp"

namespace orvane::ipc {

enum class KpmQuery { Status, Updates };

// Why a query failed: the folder is no Unity project, or anything else.
struct KpmCallError {
  enum class Kind { NotAProject, Failed };
  Kind kind = Kind::Failed;
  std::string text;
};

// The answer of kpm/projectStatus or kpm/checkUpdates as a generic value.
boost::asio::awaitable<std::expected<records::Value, KpmCallError>> kpm_call(KpmQuery query,
                                                                             kpm::LauncherParts packages,
                                                                             std::string project_path);

}  // namespace orvane::ipc

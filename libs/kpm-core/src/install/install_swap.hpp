#pragma once

// The install's work in Packages: the working folder Packages/.kpm and its
// sweep, staging folders, the swap of staged packages into place, and the
// removal of packages no longer chosen.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "install/install_fetch.hpp"
#include "kpm-core/errors.hpp"
#include "kpm-core/install_apply.hpp"
#include "kpm-core/project.hpp"

namespace runtime {
class Clock;
}

namespace kpm_core::install {

// Packages/.kpm
std::filesystem::path work_dir(const std::filesystem::path& project);

// Creates Packages and Packages/.kpm, then removes what an install that
// stopped half-way left there ("stage-" and "old-" entries); other entries,
// "replaced-" folders among them, stay.
std::expected<void, errors::Error> prepare_work_dir(const std::filesystem::path& project);

struct Staged {
  std::string name;
  std::string version;
  std::filesystem::path folder;
};

// Unpacks each archive into a staging folder of its own. On a failure every
// staging folder made so far is removed.
std::expected<std::vector<Staged>, errors::Error> stage_archives(const std::filesystem::path& project,
                                                                 std::span<const FetchedArchive> archives);

struct SwapPlan {
  std::filesystem::path project;
  const records::OrderedMap<project::LockedPackage>& old_lock;
  const MoveFn& move;
  const runtime::Clock& clock;
};

// Moves each staged folder to Packages/<name>, in order, adding it to
// `installed`. A folder already there goes to Packages/.kpm first: a package
// of the old lock to "old-" and is deleted after the swap; anything else
// straight to "replaced-" where it is kept for the user (so neither a failed
// move back nor a stopped process can let a sweep delete it). Stops at the
// first failure with the earlier packages in place.
std::expected<void, errors::Error> swap_in(const SwapPlan& plan, std::span<const Staged> staged, InstallReport& report);

// Removes Packages/<name> for each name whose package.json names that very
// package; every name goes into `removed`.
std::expected<void, errors::Error> remove_unchosen(const std::filesystem::path& project,
                                                   std::span<const std::string> names, InstallReport& report);

}  // namespace kpm_core::install

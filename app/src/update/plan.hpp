#pragma once
// What an update is about to do, for the page's per-file view: the new
// build's files of the platform and which of them are expected to change,
// and the installed files that go. Pure: no I/O, no failure.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "boundary/install_events.hpp"
#include "kdist-core/crypto.hpp"
#include "kdist-core/manifest/records.hpp"
#include "kdist-core/update/state.hpp"
#include "update/manifests.hpp"

namespace orvane::update {

// Recorded path to root hash, ordered by path (byte order).
using InstalledFiles = std::map<std::string, kdist_core::Multihash, std::less<>>;

// One file's entry of the plan; nothing when the file is not for `platform`.
std::optional<boundary::FilePlan> plan_filter(const kdist_core::manifest::FileEntry& file, std::uint32_t chunk_size,
                                              const InstalledFiles& installed, kdist_core::Platform platform);

// Files in depot and manifest order (not deduplicated); removed paths once
// each in byte order. Paths compare byte for byte.
boundary::UpdatePlan plan_update(const std::vector<DecodedDepot>& depots,
                                 const std::optional<kdist_core::update::InstallState>& installed,
                                 kdist_core::Platform platform);

}  // namespace orvane::update

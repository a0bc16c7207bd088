#pragma once

// Package archives: zips with their package.json at the root. `inspect`
// reads the central directory and the root manifest without writing
// anything; `extract` applies the same path rules and enforces the size
// limits while it writes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kpm-core/errors.hpp"
#include "kpm-core/manifest.hpp"

namespace kpm_core::archive {

// Declared uncompressed size of one entry.
inline constexpr std::uint64_t max_entry_size = 2ULL << 30;
// Uncompressed size of the whole archive.
inline constexpr std::uint64_t max_total_size = 20ULL << 30;

// Whether "<path>.meta" is among the archive's entry names.
bool has_meta(const std::set<std::string>& names, std::string_view path);

struct Inspection {
  errors::Issues issues;                              // findings that make the archive unacceptable
  errors::Issues warnings;                            // findings that do not (missing .meta files when lenient)
  std::optional<manifest::PackageManifest> manifest;  // the parsed root package.json

  // The inspection itself when it holds no issue; otherwise `Error::Invalid`
  // about `what` with the issues (warnings and manifest dropped).
  std::expected<Inspection, errors::Error> into_result(std::string_view what) &&;
  std::expected<Inspection, errors::Error> into_result(std::string_view what) const&;
};

// Name and version a listing promised for the archive.
struct Expected {
  std::string name;
  std::string version;
};

// Checks the archive against every path, size, layout, collision and .meta
// rule. Only a file that cannot be opened is an error (`Error::Io`); a file
// that is no zip gives one issue.
std::expected<Inspection, errors::Error> inspect(const std::filesystem::path& archive,
                                                 const std::optional<Expected>& expected, bool strict);

// Writes the archive's entries under `destination`, never outside it and
// never through or as a link. Stops at the first problem; a refused entry's
// partly written file is removed, earlier entries stay.
std::expected<void, errors::Error> extract(const std::filesystem::path& archive,
                                           const std::filesystem::path& destination);

// The content of the entry named exactly `name`; nothing when there is none.
// The text form refuses content that is not UTF-8.
std::expected<std::optional<std::string>, errors::Error> read_entry_bytes(const std::filesystem::path& archive,
                                                                          std::string_view name);
std::expected<std::optional<std::string>, errors::Error> read_entry_text(const std::filesystem::path& archive,
                                                                         std::string_view name);

// The entry name's components ("\" and "/" both separate; empty and "."
// pieces dropped), or the issue that refuses it.
std::expected<std::vector<std::string>, errors::Issue> check_entry_path(std::string_view name);

// The missing_meta findings for the archive's file entries (as component
// lists). A template only needs .meta files below Assets.
errors::Issues missing_meta_issues(const std::vector<std::vector<std::string>>& files, bool template_package);

// Collision key of one path component: Unicode NFC, then Unicode lower case.
std::string collision_key(std::string_view component);

// --- Packing ---------------------------------------------------------------

// A finished archive of a package folder.
struct PackedArchive {
  std::filesystem::path path;          // <output>/<name>_<version>.zip
  manifest::PackageManifest manifest;  // read back from package_json
  std::string package_json;            // the manifest text inside the archive
  std::string sha256;                  // of the archive file, lower-case hex
  std::uint64_t size = 0;              // of the archive file
  errors::Issues warnings;             // the manifest check's, then the inspection's
};

// Packs the folder into a reproducible archive in `output`: checks the
// manifest, rewrites it only when it carries registry-owned keys or only
// `mpmDependencies`, writes a ".kpm-pack-XXXXXX.zip" beside the target,
// inspects it strictly, hashes it and renames it into place. A failure leaves
// no temporary file.
std::expected<PackedArchive, errors::Error> pack(const std::filesystem::path& folder,
                                                 const std::filesystem::path& output);

// Decides, by "/"-separated entry name, whether an entry (and for a folder
// everything under it) goes into the archive.
using EntryFilter = std::function<bool(std::string_view name)>;

// Every file below `folder` (links refused, never-packed names skipped) as a
// deflated entry, in byte order of the names, with a fixed time and mode. A
// `package_json` text replaces the root package.json's content. Leaves a
// partly written file on failure.
std::expected<void, errors::Error> write_zip(const std::filesystem::path& folder, const std::filesystem::path& archive,
                                             const EntryFilter& include,
                                             const std::optional<std::string>& package_json = std::nullopt);

// The relative path as text with every "\" turned into "/".
std::string slash_entry_name(const std::filesystem::path& relative);

// File and folder names never packed, at any depth.
bool never_packed(std::string_view name);

}  // namespace kpm_core::archive

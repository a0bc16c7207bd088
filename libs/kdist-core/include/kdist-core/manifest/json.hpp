#pragma once

// JSON codecs of the distribution records, on the shared record reader and
// writer: the version manifest and everything inside it, as the service sends
// them and as the installed-state file keeps the launch configuration.

#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "kdist-core/crypto.hpp"
#include "kdist-core/launch.hpp"
#include "kdist-core/manifest/platform.hpp"
#include "kdist-core/manifest/version.hpp"
#include <records/records.hpp>

namespace records {

template <>
struct Codec<kdist_core::Platform> : Words<kdist_core::Platform> {
  static constexpr std::array words = {
      Word<kdist_core::Platform>{kdist_core::Platform::Windows, "windows"},
      Word<kdist_core::Platform>{kdist_core::Platform::Linux, "linux"},
      Word<kdist_core::Platform>{kdist_core::Platform::Mac, "mac"},
  };
};

// The 46-character text form; anything else is "invalid multihash".
template <>
struct Codec<kdist_core::Multihash> {
  static bool read(Reader& r, kdist_core::Multihash& out) {
    std::string_view text;
    if (!r.read_string_view(text)) return false;
    auto parsed = kdist_core::Multihash::parse(text);
    if (!parsed) return r.fail_here(Error(ErrorCode::Custom, parsed.error().message()));
    out = *parsed;
    return true;
  }
  static void write(Writer& w, const kdist_core::Multihash& v) { w.string(v.text()); }
  static void debug(std::string& out, const kdist_core::Multihash& v) { out += debug_quote(v.text()); }
};

template <>
struct Codec<kdist_core::LaunchProfile> : Record<kdist_core::LaunchProfile> {
  using T = kdist_core::LaunchProfile;
  static constexpr std::string_view name = "LaunchProfile";
  static constexpr auto fields =
      std::tuple(field<&T::id>("id"), field<&T::name>("name"), field<&T::platform>("platform"),
                 field<&T::executable>("executable").optional().omit_if_absent(),
                 field<&T::args>("args").optional().omit_if_empty(), field<&T::env>("env").optional().omit_if_empty(),
                 field<&T::working_dir>("working_dir").optional().omit_if_absent());
};

template <>
struct Codec<kdist_core::GameConfig> : Record<kdist_core::GameConfig> {
  using T = kdist_core::GameConfig;
  static constexpr std::string_view name = "GameConfig";
  static constexpr auto fields = std::tuple(field<&T::launch>("launch").optional());
};

template <>
struct Codec<kdist_core::BlockHeader> : Record<kdist_core::BlockHeader> {
  using T = kdist_core::BlockHeader;
  static constexpr std::string_view name = "BlockHeader";
  static constexpr auto fields = std::tuple(field<&T::name>("name"), field<&T::value>("value"));
};

template <>
struct Codec<kdist_core::Prerequisite> : Record<kdist_core::Prerequisite> {
  using T = kdist_core::Prerequisite;
  static constexpr std::string_view name = "Prerequisite";
  static constexpr auto fields =
      std::tuple(field<&T::id>("id"), field<&T::display_name>("display_name"), field<&T::url>("url"),
                 field<&T::hash>("hash"), field<&T::platforms>("platforms"), field<&T::install_args>("install_args"));
};

// The first five places of the array form are required; the sizes and the
// rest may be left off its end.
template <>
struct Codec<kdist_core::DepotEntry> : Record<kdist_core::DepotEntry> {
  using T = kdist_core::DepotEntry;
  static constexpr std::string_view name = "DepotEntry";
  static constexpr auto fields =
      std::tuple(field<&T::depot_id>("depot_id"), field<&T::manifest_hash>("manifest_hash").alias("depot_hash"),
                 field<&T::kek>("kek").optional().array_required_place(),
                 field<&T::manifest_url>("manifest_url").optional().array_required_place(),
                 field<&T::patch_hash>("patch_hash").optional().array_required_place(),
                 field<&T::patch_url>("patch_url").optional(), field<&T::platform>("platform").optional(),
                 field<&T::install_size_bytes>("install_size_bytes").optional(),
                 field<&T::download_size_bytes>("download_size_bytes").optional());
};

template <>
struct Codec<kdist_core::VersionManifest> : Record<kdist_core::VersionManifest> {
  using T = kdist_core::VersionManifest;
  static constexpr std::string_view name = "VersionManifest";
  static constexpr auto fields =
      std::tuple(field<&T::game_id>("game_id"), field<&T::branch>("branch"), field<&T::version>("version"),
                 field<&T::timestamp>("timestamp"), field<&T::config>("config").optional(), field<&T::depots>("depots"),
                 field<&T::block_headers>("block_headers").optional(), field<&T::block_endpoint>("block_endpoint"),
                 field<&T::prerequisites>("prerequisites"));
};

template <>
struct Codec<kdist_core::DownloadEstimate> : Record<kdist_core::DownloadEstimate> {
  using T = kdist_core::DownloadEstimate;
  static constexpr std::string_view name = "DownloadEstimate";
  static constexpr auto fields =
      std::tuple(field<&T::patch_bytes>("patch_bytes"), field<&T::chunk_bytes>("chunk_bytes"));
};

}  // namespace records

namespace kdist_core::manifest {

// Reads a whole JSON document as T like records::from_text, and also refuses
// nesting deeper than 127 levels anywhere in it, skipped members included,
// with "recursion limit exceeded" at the opening bracket.
template <class T>
std::expected<T, records::Error> read_json_document(std::string_view text);

std::optional<records::Position> nesting_overflow(std::string_view text);

template <class T>
std::expected<T, records::Error> read_json_document(std::string_view text) {
  auto out = records::from_text<T>(text);
  const auto deep = nesting_overflow(text);
  if (!deep) return out;
  if (!out && out.error().position()) {
    // Whichever fault comes first in the text is the one a single pass meets.
    const auto& p = *out.error().position();
    if (p.line < deep->line || (p.line == deep->line && p.column < deep->column)) return out;
  }
  return std::unexpected(records::Error::syntax(records::ErrorCode::RecursionLimitExceeded, deep));
}

}  // namespace kdist_core::manifest

#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "kdist-core/crypto.hpp"
#include "kdist-core/error.hpp"
#include "kdist-core/manifest/records.hpp"

namespace kdist_core::manifest {

// Decrypts a stored depot manifest with the manifest KEK, checks the
// plaintext against `manifest_hash` and decodes it.
std::expected<DepotManifest, DistError> decode_depot_manifest(const crypto::Key& manifest_kek,
                                                              const crypto::ContentHash& manifest_hash,
                                                              std::span<const std::uint8_t> stored);

// The same for a patch manifest under the patch KEK; versions above
// kPatchManifestSupported are PatchManifestTooNew.
std::expected<PatchManifest, DistError> decode_patch_manifest(const crypto::Key& patch_kek,
                                                              const crypto::ContentHash& patch_hash,
                                                              std::span<const std::uint8_t> stored);

// Decoding of an already authenticated plaintext; errors are ManifestParse.
// parse_patch_manifest does not check the version.
std::expected<DepotManifest, DistError> parse_depot_manifest(std::span<const std::uint8_t> plain);
std::expected<PatchManifest, DistError> parse_patch_manifest(std::span<const std::uint8_t> plain);

// Backslashes become slashes and one leading "./" goes: the form in which
// manifest paths are compared.
std::string normalize_path(std::string_view path);

}  // namespace kdist_core::manifest

/*
 * Builds the accelerator values that need more than a codec: the key of a linked project, the
 * stored form of the preferences, the offered release, the storage figures and the signature
 * verdict.
 */
#include "boundary/accelerator_records.hpp"

#include <algorithm>

#include <base/ascii.hpp>

namespace boundary::accelerator {

std::string linked_key(std::string_view project_path) {
  return kpm_core::accelerator::path_key(std::filesystem::path(std::string(project_path)));
}

std::expected<records::Value, records::Error> stored_value(const AcceleratorPrefs& prefs) {
  return records::to_value(prefs);
}

AcceleratorRelease offered_release() {
  return AcceleratorRelease{std::string(release_version),     std::string(release_date),       std::string(release_url),
                            installer_file_name(release_url), std::string(downloads_page_url), std::string(docs_url),
                            std::string(terms_url),           std::string(teams_terms_url)};
}

AcceleratorStorage make_storage(StorageUsage usage, std::optional<VolumeSpace> volume, std::uint64_t min_free_bytes,
                                std::uint64_t min_free_percent) {
  AcceleratorStorage s;
  s.usage = std::move(usage);
  // Worked out before `volume` is moved from below. 5 percent of 500 GiB is 25 GiB, which beats a
  // minimum of 1 GiB; without a volume the floor stays empty.
  if (volume) s.eviction_floor_bytes = eviction_floor_bytes(min_free_bytes, min_free_percent, volume->total_bytes);
  s.volume = std::move(volume);
  s.min_free_bytes = min_free_bytes;
  s.min_free_percent = min_free_percent;
  return s;
}

std::uint64_t count_linked(const std::vector<AcceleratorProject>& projects) {
  return static_cast<std::uint64_t>(
      std::count_if(projects.begin(), projects.end(), [](const AcceleratorProject& p) { return p.linked; }));
}

// A substring test on the lower-cased name, so "Unity Technologies ApS" passes too.
bool is_unity_signer(std::string_view signer) {
  return base::to_lower(signer).find("unity technologies") != std::string::npos;
}

InstallerSignature verified_signature(std::string signer) {
  InstallerSignature s;
  s.state = SignatureState::Verified;
  // Must come before the move, which may leave `signer` empty.
  s.unity = is_unity_signer(signer);
  s.signer = std::move(signer);
  return s;
}

}  // namespace boundary::accelerator

// links: kdist_core
// Feeds arbitrary plaintexts to both manifest readers: any input must end in
// a record or a ManifestParse error, never in a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kdist-core/manifest/decode.hpp"

namespace {

using kdist_core::DistError;

template <typename T>
void check(const std::expected<T, DistError>& r) {
  if (r) return;
  if (r.error().kind() != DistError::Kind::ManifestParse) std::abort();
  if (r.error().message().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> plain(data, size);
  check(kdist_core::manifest::parse_depot_manifest(plain));
  check(kdist_core::manifest::parse_patch_manifest(plain));
  return 0;
}

/*
 * Gives patch algorithms and compressions their printable names: a known kind has a fixed word,
 * while an unknown one shows its number, so code 9 reads `unknown(9)`.
 */
#include "kdist-core/manifest/patch_types.hpp"

#include <fmt/format.h>

namespace kdist_core::manifest {

std::string PatchAlgorithm::text() const {
  switch (kind) {
    case Kind::Rsync: return "rsync";
    case Kind::Bsdiff: return "bsdiff";
    case Kind::Zucchini: return "zucchini";
    case Kind::Unknown: break;
  }
  return fmt::format("unknown({})", code);
}

std::string Compression::text() const {
  switch (kind) {
    case Kind::Zstd: return "zstd";
    case Kind::Xz: return "xz";
    case Kind::Unknown: break;
  }
  return fmt::format("unknown({})", code);
}

}  // namespace kdist_core::manifest

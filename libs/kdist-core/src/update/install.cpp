#include "kdist-core/update/install.hpp"

#include "update/bsdiff.hpp"
#include "update/output_buffer.hpp"
#include "update/rsync_delta.hpp"
#include "update/zucchini.hpp"

namespace kdist_core::update {
namespace {

std::optional<std::vector<std::uint8_t>> apply_zucchini(std::span<const std::uint8_t> base,
                                                        std::span<const std::uint8_t> delta,
                                                        std::uint64_t max_output) {
  const auto patch = zucchini::read_patch(delta);
  if (!patch) return std::nullopt;
  // Sizes are checked before the output is allocated.
  if (patch->new_size > max_output || patch->old_size != base.size()) return std::nullopt;
  std::vector<std::uint8_t> out;
  reserve_output(out, patch->new_size);
  out.resize(patch->new_size);
  if (zucchini::apply(*patch, base, out) != zucchini::Status::Success) return std::nullopt;
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, DistError> apply_patch(
    const manifest::PatchAlgorithm& algorithm, std::span<const std::uint8_t> base,
    std::span<const std::uint8_t> delta, std::uint64_t max_output) {
  using Kind = manifest::PatchAlgorithm::Kind;
  std::optional<std::vector<std::uint8_t>> out;
  switch (algorithm.kind) {
    case Kind::Rsync: out = apply_rsync_delta(base, delta, max_output); break;
    case Kind::Bsdiff: out = apply_bsdiff_stream(base, delta, max_output); break;
    case Kind::Zucchini: out = apply_zucchini(base, delta, max_output); break;
    case Kind::Unknown:
      return std::unexpected(DistError::UnsupportedPatchAlgorithm{algorithm.text()});
  }
  if (!out || out->size() > max_output) return std::unexpected(DistError::DeltaVerifyFailed{});
  return std::move(*out);
}

}  // namespace kdist_core::update

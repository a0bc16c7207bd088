/*
 * Applies a binary patch to a base, choosing the decoder by algorithm and sending the new bytes to
 * a sink. apply_patch is the in-memory form: it runs apply_patch_into with a sink over a vector.
 * The result is not compared with any hash here, and a failed patch may have written part of its
 * output, which the caller must discard.
 */
#include "kdist-core/update/install.hpp"

#include <algorithm>

#include "update/apply_into.hpp"
#include "update/bsdiff.hpp"
#include "update/output_buffer.hpp"
#include "update/rsync_delta.hpp"
#include "update/zucchini.hpp"

namespace kdist_core::update {

std::expected<void, DistError> apply_patch_into(const manifest::PatchAlgorithm& algorithm, const PatchBase& base,
                                                std::span<const std::uint8_t> delta, std::uint64_t max_output,
                                                PatchSink& sink) {
  using Kind = manifest::PatchAlgorithm::Kind;
  bool ok = false;
  switch (algorithm.kind) {
    case Kind::Rsync: {
      PatchWriter out(sink, max_output);
      // The flush counts as part of the patch: if the sink refuses the last bytes, the whole patch
      // fails.
      ok = apply_rsync_delta(base, delta, out) && out.flush();
      break;
    }
    case Kind::Bsdiff: {
      PatchWriter out(sink, max_output);
      ok = apply_bsdiff_stream(base, delta, out) && out.flush();
      break;
    }
    case Kind::Zucchini: {
      const auto patch = zucchini::read_patch(delta);
      // Sizes are checked before anything is written.
      ok = patch && patch->new_size <= max_output && patch->old_size == base.size() &&
           zucchini::apply(*patch, base, sink) == zucchini::Status::Success;
      break;
    }
    case Kind::Unknown: return std::unexpected(DistError::UnsupportedPatchAlgorithm{algorithm.text()});
  }
  // A sink that stopped or could not write ends here too; apply_patch_blocking asks its sink for
  // the real cause.
  if (!ok) return std::unexpected(DistError::DeltaVerifyFailed{});
  return {};
}

std::expected<std::vector<std::uint8_t>, DistError> apply_patch(const manifest::PatchAlgorithm& algorithm,
                                                                std::span<const std::uint8_t> base,
                                                                std::span<const std::uint8_t> delta,
                                                                std::uint64_t max_output) {
  std::vector<std::uint8_t> out;
  // With a 3 MiB base, a 1 MiB delta and a max_output of 10 GiB, this reserves 4 MiB.
  if (algorithm.kind != manifest::PatchAlgorithm::Kind::Unknown) {
    // Room for the common case (new size near the base's) without trusting
    // either number beyond the bytes actually present.
    reserve_output(
        out, static_cast<std::size_t>(std::min<std::uint64_t>(max_output, std::uint64_t{base.size()} + delta.size())));
  }
  VectorSink sink(out);
  if (auto done = apply_patch_into(algorithm, PatchBase(base), delta, max_output, sink); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return out;
}

}  // namespace kdist_core::update

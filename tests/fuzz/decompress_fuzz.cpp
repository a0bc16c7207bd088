// links: kdist_core
// Feeds arbitrary bytes to the chunk and delta decompressors, as zstd and as
// xz, under output limits from none to the largest chunk. Any input must end
// in output no longer than the limit or a clean DecompressionFailed; a few
// bytes may never make the decoders reserve more than their bounded history.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kdist-core/cdn/client.hpp"
#include "kdist-core/manifest/decompress.hpp"
#include "kdist-core/update/chunk_fetch.hpp"

namespace {

using kdist_core::DistError;
using kdist_core::manifest::Compression;

template <typename T>
void check(const std::expected<T, DistError>& r, std::uint64_t limit) {
  if (r) {
    if (r->size() > limit) std::abort();
    return;
  }
  if (r.error().kind() != DistError::Kind::DecompressionFailed) std::abort();
  if (r.error().message().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the limit; the rest is the compressed stream.
  if (size == 0) return 0;
  static constexpr std::uint64_t limits[] = {
      0, 1, 100, 4096, 65536, 1 << 20, kdist_core::cdn::kMaxChunkPlain, std::uint64_t{1} << 62};
  const std::uint64_t limit = limits[data[0] % std::size(limits)];
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  check(kdist_core::manifest::decompress(Compression::zstd(), stream, limit), limit);
  check(kdist_core::manifest::decompress(Compression::xz(), stream, limit), limit);
  check(kdist_core::update::decompress_chunk(stream), kdist_core::cdn::kMaxChunkPlain);
  return 0;
}

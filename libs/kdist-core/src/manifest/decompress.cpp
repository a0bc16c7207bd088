#include "kdist-core/manifest/decompress.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <lzma.h>
// For the frame header reader.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

namespace kdist_core::manifest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The first allocation of a stream that states no size; later ones double.
// Never taken from a size the manifest claims.
constexpr std::size_t kInitialOutput = std::size_t{64} << 10;

// The decoders' history buffers are sized by what the stream's header asks
// for, so a few bytes could claim gigabytes. The bound is a constant that
// every ordinary encoder stays within, not the expected output: a streaming
// zstd declares its level's window (2 MiB at level 3) whatever the input's
// size, `zstd --long` and the ultra levels 128 MiB, `xz -9` a 64 MiB
// dictionary.
constexpr unsigned kMaxWindowLog = 27;                               // 128 MiB
constexpr std::uint32_t kMaxXzDictionary = std::uint32_t{64} << 20;  // xz -9

DistError failed(std::string cause) { return DistError::DecompressionFailed{std::move(cause)}; }

// Output may reach one byte past the limit: that byte proves the overflow.
std::uint64_t output_cap(std::uint64_t limit) {
  return limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
}

// Makes room for more output, doubling up to `cap`. False when full at cap.
bool grow(Bytes& out, std::size_t compressed, std::uint64_t cap) {
  if (out.size() >= cap) return false;
  const std::uint64_t want =
      std::max<std::uint64_t>({std::uint64_t{out.size()} * 2, kInitialOutput, std::uint64_t{compressed} * 4});
  out.resize(static_cast<std::size_t>(std::min(want, cap)));
  return true;
}

struct DctxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// The longest history any frame of the input declares; 0 when no header
// reads (the decoder then says what is wrong).
std::uint64_t largest_window(std::span<const std::uint8_t> data) {
  std::uint64_t largest = 0;
  std::size_t at = 0;
  while (at < data.size()) {
    ZSTD_frameHeader header{};
    if (ZSTD_getFrameHeader(&header, data.data() + at, data.size() - at) != 0) break;
    if (header.frameType == ZSTD_frame) largest = std::max<std::uint64_t>(largest, header.windowSize);
    const std::size_t frame = ZSTD_findFrameCompressedSize(data.data() + at, data.size() - at);
    if (ZSTD_isError(frame)) break;
    at += frame;
  }
  return largest;
}

// Decodes straight into the output, which is all the history there can be:
// no window buffer, and at most the limit and its one extra byte.
std::expected<Bytes, DistError> zstd_single_shot(std::span<const std::uint8_t> data, std::uint64_t limit) {
  Bytes out(static_cast<std::size_t>(limit + 1));
  const std::size_t n = ZSTD_decompress(out.data(), out.size(), data.data(), data.size());
  if (ZSTD_isError(n)) return std::unexpected(failed(ZSTD_getErrorName(n)));
  if (n > limit) return std::unexpected(failed(ZSTD_getErrorString(ZSTD_error_dstSize_tooSmall)));
  out.resize(n);
  return out;
}

// Frames that all state their size decode straight into one buffer of the
// stated total: no window buffer and no output grown by doubling, whatever
// history the frames declare. None when a frame states no size.
std::optional<std::expected<Bytes, DistError>> zstd_stated_size(std::span<const std::uint8_t> data,
                                                                std::uint64_t limit) {
  const unsigned long long stated = ZSTD_findDecompressedSize(data.data(), data.size());
  if (stated == ZSTD_CONTENTSIZE_UNKNOWN || stated == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
  if (stated > limit) return std::unexpected(failed(ZSTD_getErrorString(ZSTD_error_dstSize_tooSmall)));
  Bytes out(static_cast<std::size_t>(stated));
  const std::size_t n = ZSTD_decompress(out.data(), out.size(), data.data(), data.size());
  if (ZSTD_isError(n)) return std::unexpected(failed(ZSTD_getErrorName(n)));
  out.resize(n);
  return out;
}

std::expected<Bytes, DistError> zstd(std::span<const std::uint8_t> data, std::uint64_t limit) {
  Bytes out;
  // Like a one-shot decode, an empty input is an empty output.
  if (data.empty()) return out;
  if (auto decoded = zstd_stated_size(data, limit)) return std::move(*decoded);
  const std::uint64_t window = largest_window(data);
  constexpr std::uint64_t max_window = std::uint64_t{1} << kMaxWindowLog;
  // A window longer than the output can ever be would be history never
  // used: the output is all the history there is, whatever the window, and
  // costs no more than the longest window accepted.
  if (window > limit && limit <= max_window) return zstd_single_shot(data, limit);
  if (window > max_window)
    return std::unexpected(failed(ZSTD_getErrorString(ZSTD_error_frameParameter_windowTooLarge)));
  std::unique_ptr<ZSTD_DCtx, DctxFree> dctx(ZSTD_createDCtx());
  if (!dctx) return std::unexpected(failed(ZSTD_getErrorString(ZSTD_error_memory_allocation)));
  // Frames whose header did not read get the same bound from the decoder.
  ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, static_cast<int>(kMaxWindowLog));
  const std::uint64_t cap = output_cap(limit);
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  std::size_t produced = 0;
  for (;;) {
    if (produced == out.size()) grow(out, data.size(), cap);
    ZSTD_outBuffer ob{out.data(), out.size(), produced};
    const std::size_t ret = ZSTD_decompressStream(dctx.get(), &ob, &in);
    if (ZSTD_isError(ret)) return std::unexpected(failed(ZSTD_getErrorName(ret)));
    produced = ob.pos;
    if (produced > limit) {
      return std::unexpected(failed(ZSTD_getErrorString(ZSTD_error_dstSize_tooSmall)));
    }
    if (in.pos == in.size) {
      if (ret == 0) break;  // last frame decoded and flushed
      // Room was left but nothing more could come: the input stops mid-frame.
      if (ob.pos < ob.size) {
        return std::unexpected(failed(ZSTD_getErrorString(ZSTD_error_srcSize_wrong)));
      }
    }
  }
  out.resize(produced);
  return out;
}

// liblzma reports codes only; these are the xz tool's words for them.
std::string lzma_text(lzma_ret r) {
  switch (r) {
    case LZMA_MEM_ERROR: return "Cannot allocate memory";
    case LZMA_MEMLIMIT_ERROR: return "Memory usage limit reached";
    case LZMA_FORMAT_ERROR: return "File format not recognized";
    case LZMA_OPTIONS_ERROR: return "Unsupported options";
    case LZMA_DATA_ERROR: return "Compressed data is corrupt";
    case LZMA_BUF_ERROR: return "Unexpected end of input";
    case LZMA_UNSUPPORTED_CHECK: return "Unsupported type of integrity check";
    case LZMA_PROG_ERROR: return "Internal error (bug)";
    default: return fmt::format("Unknown error {}", static_cast<int>(r));
  }
}

struct LzmaEnd {
  void operator()(lzma_stream* s) const { lzma_end(s); }
};

// What liblzma needs to decode with the largest dictionary we accept. xz
// writes its preset's dictionary whatever the input's size.
std::uint64_t xz_memory_limit() {
  lzma_options_lzma options{};
  options.dict_size = kMaxXzDictionary;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  // The block and index decoders around the dictionary take a little more.
  return lzma_raw_decoder_memusage(filters) + (std::uint64_t{1} << 20);
}

std::expected<Bytes, DistError> xz(std::span<const std::uint8_t> data, std::uint64_t limit) {
  lzma_stream stream = LZMA_STREAM_INIT;
  static const std::uint64_t memory_limit = xz_memory_limit();
  if (const lzma_ret r = lzma_stream_decoder(&stream, memory_limit, 0); r != LZMA_OK) {
    return std::unexpected(failed(lzma_text(r)));
  }
  std::unique_ptr<lzma_stream, LzmaEnd> guard(&stream);
  const std::uint64_t cap = output_cap(limit);
  Bytes out;
  stream.next_in = data.data();
  stream.avail_in = data.size();
  std::size_t produced = 0;
  for (;;) {
    if (produced == out.size()) grow(out, data.size(), cap);
    stream.next_out = out.data() + produced;
    stream.avail_out = out.size() - produced;
    const lzma_ret r = lzma_code(&stream, LZMA_FINISH);
    produced = out.size() - stream.avail_out;
    if (produced > limit) {
      return std::unexpected(failed(fmt::format("decompressed output exceeds {} bytes", limit)));
    }
    if (r == LZMA_STREAM_END) break;
    if (r != LZMA_OK) return std::unexpected(failed(lzma_text(r)));
  }
  out.resize(produced);
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, DistError> decompress(Compression compression,
                                                               std::span<const std::uint8_t> data,
                                                               std::uint64_t expected_size) {
  try {
    switch (compression.kind) {
      case Compression::Kind::Zstd: return zstd(data, expected_size);
      case Compression::Kind::Xz: return xz(data, expected_size);
      case Compression::Kind::Unknown: break;
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(failed("out of memory"));
  } catch (const std::length_error&) {
    return std::unexpected(failed("out of memory"));
  }
  return std::unexpected(DistError::UnsupportedPatchCompression{compression.text()});
}

}  // namespace kdist_core::manifest

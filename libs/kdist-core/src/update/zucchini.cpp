/*
 * Reads a Zucchini patch into views of its bytes and rebuilds the new file from the old one.
 * read_patch checks the header and each element's streams, and accepts an element only if its
 * regions fit both files and its new region starts where the last one ended. apply then checks the
 * old file's size and CRC32 and writes the elements in order through a PatchWriter into a CrcSink,
 * whose sum decides the result. EquivalenceReader and RawDeltaReader serve both phases, so
 * validation and application decode the streams by the same rules.
 */
#include "update/zucchini.hpp"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <memory>

#include <zlib.h>

namespace kdist_core::update::zucchini {
namespace {

// Element types the format knows; only NoOp is applied here.
bool known_type(std::span<const std::uint8_t> t, bool& raw) {
  static constexpr const char* kTypes[] = {"NoOp", "Px86", "Px64", "Ex86", "Ex64", "EA32", "EA64", "DEX ", "ZTF "};
  for (const char* k : kTypes) {
    // Four bytes are compared, so the trailing space of a shorter tag is part of it and the
    // terminating zero is not.
    if (std::memcmp(t.data(), k, 4) == 0) {
      raw = std::memcmp(k, "NoOp", 4) == 0;
      return true;
    }
  }
  return false;
}

struct Equivalence {
  std::uint32_t src = 0, dst = 0, length = 0;
};

// Walks streams 1-3 of an element, checking each equivalence against the
// element's regions.
class EquivalenceReader {
 public:
  enum class Step { Item, End, Error };

  explicit EquivalenceReader(const Element& e)
      : src_(e.src_skip), dst_(e.dst_skip), len_(e.copy_count), old_length_(e.old_length), new_length_(e.new_length) {}

  // Both skips count from the end of the previous copy. The source skip is signed, so copies may
  // come from anywhere in the old region: after src 10 and length 5, a skip of -15 gives src 0.
  // The target skip is unsigned, so copies land in rising order and never overlap.
  Step next(Equivalence& out) {
    if (src_.done() && dst_.done() && len_.done()) return Step::End;
    // Each copy takes one value from each stream, so the three must run out together.
    if (src_.done() || dst_.done() || len_.done()) return Step::Error;
    const auto length = read_varuint32(len_);
    const auto s = read_varint32(src_);
    const auto d = read_varuint32(dst_);
    if (!length || !s || !d) return Step::Error;
    const std::int64_t src = static_cast<std::int64_t>(prev_src_end_) + *s;
    const std::uint64_t dst = prev_dst_end_ + *d;
    if (src < 0 || src > 0xFFFFFFFF || dst > 0xFFFFFFFF) return Step::Error;
    // The first test keeps the subtraction from wrapping. With an old length of 100 and src 90, a
    // length of 10 passes and 11 fails.
    if (static_cast<std::uint64_t>(src) >= old_length_ || *length > old_length_ - static_cast<std::uint64_t>(src))
      return Step::Error;
    if (dst >= new_length_ || *length > new_length_ - dst) return Step::Error;
    out = {static_cast<std::uint32_t>(src), static_cast<std::uint32_t>(dst), *length};
    prev_src_end_ = static_cast<std::uint64_t>(src) + *length;
    prev_dst_end_ = dst + *length;
    return Step::Item;
  }

 private:
  ByteReader src_, dst_, len_;
  std::uint64_t old_length_, new_length_;
  std::uint64_t prev_src_end_ = 0, prev_dst_end_ = 0;
};

// Walks streams 5-6: (offset into the concatenated copies, non-zero diff).
class RawDeltaReader {
 public:
  enum class Step { Item, End, Error };

  explicit RawDeltaReader(const Element& e) : skip_(e.raw_delta_skip), diff_(e.raw_delta_diff) {}

  // Each skip counts from just after the previous correction: skips of 2, 0 and 3 give offsets 2,
  // 3 and 7. The offsets therefore rise strictly, which apply_element relies on.
  Step next(std::uint64_t& copy_offset, std::int8_t& diff) {
    if (skip_.done() && diff_.done()) return Step::End;
    if (skip_.done() || diff_.done()) return Step::Error;
    const auto skip = read_varuint32(skip_);
    const auto d = diff_.u8();
    if (!skip || !d || *d == 0) return Step::Error;
    copy_offset = comp_ + *skip;
    comp_ = copy_offset + 1;
    diff = static_cast<std::int8_t>(*d);
    return Step::Item;
  }

 private:
  ByteReader skip_, diff_;
  std::uint64_t comp_ = 0;
};

// A stream is stored as a four-byte length and then that many bytes; the result is a view, not a
// copy.
std::optional<std::span<const std::uint8_t>> read_buffer(ByteReader& r) {
  const auto size = r.le(4);
  if (!size) return std::nullopt;
  return r.take(*size);
}

// Checks what reading an element requires beyond its layout: the
// equivalences, the amount of extra data and the raw delta offsets.
bool validate_streams(const Element& e) {
  EquivalenceReader eqs(e);
  Equivalence eq;
  std::uint64_t copied = 0;
  for (;;) {
    const auto step = eqs.next(eq);
    if (step == EquivalenceReader::Step::Error) return false;
    if (step == EquivalenceReader::Step::End) break;
    copied += eq.length;
  }
  // The extra data must fill exactly what the copies leave: a new length of 100 with copies of 30
  // and 50 needs 20 extra bytes. The first test keeps the subtraction from wrapping.
  if (copied > e.new_length || e.extra_data.size() != e.new_length - copied) return false;

  RawDeltaReader deltas(e);
  std::uint64_t offset = 0;
  std::int8_t diff = 0;
  for (;;) {
    const auto step = deltas.next(offset, diff);
    if (step == RawDeltaReader::Step::Error) return false;
    if (step == RawDeltaReader::Step::End) break;
    // Corrections apply to copied bytes alone, so an offset at or past their total has nothing to
    // correct.
    if (offset >= copied) return false;
  }
  return true;
}

std::optional<Element> read_element(ByteReader& r) {
  Element e;
  const auto old_offset = r.le(4), old_length = r.le(4), new_offset = r.le(4), new_length = r.le(4);
  const auto type = r.take(4);
  const auto version = r.le(2);
  if (!old_offset || !old_length || !new_offset || !new_length || !type || !version)
    return std::nullopt;  // header incomplete
  e.old_offset = static_cast<std::uint32_t>(*old_offset);
  e.old_length = static_cast<std::uint32_t>(*old_length);
  e.new_offset = static_cast<std::uint32_t>(*new_offset);
  e.new_length = static_cast<std::uint32_t>(*new_length);
  if (!known_type(*type, e.raw) || *version != kElementVersion) return std::nullopt;
  if (e.old_length == 0 || e.new_length == 0) return std::nullopt;

  // The array gives the order in which the streams lie in the patch; changing it would hand each
  // reader another stream's bytes.
  std::span<const std::uint8_t>* streams[] = {&e.src_skip,       &e.dst_skip,       &e.copy_count,     &e.extra_data,
                                              &e.raw_delta_skip, &e.raw_delta_diff, &e.reference_delta};
  for (auto* s : streams) {
    auto b = read_buffer(r);
    if (!b) return std::nullopt;
    *s = *b;
  }
  const auto pool_count = r.le(4);
  if (!pool_count) return std::nullopt;
  std::bitset<256> seen;
  // A tag may not repeat and 0xFF is refused, so at most 255 pools can pass and a huge count ends
  // the loop early.
  for (std::uint64_t i = 0; i < *pool_count; ++i) {
    const auto tag = r.u8();
    if (!tag || *tag == 0xFF || seen.test(*tag)) return std::nullopt;
    seen.set(*tag);
    // Extra targets only matter to executable elements.
    if (!read_buffer(r)) return std::nullopt;
  }
  if (!validate_streams(e)) return std::nullopt;
  return e;
}

}  // namespace

// Seven bits a byte, lowest first, with the high bit set while more follow: 0xAC 0x02 gives 44 +
// (2 << 7) = 300.
std::optional<std::uint32_t> read_varuint32(ByteReader& r) {
  std::uint64_t value = 0;
  for (int i = 0; i < 5; ++i) {
    const auto b = r.u8();
    if (!b) return std::nullopt;
    value |= std::uint64_t{static_cast<std::uint8_t>(*b & 0x7F)} << (7 * i);
    if ((*b & 0x80) == 0) return static_cast<std::uint32_t>(value);
  }
  return std::nullopt;  // the fifth byte still said "more follows"
}

// The lowest bit holds the sign, which keeps small negative numbers short: 0, 1, 2 and 3 decode to
// 0, -1, 1 and -2.
std::optional<std::int32_t> read_varint32(ByteReader& r) {
  const auto u = read_varuint32(r);
  if (!u) return std::nullopt;
  const std::uint32_t half = *u >> 1;
  return static_cast<std::int32_t>((*u & 1) ? ~half : half);
}

std::expected<Patch, Status> read_patch(std::span<const std::uint8_t> bytes) {
  const auto fail = std::unexpected(Status::PatchReadError);
  ByteReader r(bytes);
  // The fixed header is 4 + 2 + 2 + 4 * 4 = 24 bytes, so the reads up to new_crc can be
  // dereferenced unchecked. The element count lies beyond it and needs its own check.
  if (bytes.size() < 24) return fail;
  const auto magic = r.take(4);
  if (!std::equal(magic->begin(), magic->end(), kMagic.begin())) return fail;
  if (*r.le(2) != kMajorVersion) return fail;
  (void)r.le(2);  // minor version: not checked
  Patch p;
  p.old_size = static_cast<std::uint32_t>(*r.le(4));
  p.old_crc = static_cast<std::uint32_t>(*r.le(4));
  p.new_size = static_cast<std::uint32_t>(*r.le(4));
  p.new_crc = static_cast<std::uint32_t>(*r.le(4));
  const auto count = r.le(4);
  if (!count) return fail;

  // With a new size of 250, regions 0 to 100 and 100 to 250 pass, while a gap, an overlap or
  // another order fails. This is what lets apply write front to back without seeking. A patch with
  // no elements passes only if the new file is empty.
  std::uint64_t next_new = 0;  // new regions must tile the new file
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto e = read_element(r);
    if (!e) return fail;
    if (std::uint64_t{e->old_offset} + e->old_length > p.old_size) return fail;
    if (std::uint64_t{e->new_offset} + e->new_length > p.new_size) return fail;
    if (e->new_offset != next_new) return fail;
    next_new = std::uint64_t{e->new_offset} + e->new_length;
    p.elements.push_back(*e);
  }
  // The last region must reach the end of the new file, and no bytes may follow the last element.
  if (next_new != p.new_size || !r.done()) return fail;
  return p;
}

namespace {

// Forwards the output and keeps its CRC32 on the way.
class CrcSink final : public PatchSink {
 public:
  explicit CrcSink(PatchSink& inner) : inner_(inner) {}
  bool write(std::span<const std::uint8_t> piece) override {
    crc_ = ::crc32_z(crc_, piece.data(), piece.size());
    return inner_.write(piece);
  }
  std::uint32_t crc() const { return static_cast<std::uint32_t>(crc_); }

 private:
  PatchSink& inner_;
  uLong crc_ = 0;
};

// Writes into a span of exactly the new size.
class SpanSink final : public PatchSink {
 public:
  explicit SpanSink(std::span<std::uint8_t> out) : out_(out) {}
  bool write(std::span<const std::uint8_t> piece) override {
    // used_ never exceeds the span's size, so the subtraction cannot wrap. A piece that does not
    // fit is refused whole.
    if (piece.size() > out_.size() - used_) return false;
    std::copy(piece.begin(), piece.end(), out_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ += piece.size();
    return true;
  }

 private:
  std::span<std::uint8_t> out_;
  std::size_t used_ = 0;
};

// Reads the base in pieces of at most one buffer, so memory use does not grow with the file. An
// empty base skips the loop and gives 0, the CRC32 of no data; a failed read gives no value.
std::optional<std::uint32_t> crc32_of(const PatchBase& base) {
  const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(base.size(), PatchWriter::kBufferSize));
  const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  uLong crc = 0;
  for (std::uint64_t at = 0; at < base.size();) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, base.size() - at));
    if (!base.read(at, std::span(piece.get(), n))) return std::nullopt;
    crc = ::crc32_z(crc, piece.get(), n);
    at += n;
  }
  return static_cast<std::uint32_t>(crc);
}

// One element's new region, front to back: extra data in the gaps, and the
// copies with the raw corrections that fall inside them.
bool apply_element(const Element& e, const PatchBase& old, PatchWriter& out) {
  ByteReader extra(e.extra_data);
  EquivalenceReader eqs(e);
  RawDeltaReader deltas(e);
  std::uint64_t fix_at = 0;  // offset into the concatenated copies
  std::int8_t fix = 0;
  auto fix_step = deltas.next(fix_at, fix);
  // copied counts the bytes of the copies alone, pos those of the whole new region. A gap of 10
  // followed by a copy of 40 leaves copied at 40 and pos at 50.
  std::uint64_t copied = 0;
  std::uint64_t pos = 0;
  for (;;) {
    if (fix_step == RawDeltaReader::Step::Error) return false;
    Equivalence eq;
    const auto step = eqs.next(eq);
    if (step == EquivalenceReader::Step::Error) return false;
    if (step == EquivalenceReader::Step::End) break;
    // The reader never returns a dst below the end of the previous copy, so this difference cannot
    // wrap; it is zero when two copies touch.
    const auto gap = extra.take(eq.dst - pos);
    if (!gap || !out.append(*gap)) return false;
    if (eq.length > out.limit_left()) return false;
    for (std::uint64_t done = 0; done < eq.length;) {
      // The room may be shorter than asked for, so a long copy can take several rounds. Old bytes
      // are read straight into it and corrected in place, before the next take.
      auto room = out.take(eq.length - done);
      if (room.empty() || !old.read(std::uint64_t{e.old_offset} + eq.src + done, room)) return false;
      const std::uint64_t n = room.size();
      // Corrections come in rising order, so the next one is never behind.
      while (fix_step == RawDeltaReader::Step::Item && fix_at < copied + done + n) {
        // From an offset among all copies to one in this piece: with copied 100, done 50 and
        // fix_at 170, the byte is room[20].
        auto& byte = room[static_cast<std::size_t>(fix_at - copied - done)];
        // The sum wraps at 256, so a negative correction works as an unsigned one: 5 with -1
        // becomes 5 + 255 = 260, stored as 4.
        byte = static_cast<std::uint8_t>(byte + static_cast<std::uint8_t>(fix));
        fix_step = deltas.next(fix_at, fix);
      }
      if (fix_step == RawDeltaReader::Step::Error) return false;
      done += n;
    }
    copied += eq.length;
    pos = std::uint64_t{eq.dst} + eq.length;
  }
  // The rest of the region after the last copy is extra data too, and must use it up. With no
  // copies at all, this is the whole element.
  const auto tail = extra.take(e.new_length - pos);
  if (!tail || !extra.done() || !out.append(*tail)) return false;
  if (fix_step != RawDeltaReader::Step::End) return false;  // a correction past the copies
  return e.reference_delta.empty();
}

}  // namespace

Status apply(const Patch& patch, const PatchBase& old, PatchSink& sink) {
  // The size is compared first because it costs no read, while the CRC32 goes through the whole
  // base.
  if (old.size() != patch.old_size) return Status::InvalidOldImage;
  const auto old_crc = crc32_of(old);
  if (!old_crc || *old_crc != patch.old_crc) return Status::InvalidOldImage;
  // Executable elements would need their references rewritten: not here.
  for (const auto& e : patch.elements) {
    // Checked for all elements before the first write, so a patch with an executable element fails
    // with nothing sent to the sink.
    if (!e.raw) return Status::Fatal;
  }
  CrcSink crc(sink);
  PatchWriter out(crc, patch.new_size);
  for (const auto& e : patch.elements) {
    if (!apply_element(e, old, out)) return Status::Fatal;
  }
  // The flush has to come before crc() is read, or bytes still held by the writer would be missing
  // from the sum.
  if (!out.flush() || out.size() != patch.new_size) return Status::Fatal;
  if (crc.crc() != patch.new_crc) return Status::InvalidNewImage;
  return Status::Success;
}

Status apply(const Patch& patch, std::span<const std::uint8_t> old, std::span<std::uint8_t> out) {
  if (out.size() != patch.new_size) return Status::Fatal;
  SpanSink sink(out);
  return apply(patch, PatchBase(old), sink);
}

}  // namespace kdist_core::update::zucchini

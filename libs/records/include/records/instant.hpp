#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "records/codec.hpp"

namespace records {

// An instant in UTC, as the records hold their RFC 3339 times.
using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

// How a record writes the offset of its times: "Z" or "+00:00".
enum class OffsetStyle { Z, Colon };

// Reads RFC 3339 date-time text with "Z" or a numeric offset, with or without
// fraction digits, and keeps the instant in UTC. The failure texts are
// "premature end of input", "input contains invalid characters",
// "input is out of range" and "trailing input".
std::expected<Instant, std::string> parse_rfc3339(std::string_view text);
// Writes the instant in UTC; fraction digits only when needed, in groups of 3.
std::string format_rfc3339(Instant t, OffsetStyle style = OffsetStyle::Z);

// Field codec: field<&T::at>("installed_at").with<records::Rfc3339<records::OffsetStyle::Colon>>().
template <OffsetStyle Style>
struct Rfc3339 {
  static bool read(Reader& r, Instant& out) {
    std::string_view s;
    if (!r.read_string_view(s)) return false;
    auto t = parse_rfc3339(s);
    if (!t) return r.fail_here(Error(ErrorCode::Custom, t.error()));
    out = *t;
    return true;
  }
  static void write(Writer& w, const Instant& v) { w.string(format_rfc3339(v, Style)); }
  static void debug(std::string& out, const Instant& v) { out += format_rfc3339(v, OffsetStyle::Z); }
  static void shape(Shapes& s) { s.simple("string"); }
};

// Instants read and write as RFC 3339 text with "Z" unless a field says otherwise.
template <>
struct Codec<Instant> : Rfc3339<OffsetStyle::Z> {};

}  // namespace records

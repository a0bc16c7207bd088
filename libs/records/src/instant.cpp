/*
 * Converts between RFC 3339 text and a UTC instant counted in nanoseconds. Parsing walks the text
 * once with a cursor that keeps its first fault, then checks the calendar and clock ranges, and
 * finally subtracts the offset. Formatting goes the other way and writes the shortest of no,
 * three, six or nine fraction digits that loses nothing.
 */
#include "records/instant.hpp"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

namespace records {

namespace {

struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  const char* fault = nullptr;

  // Takes exactly count digits, so "2024-1-05" fails at the second dash instead of reading a
  // one-digit month.
  bool digits(int count, int& out) {
    out = 0;
    for (int k = 0; k < count; ++k) {
      if (i >= s.size()) return set("premature end of input");
      char c = s[i];
      if (c < '0' || c > '9') return set("input contains invalid characters");
      out = out * 10 + (c - '0');
      ++i;
    }
    return true;
  }
  bool expect(std::string_view any) {
    if (i >= s.size()) return set("premature end of input");
    if (any.find(s[i]) == std::string_view::npos) return set("input contains invalid characters");
    ++i;
    return true;
  }
  // The first fault wins, and the false result ends the && chains in the parser.
  bool set(const char* f) {
    if (!fault) fault = f;
    return false;
  }
};

}  // namespace

std::expected<Instant, std::string> parse_rfc3339(std::string_view text) {
  using namespace std::chrono;
  Cursor c{text};
  int y, mo, d, h, mi, se;
  bool ok = c.digits(4, y) && c.expect("-") && c.digits(2, mo) && c.expect("-") && c.digits(2, d) && c.expect("Tt ") &&
            c.digits(2, h) && c.expect(":") && c.digits(2, mi) && c.expect(":") && c.digits(2, se);
  std::int64_t nanos = 0;
  if (ok && c.i < text.size() && text[c.i] == '.') {
    ++c.i;
    int count = 0;
    while (c.i < text.size() && text[c.i] >= '0' && text[c.i] <= '9') {
      // Digits past the ninth are checked and consumed but dropped, so finer fractions are cut
      // off, not rounded.
      if (count < 9) nanos = nanos * 10 + (text[c.i] - '0');
      ++count;
      ++c.i;
    }
    if (count == 0)
      ok = c.i >= text.size() ? c.set("premature end of input") : c.set("input contains invalid characters");
    // Scales a short fraction up to nanoseconds: ".5" gives 5, then eight multiplications make
    // 500000000.
    for (int k = count; k < 9; ++k) nanos *= 10;
  }
  int offset_minutes = 0;
  if (ok) {
    if (c.i >= text.size()) {
      ok = c.set("premature end of input");
    } else if (text[c.i] == 'Z' || text[c.i] == 'z') {
      ++c.i;
    } else if (text[c.i] == '+' || text[c.i] == '-') {
      int sign = text[c.i] == '-' ? -1 : 1;
      ++c.i;
      int oh = 0, om = 0;
      ok = c.digits(2, oh) && c.expect(":") && c.digits(2, om);
      if (ok && (oh > 23 || om > 59)) ok = c.set("input is out of range");
      // The sign covers hours and minutes together: "-03:30" is -210. Subtracting that from the
      // local time below moves it 210 minutes later, to UTC.
      offset_minutes = sign * (oh * 60 + om);
    } else {
      ok = c.set("input contains invalid characters");
    }
  }
  if (ok && c.i != text.size()) ok = c.set("trailing input");
  if (!ok) return std::unexpected(std::string(c.fault));
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ok() refuses dates such as 30 February, and a seconds field of 60 is refused too.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return std::unexpected(std::string("input is out of range"));
  // Whole seconds first: a stamp outside the nanosecond clock's years (about
  // 1677 to 2262) must be refused, not wrapped into some other date.
  const std::int64_t secs = std::int64_t{sys_days(ymd).time_since_epoch().count()} * 86400 + std::int64_t{h} * 3600 +
                            std::int64_t{mi} * 60 + se - std::int64_t{offset_minutes} * 60;
  // The limit is 9223372035 seconds; the one second of slack leaves room for adding nanos after
  // the multiplication without overflow.
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  if (secs > limit || secs < -limit) return std::unexpected(std::string("input is out of range"));
  return Instant{nanoseconds(secs * 1'000'000'000 + nanos)};
}

std::string format_rfc3339(Instant t, OffsetStyle style) {
  using namespace std::chrono;
  // Rounding down, not toward zero, keeps the rest of the day non-negative before 1970: one
  // nanosecond before the epoch becomes 1969-12-31 with 23:59:59.999999999 left.
  auto day_start = floor<days>(t);
  year_month_day ymd{day_start};
  auto rest = t - day_start;
  auto h = duration_cast<hours>(rest);
  rest -= h;
  auto m = duration_cast<minutes>(rest);
  rest -= m;
  auto s = duration_cast<seconds>(rest);
  rest -= s;
  auto ns = rest.count();
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), h.count(),
                                m.count(), s.count());
  // The zero padding keeps the scale: 120000 ns is written as ".000120" and 500000000 ns as
  // ".500".
  if (ns != 0) {
    if (ns % 1'000'000 == 0) {
      out += fmt::format(".{:03}", ns / 1'000'000);
    } else if (ns % 1'000 == 0) {
      out += fmt::format(".{:06}", ns / 1'000);
    } else {
      out += fmt::format(".{:09}", ns);
    }
  }
  out += style == OffsetStyle::Z ? "Z" : "+00:00";
  return out;
}

}  // namespace records

/*
 * Parses and orders semantic versions, and matches them against npm ranges. A range is split at
 * "||" into alternatives, each alternative into terms, and each term is rewritten into plain
 * comparators such as >=1.2.0 and <2.0.0-0. parse_range does this twice, once for each treatment
 * of pre-releases, so that satisfies only has to pick a list and test it. Bad input travels up as
 * nullopt from whichever step finds it and refuses the whole range. All comparisons end in
 * Precedence::compare, which expects identifiers without leading zeros, as the parsers ensure.
 */
#include "formats/semver.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <records/utf8.hpp>

namespace formats::semver {

namespace {

// npm refuses version numbers above the largest exactly representable double.
constexpr std::uint64_t max_number = 9007199254740991ULL;
// Applies to the whole text of a version, but in a range only to the part of each partial before
// '+'.
constexpr std::size_t max_version_length = 256;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ident_char(char c) { return is_digit(c) || is_alpha(c) || c == '-'; }
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

std::string_view trim(std::string_view s) { return records::trim_white_space(s); }

// Gives at least one piece and keeps empty ones: "1..2" yields "1", "", "2", and "" yields one
// empty piece. The identifier checks rely on this to refuse stray dots.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

bool numeric_identifier_ok(std::string_view s) { return all_digits(s) && (s.size() == 1 || s[0] != '0'); }

// The ban on leading zeros holds only for all-digit identifiers: "01" is refused, "01a" is fine.
bool prerelease_identifier_ok(std::string_view s) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), is_ident_char)) return false;
  return !all_digits(s) || numeric_identifier_ok(s);
}

// Build identifiers are never compared as numbers, so "001" is allowed.
bool build_identifier_ok(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_ident_char); }

// A version number: 0 or digits without a leading zero, within npm's limit.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  // max_number has 16 digits, and any 16-digit value fits in 64 bits, so the loop below cannot
  // overflow before the limit is checked.
  if (!numeric_identifier_ok(s) || s.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  if (value > max_number) return std::nullopt;
  return value;
}

std::optional<std::vector<std::string>> parse_prerelease(std::string_view s) {
  std::vector<std::string> ids;
  for (std::string_view id : split(s, '.')) {
    if (!prerelease_identifier_ok(id)) return std::nullopt;
    ids.emplace_back(id);
  }
  return ids;
}

// Numeric identifiers compare by value and rank below all others, so 2 < 10 < "alpha". Working on
// the text avoids overflow, as pre-release numbers have no upper limit.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool an = all_digits(a);
  const bool bn = all_digits(b);
  if (an && bn) {
    // No leading zeros, so the longer number is the larger.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // With equal lengths, byte order is numeric order.
    return a.compare(b) <=> 0;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// ---- ranges -------------------------------------------------------------

using detail::Comparator;
using detail::ComparatorSet;
using detail::Op;
using detail::Precedence;

// A possibly partial version as a range names it: 1, 1.2, 1.2.x, 1.2.3-pre.
struct Partial {
  // "1.2.x" gives 2 and "*" gives 0. Slots past this count stay 0 and must not be read as written
  // numbers.
  int given = 0;  // numeric parts written; the rest are wildcards
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;
  bool has_build = false;
  bool v_prefix = false;     // written with exactly a "v" before it
  bool plain_prefix = true;  // written with nothing, or only "v", before it

  bool full() const { return given == 3; }
};

bool is_wildcard(std::string_view s) { return s == "x" || s == "X" || s == "*"; }

// [v=]* then xr ( . xr ( . xr pre? build? )? )?. Everything after the first
// wildcard is ignored; npm refuses a number there only in plain comparators
// (`numbers_after_wildcard` false), not after ^ or ~ or in hyphen bounds.
std::optional<Partial> parse_partial(std::string_view s, bool numbers_after_wildcard) {
  Partial out;
  std::size_t prefix = 0;
  while (prefix < s.size() && (s[prefix] == 'v' || s[prefix] == '=')) ++prefix;
  // So "v1.2.3" is a plain prefix while "=1.2.3" and "vv1.2.3" are not. The callers decide whether
  // that matters, which depends on how many parts are given.
  out.v_prefix = prefix == 1 && s[0] == 'v';
  out.plain_prefix = prefix == 0 || out.v_prefix;
  s.remove_prefix(prefix);

  std::string_view head = s;
  // Build metadata is cut off before the search for '-', since it may contain dashes itself.
  if (const auto plus = s.find('+'); plus != std::string_view::npos) {
    for (std::string_view id : split(s.substr(plus + 1), '.')) {
      if (!build_identifier_ok(id)) return std::nullopt;
    }
    out.has_build = true;
    head = s.substr(0, plus);
  }
  std::string_view core = head;
  std::optional<std::string_view> pre;
  // The first dash starts the pre-release; later ones belong to it, as in "1.2.3-a-b".
  if (const auto dash = head.find('-'); dash != std::string_view::npos) {
    core = head.substr(0, dash);
    pre = head.substr(dash + 1);
  }
  // The extra 1 counts the dash. Build metadata does not count.
  if (core.size() + (pre ? pre->size() + 1 : 0) > max_version_length) return std::nullopt;

  const auto parts = split(core, '.');
  if (parts.size() > 3) return std::nullopt;
  // "1.2-beta" is refused, but "1.2.x-beta" has three parts and passes.
  if ((pre || out.has_build) && parts.size() != 3) return std::nullopt;
  std::uint64_t* slots[] = {&out.major, &out.minor, &out.patch};
  bool wild = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (is_wildcard(parts[i])) {
      wild = true;
      continue;
    }
    auto n = parse_number(parts[i]);
    // Numbers after a wildcard must still be valid even where they are ignored: "^1.x.3" reads as
    // "^1", while plain "1.x.3" and "^1.x.03" are refused.
    if (!n || (wild && !numbers_after_wildcard)) return std::nullopt;
    if (wild) continue;
    *slots[i] = *n;
    // Reached only while no wildcard has been seen, so the given parts are always the leading
    // ones.
    out.given = static_cast<int>(i) + 1;
  }
  if (pre) {
    auto ids = parse_prerelease(*pre);
    if (!ids) return std::nullopt;
    // A pre-release after a wildcard is accepted and means nothing.
    if (out.full()) out.prerelease = std::move(*ids);
  }
  return out;
}

// Upper bounds are built from the next number up. At the limit there is none, so the term, and
// with it the range, is refused.
std::optional<std::uint64_t> bump(std::uint64_t n) {
  if (n >= max_number) return std::nullopt;
  return n + 1;
}

// The lowest possible pre-release. An upper bound of <2.0.0-0 therefore shuts out 2.0.0-alpha too,
// which <2.0.0 would let in.
const std::vector<std::string> zero_pre{"0"};

// One comparator as npm's desugaring writes it; `written_v` marks a bound
// copied from text that carried a "v", which npm never reads as "any".
struct Bound {
  Op op;
  Precedence version;
  bool written_v = false;
};

// Leaves written_v false; callers that copy a full version from the text set it afterwards.
Bound make(Op op, std::uint64_t major, std::uint64_t m, std::uint64_t p, std::vector<std::string> pre = {}) {
  return Bound{op, Precedence{major, m, p, std::move(pre)}};
}

// Everything npm turns into "match any": >=0.0.0, or >=0.0.0-0 when
// pre-releases are included.
Comparator finish(Bound b, bool include_pre) {
  // Turning a bound into "any" matters beyond speed, because satisfies treats an alternative made
  // only of "any" in its own way. With pre-releases included, >=0.0.0 stays a real bound, since
  // 0.0.0-alpha ranks below it.
  const bool zero = b.version.major == 0 && b.version.minor == 0 && b.version.patch == 0;
  if (b.op == Op::ge && zero && !b.written_v) {
    if (!include_pre && b.version.prerelease.empty()) return Comparator{};
    if (include_pre && b.version.prerelease == zero_pre) return Comparator{};
  }
  return Comparator{b.op, std::move(b.version)};
}

using Bounds = std::vector<Bound>;

// For lower bounds filled in from a partial: with pre-releases included, "1.2" starts at 1.2.0-0
// so that 1.2.0-alpha is inside.
std::vector<std::string> lower_pre(bool include_pre) { return include_pre ? zero_pre : std::vector<std::string>{}; }

// Keeps the leftmost non-zero number fixed: ^1.2.3 ends before 2.0.0-0, ^0.2.3 before 0.3.0-0 and
// ^0.0.3 before 0.0.4-0.
std::optional<Bounds> caret(const Partial& v, bool include_pre) {
  const auto z = lower_pre(include_pre);
  // An empty list means no limits at all, whereas nullopt means refused.
  if (v.given == 0) return Bounds{};
  if (v.given == 1) {
    auto next_major = bump(v.major);
    if (!next_major) return std::nullopt;
    return Bounds{make(Op::ge, v.major, 0, 0, z), make(Op::lt, *next_major, 0, 0, zero_pre)};
  }
  // A missing patch is not taken as a zero that was written: ^0.0 ends before 0.1.0-0, while
  // ^0.0.0 ends before 0.0.1-0.
  if (v.given == 2) {
    if (v.major == 0) {
      auto m1 = bump(v.minor);
      if (!m1) return std::nullopt;
      return Bounds{make(Op::ge, 0, v.minor, 0, z), make(Op::lt, 0, *m1, 0, zero_pre)};
    }
    auto next_major = bump(v.major);
    if (!next_major) return std::nullopt;
    return Bounds{make(Op::ge, v.major, v.minor, 0, z), make(Op::lt, *next_major, 0, 0, zero_pre)};
  }
  // A full version keeps its own pre-release and is not widened by z, so ^1.2.3 leaves out
  // 1.2.3-beta even when pre-releases are included.
  Bound lower = make(Op::ge, v.major, v.minor, v.patch, v.prerelease);
  if (v.major == 0 && v.minor == 0) {
    auto p1 = bump(v.patch);
    if (!p1) return std::nullopt;
    return Bounds{lower, make(Op::lt, 0, 0, *p1, zero_pre)};
  }
  if (v.major == 0) {
    auto m1 = bump(v.minor);
    if (!m1) return std::nullopt;
    return Bounds{lower, make(Op::lt, 0, *m1, 0, zero_pre)};
  }
  auto next_major = bump(v.major);
  if (!next_major) return std::nullopt;
  return Bounds{lower, make(Op::lt, *next_major, 0, 0, zero_pre)};
}

// Lets the patch vary, or the minor as well if only a major is given: ~1.2.3 and ~1.2 end before
// 1.3.0-0, ~1 before 2.0.0-0.
std::optional<Bounds> tilde(const Partial& v, bool include_pre) {
  const auto z = lower_pre(include_pre);
  if (v.given == 0) return Bounds{};
  if (v.given == 1) {
    auto next_major = bump(v.major);
    if (!next_major) return std::nullopt;
    return Bounds{make(Op::ge, v.major, 0, 0, z), make(Op::lt, *next_major, 0, 0, zero_pre)};
  }
  auto m1 = bump(v.minor);
  if (!m1) return std::nullopt;
  if (v.given == 2) return Bounds{make(Op::ge, v.major, v.minor, 0, z), make(Op::lt, v.major, *m1, 0, zero_pre)};
  return Bounds{make(Op::ge, v.major, v.minor, v.patch, v.prerelease), make(Op::lt, v.major, *m1, 0, zero_pre)};
}

// <, <=, >, >=, = or nothing before a partial.
std::optional<Bounds> primitive(std::string_view op, const Partial& v, bool include_pre) {
  const bool eq = op.empty() || op == "=";
  if (v.full()) {
    // npm reads these as written, so only a plain or "v" prefix is a version.
    if (!v.plain_prefix) return std::nullopt;
    // parse_term yields only these operators or an empty one, so what is left at the end is ">=".
    Op o = eq ? Op::eq : op == "<" ? Op::lt : op == "<=" ? Op::le : op == ">" ? Op::gt : Op::ge;
    Bound b = make(o, v.major, v.minor, v.patch, v.prerelease);
    b.written_v = v.v_prefix;
    return Bounds{b};
  }
  const auto z = lower_pre(include_pre);
  // Nothing lies strictly below or above "every version", so "<*" and ">*" become <0.0.0-0, which
  // no version meets. The other operators set no limit.
  if (v.given == 0) {
    if (op == "<" || op == ">") return Bounds{make(Op::lt, 0, 0, 0, zero_pre)};
    return Bounds{};
  }
  const bool xm = v.given == 1;
  // Equality with a partial is a span: "1.2" means >=1.2.0 and <1.3.0-0.
  if (eq) {
    if (xm) {
      auto next_major = bump(v.major);
      if (!next_major) return std::nullopt;
      return Bounds{make(Op::ge, v.major, 0, 0, z), make(Op::lt, *next_major, 0, 0, zero_pre)};
    }
    auto m1 = bump(v.minor);
    if (!m1) return std::nullopt;
    return Bounds{make(Op::ge, v.major, v.minor, 0, z), make(Op::lt, v.major, *m1, 0, zero_pre)};
  }
  std::uint64_t major = v.major;
  std::uint64_t m = xm ? 0 : v.minor;
  // Moves major and m, in place, to the first version after the span the partial covers: 1 becomes
  // 2.0 and 1.2 becomes 1.3. False means the number cannot grow.
  auto next = [&]() -> bool {
    if (xm) {
      auto next_major = bump(major);
      if (!next_major) return false;
      major = *next_major;
      m = 0;
    } else {
      auto m1 = bump(m);
      if (!m1) return false;
      m = *m1;
    }
    return true;
  };
  // Above the whole span: >1.2 becomes >=1.3.0, so 1.2.9 does not match.
  if (op == ">") {
    if (!next()) return std::nullopt;
    return Bounds{make(Op::ge, major, m, 0, z)};
  }
  // Up to the end of the span: <=1.2 becomes <1.3.0-0, so 1.2.9 matches.
  if (op == "<=") {
    if (!next()) return std::nullopt;
    return Bounds{make(Op::lt, major, m, 0, zero_pre)};
  }
  // These two need only the start of the span, so next is not called: <1.2 becomes <1.2.0-0 and
  // >=1.2 becomes >=1.2.0.
  if (op == "<") return Bounds{make(Op::lt, major, m, 0, zero_pre)};
  return Bounds{make(Op::ge, major, m, 0, z)};
}

// Both ends are inclusive, and a partial upper end covers its whole span: "1.2 - 2.3" becomes
// >=1.2.0 and <2.4.0-0. A wildcard end adds no bound.
std::optional<Bounds> hyphen(const Partial& from, const Partial& to, bool include_pre) {
  Bounds out;
  const auto z = lower_pre(include_pre);
  switch (from.given) {
    case 0: break;
    case 1: out.push_back(make(Op::ge, from.major, 0, 0, z)); break;
    case 2: out.push_back(make(Op::ge, from.major, from.minor, 0, z)); break;
    default: {
      // Unlike in caret and tilde, a full lower end is widened here, so with pre-releases included
      // "1.2.3 - 2.0.0" also takes 1.2.3-beta.
      Bound b = make(Op::ge, from.major, from.minor, from.patch, from.prerelease.empty() ? z : from.prerelease);
      b.written_v = from.v_prefix;
      out.push_back(std::move(b));
    }
  }
  switch (to.given) {
    case 0: break;
    case 1: {
      auto next_major = bump(to.major);
      if (!next_major) return std::nullopt;
      out.push_back(make(Op::lt, *next_major, 0, 0, zero_pre));
      break;
    }
    case 2: {
      auto m1 = bump(to.minor);
      if (!m1) return std::nullopt;
      out.push_back(make(Op::lt, to.major, *m1, 0, zero_pre));
      break;
    }
    default:
      // A written pre-release stays an inclusive end. Without one, 2.3.4 becomes <=2.3.4, or
      // <2.3.5-0 when pre-releases are included.
      if (!to.prerelease.empty()) {
        out.push_back(make(Op::le, to.major, to.minor, to.patch, to.prerelease));
      } else if (include_pre) {
        auto p1 = bump(to.patch);
        if (!p1) return std::nullopt;
        out.push_back(make(Op::lt, to.major, to.minor, *p1, zero_pre));
      } else {
        out.push_back(make(Op::le, to.major, to.minor, to.patch));
      }
  }
  return out;
}

// One alternative as written, before desugaring.
struct Term {
  enum Kind { caret, tilde, primitive, hyphen } kind;
  // Set only for primitive terms, where empty means the same as "=".
  std::string op;
  Partial version;
  Partial upper;  // hyphen only
};

bool is_bare_operator(std::string_view w) {
  return w == "<" || w == "<=" || w == ">" || w == ">=" || w == "=" || w == "~" || w == "~>" || w == "^";
}

// With `operand`, `word` is an operator standing alone and the version is the
// next word.
std::optional<Term> parse_term(std::string_view word, std::optional<std::string_view> operand = std::nullopt) {
  Term term{Term::primitive, {}, {}, {}};
  if (word.starts_with('^')) {
    term.kind = Term::caret;
    word.remove_prefix(1);
  } else if (word.starts_with('~')) {
    term.kind = Term::tilde;
    // "~>" means the same as "~".
    word.remove_prefix(word.starts_with("~>") ? 2 : 1);
  } else {
    // Takes '<' or '>' if present, then one '=': ">=1.2" splits into ">=" and "1.2". Anything left
    // over must pass as a partial, so "=<1.2" fails there.
    std::size_t n = 0;
    if (n < word.size() && (word[n] == '<' || word[n] == '>')) ++n;
    if (n < word.size() && word[n] == '=') ++n;
    term.op = std::string(word.substr(0, n));
    word.remove_prefix(n);
  }
  if (operand) {
    // npm glues "< =1.x" into "<=1.x"; too easy to misread, so refused.
    if (!word.empty() || (term.kind == Term::primitive && operand->starts_with('='))) return std::nullopt;
    word = *operand;
  }
  auto v = parse_partial(word, term.kind != Term::primitive);
  if (!v) return std::nullopt;
  term.version = std::move(*v);
  return term;
}

// Whitespace-separated terms of one alternative; an operator standing alone
// binds to the word after it.
std::optional<std::vector<Term>> parse_alternative(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_ascii_space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_ascii_space(text[i])) ++i;
    // Trailing white space leaves an empty stretch, which is no word.
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  std::vector<Term> terms;
  // A range with a hyphen must be the whole alternative. In any other position a lone "-" reaches
  // parse_term, which refuses it.
  if (words.size() == 3 && words[1] == "-") {
    auto from = parse_partial(words[0], true);
    auto to = parse_partial(words[2], true);
    if (!from || !to) return std::nullopt;
    // Only full versions are held to a plain prefix: "=1.2.3 - 2.0.0" is refused, "=1.2 - 2.0.0"
    // is not. The upper end is also exempt when it has a pre-release.
    if (from->full() && !from->plain_prefix) return std::nullopt;
    if (to->full() && to->prerelease.empty() && !to->plain_prefix) return std::nullopt;
    terms.push_back(Term{Term::hyphen, {}, std::move(*from), std::move(*to)});
    return terms;
  }
  for (std::size_t w = 0; w < words.size(); ++w) {
    std::optional<Term> term;
    if (is_bare_operator(words[w])) {
      // An operator with nothing after it, as in "1.2 >=", refuses the alternative.
      if (w + 1 == words.size()) return std::nullopt;
      term = parse_term(words[w], words[w + 1]);
      // The operand has been used up, so it must not be read again as a term of its own.
      ++w;
    } else {
      term = parse_term(words[w]);
    }
    if (!term) return std::nullopt;
    terms.push_back(std::move(*term));
  }
  return terms;
}

// Joins the bounds of all terms into one set, which must hold together. No terms give an empty
// set, which matches as "any" does.
std::optional<ComparatorSet> desugar(const std::vector<Term>& terms, bool include_pre) {
  ComparatorSet set;
  for (const Term& t : terms) {
    std::optional<Bounds> bounds;
    switch (t.kind) {
      case Term::caret: bounds = caret(t.version, include_pre); break;
      case Term::tilde: bounds = tilde(t.version, include_pre); break;
      case Term::primitive: bounds = primitive(t.op, t.version, include_pre); break;
      case Term::hyphen: bounds = hyphen(t.version, t.upper, include_pre); break;
    }
    if (!bounds) return std::nullopt;
    for (Bound& b : *bounds) {
      Comparator c = finish(std::move(b), include_pre);
      // No version ranks below 0.0.0-0, so one such bound rules out the whole alternative.
      if (c.op == Op::lt && c.version.major == 0 && c.version.minor == 0 && c.version.patch == 0 &&
          c.version.prerelease == zero_pre) {
        set.matches_nothing = true;
      }
      set.comparators.push_back(std::move(c));
    }
  }
  return set;
}

bool test(const Comparator& c, const Precedence& v) {
  // The version of an "any" comparator is only a default value and must not be compared.
  if (c.op == Op::any) return true;
  const auto order = v.compare(c.version);
  switch (c.op) {
    case Op::eq: return order == 0;
    case Op::lt: return order < 0;
    case Op::le: return order <= 0;
    case Op::gt: return order > 0;
    case Op::ge: return order >= 0;
    case Op::any: break;
  }
  return true;
}

// The bounds alone do not admit a pre-release: >1.2.3-alpha takes 1.2.3-beta but not 1.2.4-beta,
// which ranks higher but has a different triple from the one named.
bool test_set(const ComparatorSet& set, const Precedence& v, bool include_pre) {
  for (const Comparator& c : set.comparators) {
    if (!test(c, v)) return false;
  }
  if (v.prerelease.empty() || include_pre) return true;
  for (const Comparator& c : set.comparators) {
    if (c.op != Op::any && !c.version.prerelease.empty() && c.version.same_triple(v)) return true;
  }
  return false;
}

}  // namespace

// ---- versions -----------------------------------------------------------

std::strong_ordering detail::Precedence::compare(const Precedence& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  if (prerelease.empty() || other.prerelease.empty()) {
    // A release ranks above its pre-releases.
    return other.prerelease.size() == prerelease.size() ? std::strong_ordering::equal
           : prerelease.empty()                         ? std::strong_ordering::greater
                                                        : std::strong_ordering::less;
  }
  // The first differing identifier decides. If there is none, the longer list ranks higher: alpha
  // < alpha.1.
  const std::size_t n = std::min(prerelease.size(), other.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifiers(prerelease[i], other.prerelease[i]); c != 0) return c;
  }
  return prerelease.size() <=> other.prerelease.size();
}

// Also true for an empty set, such as the ones "*" or an empty alternative give.
bool detail::ComparatorSet::is_any() const {
  return !matches_nothing &&
         std::all_of(comparators.begin(), comparators.end(), [](const Comparator& c) { return c.op == Op::any; });
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.parsed_.compare(b.parsed_); c != 0) return c;
  // Breaking ties by text makes the result equal only for identical texts, in line with
  // operator==.
  return a.text_.compare(b.text_) <=> 0;
}

// Checks form only: there is no limit on length or on the size of numbers, so a text can pass here
// and still be refused by parse_version.
bool check_semver(std::string_view text) {
  std::string_view head = text;
  // Split at '+' before '-', or the dash in "1.0.0+a-b" would be taken for a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (std::string_view id : split(text.substr(plus + 1), '.')) {
      if (!build_identifier_ok(id)) return false;
    }
    head = text.substr(0, plus);
  }
  std::string_view core = head;
  if (const auto dash = head.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split(head.substr(dash + 1), '.')) {
      if (!prerelease_identifier_ok(id)) return false;
    }
    core = head.substr(0, dash);
  }
  const auto parts = split(core, '.');
  return parts.size() == 3 && std::all_of(parts.begin(), parts.end(), numeric_identifier_ok);
}

std::optional<Version> parse_version(std::string_view text) {
  // Once this has passed, the pieces below need no checks of their own, and parts is sure to hold
  // three entries.
  if (!check_semver(text) || text.size() > max_version_length) return std::nullopt;
  std::string_view head = text;
  Version v;
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (std::string_view id : split(text.substr(plus + 1), '.')) v.build_.emplace_back(id);
    head = text.substr(0, plus);
  }
  std::string_view core = head;
  if (const auto dash = head.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split(head.substr(dash + 1), '.')) v.parsed_.prerelease.emplace_back(id);
    core = head.substr(0, dash);
  }
  const auto parts = split(core, '.');
  auto major = parse_number(parts[0]);
  auto m = parse_number(parts[1]);
  auto p = parse_number(parts[2]);
  // The grammar is already satisfied, so this fails only for numbers above max_number.
  if (!major || !m || !p) return std::nullopt;
  v.parsed_.major = *major;
  v.parsed_.minor = *m;
  v.parsed_.patch = *p;
  v.text_ = std::string(text);
  return v;
}

// Returns a position and leaves the text alone; the caller cuts there.
std::optional<std::size_t> strip_build_metadata(std::string_view text) {
  const auto plus = text.find('+');
  if (plus == std::string_view::npos) return std::nullopt;
  return plus;
}

// ---- ranges -------------------------------------------------------------

std::optional<Range> parse_range(std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return std::nullopt;
  // Catches "^^1" and "~^1" in the raw text. Operators parted by blanks, as in "^ ~1", fail later
  // when "~1" is read as a version.
  for (std::size_t i = 0; i + 1 < trimmed.size(); ++i) {
    const bool a = trimmed[i] == '^' || trimmed[i] == '~';
    const bool b = trimmed[i + 1] == '^' || trimmed[i + 1] == '~';
    if (a && b) return std::nullopt;
  }
  Range range;
  range.text_ = std::string(trimmed);
  std::string_view rest = trimmed;
  for (;;) {
    const auto bar = rest.find("||");
    // An empty alternative is valid and accepts any release, so "||" alone is a range, and so is
    // "1.x ||".
    auto terms = parse_alternative(trim(rest.substr(0, bar)));
    if (!terms) return std::nullopt;
    // Both readings are made now, so a range that cannot be expressed in either is refused here
    // and satisfies has no failure to report.
    auto plain = desugar(*terms, false);
    auto with_pre = desugar(*terms, true);
    if (!plain || !with_pre) return std::nullopt;
    range.plain_.sets.push_back(std::move(*plain));
    range.with_prerelease_.sets.push_back(std::move(*with_pre));
    if (bar == std::string_view::npos) break;
    // After a trailing "||" this leaves an empty rest, and the next pass adds it as a last
    // alternative.
    rest.remove_prefix(bar + 2);
  }
  return range;
}

bool Range::satisfies(const Version& version, bool include_prerelease) const {
  const auto& sets = include_prerelease ? with_prerelease_.sets : plain_.sets;
  const auto& v = version.precedence();
  // An alternative that accepts anything stands for the whole range, and it
  // takes no pre-release.
  if (!include_prerelease && version.is_prerelease() &&
      std::any_of(sets.begin(), sets.end(), [](const detail::ComparatorSet& s) { return s.is_any(); })) {
    // For example, "1.2.3-beta || *" refuses 1.2.3-beta here, although its first alternative names
    // exactly that version.
    return false;
  }
  return std::any_of(sets.begin(), sets.end(),
                     [&](const detail::ComparatorSet& s) { return test_set(s, v, include_prerelease); });
}

bool is_newer(std::string_view a, std::string_view b) {
  const auto va = parse_version(a);
  const auto vb = parse_version(b);
  // Both must have parsed before either is dereferenced. With equal precedence the text decides,
  // so 1.0.0+a counts as newer than 1.0.0.
  return va && vb && (*va <=> *vb) > 0;
}

}  // namespace formats::semver

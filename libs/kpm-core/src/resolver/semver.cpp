/*
 * Parses Unity editor versions such as 2021.3.5f1 and decides whether one meets a package's
 * minimum. `UnityVersion::parse` reads major and minor and leaves anything after the second dot to
 * `parse_release_suffix`, which `satisfies` also uses for the required release. Parsers return
 * none for malformed text, and `parse_str` turns that into an error with a message.
 */
#include "kpm-core/semver.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <base/number.hpp>
#include <records/utf8.hpp>

namespace kpm_core::semver {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// Leaves `out` untouched when the text is not a number that fits 32 bits.
bool parse_u32(std::string_view s, std::uint32_t& out) {
  const auto value = base::parse_unsigned<std::uint32_t>(s, base::Plus::allowed);
  if (value) out = *value;
  return value.has_value();
}

}  // namespace

// Orders release stages from alpha to patch. Any letter not listed, `b` among them, ranks 1,
// between `a` and `f`.
int stage_rank(char stage) {
  switch (stage) {
    case 'a': return 0;
    case 'f': return 2;
    case 'p': return 3;
    default: return 1;
  }
}

// Splits at the first letter: "5f1" gives patch 5, stage `f`, build 1. Text with no letter, with
// nothing before it or with nothing after it gives none.
std::optional<UnityRelease> parse_release_suffix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && !is_alpha(text[i])) ++i;
  if (i == 0 || i == text.size()) return std::nullopt;
  UnityRelease out;
  out.stage = text[i];
  const std::string_view build = text.substr(i + 1);
  if (build.empty() || build == "+" || build == "-") return std::nullopt;
  if (!parse_u32(text.substr(0, i), out.patch) || !parse_u32(build, out.build)) return std::nullopt;
  return out;
}

std::expected<UnityVersion, errors::Error> UnityVersion::parse_str(std::string_view text) {
  if (auto parsed = parse(text)) return *parsed;
  return std::unexpected(errors::Error::message(fmt::format("`{}` is not a Unity version", text)));
}

// For "2021.3.5f1" the first dot yields major 2021, the second minor 3, and "5f1" goes to the
// suffix parser. "2021.3" has no second dot and leaves `release` empty, but "2021.3." is refused
// because its suffix is empty.
std::optional<UnityVersion> UnityVersion::parse(std::string_view text) {
  const std::string_view t = records::trim_white_space(text);
  const auto dot = t.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view rest = t.substr(dot + 1);
  const auto dot2 = rest.find('.');
  const std::string_view minor = rest.substr(0, dot2);
  if (minor.empty()) return std::nullopt;
  UnityVersion out;
  if (!parse_u32(t.substr(0, dot), out.major) || !parse_u32(minor, out.minor)) return std::nullopt;
  if (dot2 != std::string_view::npos) {
    out.release = parse_release_suffix(rest.substr(dot2 + 1));
    if (!out.release) return std::nullopt;
  }
  return out;
}

// The first field that differs decides. Release parts count only if both sides have a readable
// one; otherwise equal major and minor suffice. For example, 2021.3.5f1 meets 2021.3 with release
// "5b9", because stage `f` ranks 2 against 1 and the build is not reached.
bool UnityVersion::satisfies(const UnityVersion& required, std::optional<std::string_view> required_release) const {
  if (major != required.major) return major > required.major;
  if (minor != required.minor) return minor > required.minor;
  if (!required_release || !release) return true;
  const auto need = parse_release_suffix(*required_release);
  if (!need) return true;
  if (release->patch != need->patch) return release->patch > need->patch;
  const int have_rank = stage_rank(release->stage);
  const int need_rank = stage_rank(need->stage);
  if (have_rank != need_rank) return have_rank > need_rank;
  return release->build >= need->build;
}

std::string UnityVersion::to_string() const {
  if (!release) return fmt::format("{}.{}", major, minor);
  return fmt::format("{}.{}.{}{}{}", major, minor, release->patch, release->stage, release->build);
}

// Stricter than `parse`: the text must be digits, one dot and digits, so surrounding spaces, signs
// and a release part are all refused.
std::optional<UnityVersion> parse_unity_major_minor(std::string_view text) {
  auto parsed = UnityVersion::parse(text);
  if (!parsed || parsed->release) return std::nullopt;
  const auto dot = text.find('.');
  if (dot == std::string_view::npos || !all_digits(text.substr(0, dot)) || !all_digits(text.substr(dot + 1))) {
    return std::nullopt;
  }
  return parsed;
}

}  // namespace kpm_core::semver

// links: kpm_core
// Feeds arbitrary text to the version, range and Unity version readers. The
// input is "version\nrange"; each half is also tried as the other kind. A
// version that parses must print from its parts and parse again equal; a
// range must read again from its own text and match alike; matching with
// pre-releases included may only widen a range, but for the pre-releases of
// 0.0.0: as in npm, ">=0.0.0" means any version only while pre-releases are
// left out, and then it admits 0.0.0-x where another comparator does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kpm-core/semver.hpp"

namespace {

namespace semver = kpm_core::semver;

std::string print(const semver::Version& v) {
  std::string out = std::to_string(v.major()) + "." + std::to_string(v.minor()) + "." + std::to_string(v.patch());
  for (std::size_t i = 0; i < v.prerelease().size(); ++i) out += (i == 0 ? "-" : ".") + v.prerelease()[i];
  for (std::size_t i = 0; i < v.build().size(); ++i) out += (i == 0 ? "+" : ".") + v.build()[i];
  return out;
}

void version(std::string_view text) {
  auto v = semver::parse_version(text);
  if (!v) return;
  auto again = semver::parse_version(print(*v));
  if (!again || !(*again == *v) || semver::Version::compare_precedence(*again, *v) != 0) std::abort();
}

void range(std::string_view range_text, std::string_view version_text) {
  auto r = semver::parse_range(range_text);
  if (!r) return;
  auto again = semver::parse_range(r->text());
  if (!again) std::abort();
  auto v = semver::parse_version(version_text);
  if (!v) return;
  const bool plain = r->satisfies(*v, false);
  const bool widened = r->satisfies(*v, true);
  const bool of_zero = v->major() == 0 && v->minor() == 0 && v->patch() == 0 && !v->prerelease().empty();
  if (plain && !widened && !of_zero) std::abort();
  if (again->satisfies(*v, false) != plain || again->satisfies(*v, true) != widened) std::abort();
}

void unity(std::string_view text) {
  auto u = semver::UnityVersion::parse(text);
  if (!u) return;
  auto again = semver::UnityVersion::parse(u->to_string());
  if (!again || !(*again == *u)) std::abort();
  (void)u->satisfies(*u, std::nullopt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto cut = bytes.find('\n');
  const std::string_view first = bytes.substr(0, cut);
  const std::string_view second = cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1);
  version(first);
  version(second);
  range(second, first);
  range(first, second);
  unity(first);
  (void)semver::is_newer(first, second);
  return 0;
}

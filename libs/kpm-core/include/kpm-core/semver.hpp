#pragma once

// Package versions and dependency ranges (the shared Semantic Versioning and
// npm range rules of formats/semver.hpp, under the package manager's names),
// and Unity editor versions.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "formats/semver.hpp"
#include "kpm-core/errors.hpp"

namespace kpm_core::semver {

using formats::semver::check_semver;
using formats::semver::is_newer;
using formats::semver::parse_range;
using formats::semver::parse_version;
using formats::semver::Range;
using formats::semver::strip_build_metadata;
using formats::semver::Version;

// Rank of a Unity release stage letter: a 0, f 2, p 3, any other letter 1.
int stage_rank(char stage);

struct UnityRelease {
  std::uint32_t patch = 0;
  char stage = 'f';
  std::uint32_t build = 0;
  friend bool operator==(const UnityRelease&, const UnityRelease&) = default;
};

// "9f1" -> {9, 'f', 1}.
std::optional<UnityRelease> parse_release_suffix(std::string_view text);

struct UnityVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::optional<UnityRelease> release;

  // "2022.3" or "2022.3.22f1", surrounding whitespace removed.
  static std::optional<UnityVersion> parse(std::string_view text);
  // The same for an editor version read from a project; a text that is none
  // is `Error::Message` "`<text>` is not a Unity version".
  static std::expected<UnityVersion, errors::Error> parse_str(std::string_view text);

  // Whether this editor meets `required` (major.minor) with an optional
  // required release such as "22f1".
  bool satisfies(const UnityVersion& required, std::optional<std::string_view> required_release) const;

  // major.minor, then .patch stage build when there is a release part.
  std::string to_string() const;

  friend bool operator==(const UnityVersion&, const UnityVersion&) = default;
};

// The manifest's `unity` key: exactly digits '.' digits.
std::optional<UnityVersion> parse_unity_major_minor(std::string_view text);

}  // namespace kpm_core::semver

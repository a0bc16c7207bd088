#pragma once

// Versions (Semantic Versioning 2.0.0) and ranges in npm's range syntax
// with npm's matching rules.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace formats::semver {

namespace detail {

// What ordering looks at: the numbers and the pre-release identifiers.
struct Precedence {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;

  std::strong_ordering compare(const Precedence& other) const;
  bool same_triple(const Precedence& other) const {
    return major == other.major && minor == other.minor && patch == other.patch;
  }
};

enum class Op : std::uint8_t { any, eq, lt, le, gt, ge };

struct Comparator {
  Op op = Op::any;
  Precedence version;  // unused for `any`
};

// One alternative of a range: every comparator must hold.
struct ComparatorSet {
  std::vector<Comparator> comparators;
  bool matches_nothing = false;
  bool is_any() const;
};

struct Desugared {
  std::vector<ComparatorSet> sets;
};

}  // namespace detail

class Version {
 public:
  const std::string& text() const { return text_; }
  std::uint64_t major() const { return parsed_.major; }
  std::uint64_t minor() const { return parsed_.minor; }
  std::uint64_t patch() const { return parsed_.patch; }
  const std::vector<std::string>& prerelease() const { return parsed_.prerelease; }
  const std::vector<std::string>& build() const { return build_; }
  bool is_prerelease() const { return !parsed_.prerelease.empty(); }

  // SemVer 2.0.0 precedence alone (build metadata ignored).
  static std::strong_ordering compare_precedence(const Version& a, const Version& b) {
    return a.parsed_.compare(b.parsed_);
  }
  // Precedence, then the texts byte-wise: 1.0.0 < 1.0.0+a.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return a.text_ == b.text_; }

  const detail::Precedence& precedence() const { return parsed_; }

 private:
  friend std::optional<Version> parse_version(std::string_view text);
  Version() = default;
  std::string text_;
  detail::Precedence parsed_;
  std::vector<std::string> build_;
};

// The Semantic Versioning 2.0.0 grammar, nothing else (build metadata allowed).
bool check_semver(std::string_view text);

// A strict version of at most 256 bytes; surrounding blanks are refused.
std::optional<Version> parse_version(std::string_view text);

// Where build metadata starts (the first '+'), if anywhere.
std::optional<std::size_t> strip_build_metadata(std::string_view text);

class Range {
 public:
  // The trimmed source text.
  const std::string& text() const { return text_; }

  // npm's matching: without include_prerelease a pre-release version only
  // matches an alternative that names a pre-release of the same
  // major.minor.patch.
  bool satisfies(const Version& version, bool include_prerelease) const;

 private:
  friend std::optional<Range> parse_range(std::string_view text);
  Range() = default;
  std::string text_;
  detail::Desugared plain_;            // bounds as read without pre-releases
  detail::Desugared with_prerelease_;  // lower bounds widened to their -0
};

// An npm range. Empty (after trimming) and neighbouring ^/~ operators are refused.
std::optional<Range> parse_range(std::string_view text);

// Whether version text `a` is newer than `b`: precedence first, then the
// texts byte-wise. False when either does not parse.
bool is_newer(std::string_view a, std::string_view b);

}  // namespace formats::semver

#pragma once
// The update feed: the endpoint's placeholders, and one feed document read
// with the version rule and the choice of this platform's entry.

#include <optional>
#include <string>
#include <string_view>

#include "self_update/staged_update.hpp"

namespace orvane::self_update {

// This build's platform: the feed entry keys tried, in order.
inline constexpr std::string_view feed_target = "linux";
inline constexpr std::string_view feed_arch = "x86_64";
inline constexpr std::string_view feed_bundle_type = "elf";

// A failed check; `no_platform_entry` marks the feed that has no build for us.
struct CheckError {
  std::string text;
  bool no_platform_entry = false;
};

// Endpoint placeholders replaced (also in their percent-encoded forms).
std::string expand_endpoint(std::string_view endpoint, std::string_view current_version);

// An update, nothing, or why not. A document that is not usable gives
// `document_error` set: the next endpoint is tried.
struct FeedOutcome {
  std::optional<LauncherUpdate> update;
  std::optional<CheckError> error;
  bool document_error = false;
};
FeedOutcome read_feed(std::string_view body, std::string_view current_version);

// A feed or signed version with its leading 'v's dropped.
std::string_view without_leading_v(std::string_view version);

}  // namespace orvane::self_update

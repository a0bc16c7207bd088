#pragma once
// The update feed: the endpoint's placeholders, and one feed document read
// with the version rule and the choice of this platform's entry.

#include <optional>
#include <string>
#include <string_view>

#include "self_update/errors.hpp"
#include "self_update/staged_update.hpp"

namespace orvane::self_update {

// This build's platform: the feed entry keys tried, in order.
inline constexpr std::string_view feed_target = "linux";
inline constexpr std::string_view feed_arch = "x86_64";
inline constexpr std::string_view feed_bundle_type = "elf";

// Endpoint placeholders replaced (also in their percent-encoded forms).
std::string expand_endpoint(std::string_view endpoint, std::string_view current_version);

// An update, nothing, or why not. A document that is not usable fails with
// `feed_document`: the next endpoint is tried.
struct FeedOutcome {
  std::optional<LauncherUpdate> update;
  std::optional<SelfUpdateError> error;
};
FeedOutcome read_feed(std::string_view body, std::string_view current_version);

// A feed or signed version with its leading 'v's dropped.
std::string_view without_leading_v(std::string_view version);

}  // namespace orvane::self_update

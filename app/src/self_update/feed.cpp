/*
 * Turns an endpoint template into a request URL and a feed body into a decision about updating.
 * The body is parsed as JSON, mapped onto a document struct through the record codecs, validated
 * in full, and only then compared with the running version. The outcome holds an update, an error,
 * or neither, the last meaning that nothing newer is offered. Nothing is kept between calls, so
 * each endpoint's answer can be judged separately.
 */
#include "self_update/feed.hpp"

#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "formats/semver.hpp"
#include "records/instant.hpp"
#include "records/records.hpp"

namespace orvane::self_update {

namespace {

struct PlatformEntry {
  std::string url;
  std::string signature;
};

// A feed comes in two forms: `platforms` maps entry keys to builds, or `url` and `signature` at
// the top level describe a single build. Once `platforms` is present, even empty, read_feed
// ignores the top-level pair.
struct FeedDocument {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

}  // namespace
}  // namespace orvane::self_update

namespace records {
template <>
struct Codec<orvane::self_update::PlatformEntry> : Record<orvane::self_update::PlatformEntry> {
  using T = orvane::self_update::PlatformEntry;
  static constexpr std::string_view name = "RemoteReleaseData";
  static constexpr auto fields = std::tuple(field<&T::url>("url"), field<&T::signature>("signature"));
};
template <>
struct Codec<orvane::self_update::FeedDocument> : Record<orvane::self_update::FeedDocument> {
  using T = orvane::self_update::FeedDocument;
  static constexpr std::string_view name = "RemoteRelease";
  // Only `version` is required here. What else must be present depends on the feed's form, so
  // read_feed checks that after decoding.
  static constexpr auto fields =
      std::tuple(field<&T::version>("version"), field<&T::notes>("notes").optional(),
                 field<&T::pub_date>("pub_date").optional(), field<&T::platforms>("platforms").optional(),
                 field<&T::url>("url").optional(), field<&T::signature>("signature").optional());
};
}  // namespace records

namespace orvane::self_update {

namespace {

// The search resumes behind the inserted text, so a value that contains `from` cannot make the
// loop run forever. `from` must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool is_url(std::string_view text) {
  auto parsed = boost::urls::parse_absolute_uri(text);
  return parsed && !parsed->host().empty();
}

// The entry keys this build reads, the installer-kind one first.
std::vector<std::string> candidate_keys() {
  // With the current constants these are "linux-x86_64-elf", then "linux-x86_64".
  return {fmt::format("{}-{}-{}", feed_target, feed_arch, feed_bundle_type),
          fmt::format("{}-{}", feed_target, feed_arch)};
}

}  // namespace

// Drops repeated lower-case 'v's too: "vv1.2.0" gives "1.2.0", and "v" gives an empty view. The
// result points into the caller's text, which must outlive it.
std::string_view without_leading_v(std::string_view version) {
  while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  return version;
}

std::string expand_endpoint(std::string_view endpoint, std::string_view current_version) {
  std::string url(endpoint);
  const std::pair<std::string_view, std::string_view> values[] = {{"current_version", current_version},
                                                                  {"target", feed_target},
                                                                  {"arch", feed_arch},
                                                                  {"bundle_type", feed_bundle_type}};
  for (const auto& [name, value] : values) {
    // Doubled braces are fmt escapes: for `arch` the pattern comes out as "{{arch}}", and on the
    // next line as "%7B%7Barch%7D%7D".
    replace_all(url, fmt::format("{{{{{}}}}}", name), value);
    replace_all(url, fmt::format("%7B%7B{}%7D%7D", name), value);
  }
  return url;
}

FeedOutcome read_feed(std::string_view body, std::string_view current_version) {
  FeedOutcome out;
  auto bad_document = [&](std::string text) {
    out.error = SelfUpdateError{SelfUpdateFailure::feed_document, std::move(text)};
    return out;
  };
  auto value = records::parse(body);
  if (!value) {
    out.error = SelfUpdateError{SelfUpdateFailure::feed_unreadable, value.error().message()};
    return out;
  }
  auto doc = records::from_value<FeedDocument>(*value);
  if (!doc) return bad_document(doc.error().message());

  // Validation comes before the comparison with the running version, so a malformed document is
  // reported even when it offers nothing newer.
  auto version = formats::semver::parse_version(without_leading_v(doc->version));
  if (!version) return bad_document(fmt::format("invalid value for `version`: {}", doc->version));
  // The date is only checked; the update carries the feed's own text.
  if (doc->pub_date) {
    if (auto date = records::parse_rfc3339(*doc->pub_date); !date) {
      return bad_document("invalid value for `pub_date`: " + date.error());
    }
  }
  if (doc->platforms) {
    // Entries for other platforms are checked as well: one bad URL rejects the whole document.
    for (const auto& [key, entry] : *doc->platforms) {
      if (!is_url(entry.url)) return bad_document(fmt::format("invalid value for `url` of `{}`: {}", key, entry.url));
    }
  } else {
    if (!doc->url) return bad_document("the `url` field was not set on the updater response");
    if (!doc->signature) return bad_document("the `signature` field was not set on the updater response");
    if (!is_url(*doc->url)) return bad_document(fmt::format("invalid value for `url`: {}", *doc->url));
  }

  auto current = formats::semver::parse_version(without_leading_v(current_version));
  if (!current) {
    out.error = SelfUpdateError{SelfUpdateFailure::bad_running_version,
                                fmt::format("the running version `{}` is not a semantic version", current_version)};
    return out;
  }
  // Only a newer build is an update; a lower one is never offered.
  if (!(*version > *current)) return out;

  LauncherUpdate update;
  // The text comes from the version parsed without its leading 'v', and is what the staged build's
  // version is later compared with.
  update.version = version->text();
  update.notes = doc->notes;
  update.pub_date = doc->pub_date;
  const auto keys = candidate_keys();
  if (!doc->platforms) {
    update.download_url = *doc->url;
    update.signature = *doc->signature;
    out.update = std::move(update);
    return out;
  }
  // The first key found wins, so an entry for this bundle type is preferred to the general one.
  for (const auto& key : keys) {
    auto it = doc->platforms->find(key);
    if (it == doc->platforms->end()) continue;
    update.download_url = it->second.url;
    update.signature = it->second.signature;
    out.update = std::move(update);
    return out;
  }
  // Reached only when the version is newer; an older or equal one has already returned without an
  // error. The message names the most specific key.
  out.error =
      SelfUpdateError{SelfUpdateFailure::no_platform_entry,
                      fmt::format("the platform `{}` was not found in the response `platforms` object", keys.front())};
  return out;
}

}  // namespace orvane::self_update

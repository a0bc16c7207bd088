/*
 * Turns the text of a listing into packages, versions and warnings, or into one error that gathers
 * the issues found. The outline reader splits the text first; then each version's own text is
 * read, checked and built in turn, with `Built` carrying results and failures back to
 * `parse_listing`. An unusable package name or version key costs a warning and that entry, while
 * an issue in a version's content fails the whole listing. A refused text is parsed a second time
 * in full to get its error message. A built version keeps its source text, from which the full
 * manifest can be read later.
 */
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "kpm-core/repo.hpp"
#include "repositories/listing_outline.hpp"
#include "support/bom.hpp"
#include <base/ascii.hpp>

namespace kpm_core::repo {

namespace {

using errors::Error;
using errors::IssueCode;
using errors::Issues;

// The pointer leads into `m.raw`, so it must not be used once `build_version` has emptied that
// object.
const records::Value* member(const manifest::PackageManifest& m, std::string_view key) { return m.raw.find(key); }

// A member of the wrong type reads as absent, without an issue.
std::optional<std::string> string_member(const manifest::PackageManifest& m, std::string_view key) {
  const records::Value* v = member(m, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// Exactly 64 hex digits, of either case.
bool is_hex_digest(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// A reason can stand here with `yanked` false; `is_yanked` counts such a version as yanked too.
struct Withdrawal {
  bool yanked = false;
  std::optional<std::string> reason;
};

// The top-level `yanked` wins when it is true or a string; a false one does not settle the matter,
// and `mpm-get` is asked next. So `yanked: false` beside `mpm-get: {yanked: "broken"}` gives true
// with the reason "broken". A string counts as yanked even when it is empty.
Withdrawal withdrawal(const manifest::PackageManifest& m) {
  const auto reason = [&] { return string_member(m, "yankedReason"); };
  const records::Value* yanked = member(m, "yanked");
  if (yanked != nullptr && yanked->is_bool() && yanked->as_bool()) return {true, reason()};
  if (yanked != nullptr && yanked->is_string()) return {true, yanked->as_string()};
  const records::Value* mpm = member(m, "mpm-get");
  const records::Value* second = mpm != nullptr ? mpm->find("yanked") : nullptr;
  if (second != nullptr && second->is_string()) return {true, second->as_string()};
  if (second != nullptr && second->is_bool()) return {second->as_bool(), reason()};
  return {false, reason()};
}

manifest::StringMap headers_of(const manifest::PackageManifest& m) {
  manifest::StringMap out;
  const records::Value* v = member(m, "headers");
  if (v == nullptr || !v->is_object()) return out;
  std::vector<records::Member> entries = v->as_object().members();
  // Stable, so entries with equal keys stay in document order and `header_pairs` keeps the later
  // one.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  header_pairs(entries, out);
  return out;
}

Error listing_error(Issues issues) { return Error::invalid("listing", std::move(issues)); }

// The issues of one version, in check order; none when it is usable.
Issues check_version(const manifest::PackageManifest& m, std::string_view name, std::string_view version) {
  Issues issues;
  // Made only for a version that has issues: most have none.
  const auto path = [&] { return fmt::format("packages.{}.versions.{}", name, version); };
  // Compared as text, not as semver: the key `1.2.0` over a manifest for `1.2.0+a` is a mismatch.
  if (m.version != version) {
    issues.push(IssueCode::version_key_mismatch, path(),
                fmt::format("version key `{}` holds a manifest for `{}`", version, m.version));
  }
  if (m.name != name) {
    issues.push(IssueCode::version_key_mismatch, path(),
                fmt::format("package key `{}` holds a manifest for `{}`", name, m.name));
  }
  // `build_version` dereferences `url` and `zipSHA256` without a test, so it may only get a
  // manifest that passed these checks. An empty `url` string passes.
  const records::Value* url = member(m, "url");
  if (url == nullptr || !url->is_string()) {
    issues.push(IssueCode::missing_field, path() + ".url", "the version has no download `url`");
  }
  const records::Value* digest = member(m, "zipSHA256");
  if (digest == nullptr || !digest->is_string()) {
    issues.push(IssueCode::missing_zip_sha256, path() + ".zipSHA256", "the version has no `zipSHA256`");
  } else if (!is_hex_digest(digest->as_string())) {
    issues.push(IssueCode::invalid_field, path() + ".zipSHA256", "`zipSHA256` is not a hex SHA-256");
  }
  return issues;
}

// Read from its own text with repeats kept: a member named twice makes the
// whole publisher absent, as a member of the wrong type does.
std::optional<Publisher> publisher_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto value = records::parse_keeping_repeats(*text);
  if (!value) return std::nullopt;
  auto read = Publisher::from_value(std::move(*value));
  if (!read) return std::nullopt;
  return std::move(*read);
}

// `m.raw` holds the used members only; the version keeps its whole text
// instead, for what reads the rest.
std::shared_ptr<const ListingVersion> build_version(manifest::PackageManifest m, semver::Version parsed,
                                                    std::optional<Publisher> publisher, std::string listed) {
  std::optional<std::uint64_t> size;
  // A size that is not an unsigned number, such as -1 or "12", leaves the field empty and does not
  // fail the version.
  if (const records::Value* v = member(m, "size");
      v != nullptr && v->is_number() && v->as_number().kind == records::Number::Kind::Unsigned) {
    size = v->as_number().u;
  }
  auto [yanked, reason] = withdrawal(m);
  std::string url = member(m, "url")->as_string();
  // Lowercased because the check lets either case through, so equal digests also compare equal as
  // text.
  std::string digest = base::to_lower(member(m, "zipSHA256")->as_string());
  auto published_at = string_member(m, "publishedAt");
  auto headers = headers_of(m);
  auto signature = string_member(m, "signature");
  // Whatever is needed from the raw members has to be read above this line.
  m.raw = records::Object();
  return std::make_shared<const ListingVersion>(ListingVersion{
      .manifest = std::move(m),
      .version = std::move(parsed),
      .url = std::move(url),
      .zip_sha256 = std::move(digest),
      .size = size,
      .published_at = std::move(published_at),
      .publisher = std::move(publisher),
      .headers = std::move(headers),
      .signature = std::move(signature),
      .yanked = yanked,
      .yanked_reason = std::move(reason),
      .listed = std::move(listed),
  });
}

// The document's own read gives the error of a listing the outline refuses.
Error unreadable(std::string_view text) {
  // The full parse can succeed where the outline refused, since the outline may accept less; the
  // general message covers that case.
  auto raw = RawListing::parse(text);
  Issues issues;
  issues.push_back(errors::Issue{raw ? std::string("the listing could not be read") : raw.error().message(),
                                 std::nullopt, IssueCode::invalid_json});
  return listing_error(std::move(issues));
}

using OutlinePackages = std::vector<std::pair<std::string, outline::Package>>;

// The packages of the document, in its order. One thread builds them: the
// launcher keeps to one malloc arena, where threads that allocate this much
// only wait for each other.
struct Built {
  std::vector<ParsedPackage> packages;
  std::vector<std::string> warnings;
  // Once this holds an issue, further versions are still checked but no longer built.
  Issues issues;
  bool unreadable = false;  // a version the whole reading refuses
};

void build_packages(OutlinePackages& packages, Built& out) {
  for (auto& [name, package] : packages) {
    if (!manifest::is_safe_name(name)) {
      out.warnings.push_back(fmt::format("`{}` is not a usable package name, skipped", name));
      continue;
    }
    // The name is copied, because the warnings and issue paths below still use it.
    ParsedPackage parsed{name, {}};
    parsed.versions.reserve(package.versions.items.size());
    for (auto& [version, raw] : package.versions.items) {
      auto semver = semver::parse_version(version);
      // Tested before the version's text is read, so the content of a skipped version can never
      // fail the listing.
      if (!semver) {
        out.warnings.push_back(fmt::format("{} {}: not a semver version, skipped", name, version));
        continue;
      }
      // The outline took only versions the whole reading reads; should one
      // still not read, the listing fails rather than lose it.
      auto members = outline::read_version(raw.text);
      if (!members) {
        out.unreadable = true;
        // Leaves `out` half filled; `parse_listing` looks at `unreadable` before it uses anything
        // else.
        return;
      }
      manifest::PackageManifest m = manifest::PackageManifest::from_json(std::move(members->used));
      Issues found = check_version(m, name, version);
      if (!found.empty()) {
        for (auto& issue : found) out.issues.push_back(std::move(issue));
        // Goes on to the next version, so one error names the issues of the whole document.
        continue;
      }
      // A failed document keeps nothing, so stop building once it has failed.
      if (out.issues.empty()) {
        parsed.versions.push_back(
            build_version(std::move(m), std::move(*semver), publisher_of(members->publisher), std::move(raw.text)));
      }
    }
    // A package whose versions were all skipped is still listed, with no versions.
    out.packages.push_back(std::move(parsed));
  }
}

}  // namespace

// Takes a plain string or the string `name` of an object; anything else gives none.
std::optional<std::string> author_name(const records::Value& value) {
  if (value.is_string()) return value.as_string();
  if (const records::Value* name = value.find("name"); name != nullptr && name->is_string()) return name->as_string();
  return std::nullopt;
}

void header_pairs(std::span<const records::Member> entries, manifest::StringMap& into) {
  for (const auto& entry : entries) {
    // A value that is not a string keeps its key with an empty value, so `X-Try: 3` becomes
    // `X-Try` with "". A later entry replaces an earlier one of the same key.
    into.insert_or_assign(entry.key, entry.value.is_string() ? entry.value.as_string() : std::string());
  }
}

const ParsedPackage* ParsedListing::find(std::string_view package) const {
  for (const auto& p : packages) {
    if (p.name == package) return &p;
  }
  return nullptr;
}

// Checks in a fixed order: readable text, a `packages` member, readable versions, then issues. An
// empty `packages` object is accepted and gives a listing without packages.
std::expected<ParsedListing, Error> parse_listing(std::string_view body) {
  const std::string_view text = detail::without_bom(body);
  auto document = outline::read_document(text);
  if (!document) return std::unexpected(unreadable(text));
  if (!document->packages) {
    Issues issues;
    issues.push(IssueCode::missing_packages, "packages", "the listing has no `packages`");
    return std::unexpected(listing_error(std::move(issues)));
  }

  Built built;
  built.packages.reserve(document->packages->items.size());
  build_packages(document->packages->items, built);
  // Comes before the issues, so an unreadable version is reported as such even when earlier
  // versions had issues.
  if (built.unreadable) return std::unexpected(unreadable(text));
  if (!built.issues.empty()) return std::unexpected(listing_error(std::move(built.issues)));
  ParsedListing out;
  out.packages = std::move(built.packages);
  out.warnings = std::move(built.warnings);

  if (document->kpm) {
    out.spec = document->kpm->spec;
    out.generated_at = std::move(document->kpm->generated_at);
    out.add_repo_url = std::move(document->kpm->add_repo_url);
  }
  // Still true to the document after the moves above: they empty members of `kpm`, not the
  // optional itself.
  out.no_meta = !document->kpm.has_value();
  out.url = std::move(document->url);
  out.id = std::move(document->id);
  if (document->name) out.name = author_name(*document->name);
  if (document->author) out.author = author_name(*document->author);
  return out;
}

// Parses the kept text anew on each call, so callers that need the result repeatedly should hold
// on to it. Without text, or when it does not parse, the answer is the stored manifest, whose
// `raw` was emptied if `build_version` made it.
manifest::PackageManifest ListingVersion::listed_manifest() const {
  if (listed.empty()) return manifest;
  auto object = records::from_text<RawVersion>(listed);
  if (!object) return manifest;
  return manifest::PackageManifest::from_listing(*object);
}

}  // namespace kpm_core::repo

/*
 * Turns the text of a repository listing into a ParsedListing, or into one error that gathers the
 * issues found. The text is first split into raw packages and versions; each version then becomes
 * a manifest, goes through check_version and, if it passes, through build_version. Trouble comes
 * in two grades: an unusable package name or a version key that is not semver is skipped with a
 * warning, while a version that fails its checks fails the whole listing. The order matters,
 * because build_version dereferences fields that check_version has proved present.
 */
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "bom.hpp"
#include "kpm-core/repo.hpp"
#include <base/ascii.hpp>

namespace kpm_core::repo {

namespace {

using errors::Error;
using errors::IssueCode;
using errors::Issues;

const records::Value* member(const manifest::PackageManifest& m, std::string_view key) { return m.raw.find(key); }

// A value of the wrong type counts as absent, so a malformed optional field does not fail the
// listing.
std::optional<std::string> string_member(const manifest::PackageManifest& m, std::string_view key) {
  const records::Value* v = member(m, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// Lower-cased, and exactly 64 hex digits; else none.
std::optional<std::string> hex_digest(std::string text) {
  if (text.size() != 64) return std::nullopt;
  for (char& c : text) {
    // Lowered first, so digests that differ only in case come out equal and the test below needs
    // only small letters.
    c = base::to_lower(c);
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return text;
}

// `reason` can be set while `yanked` is false, so test the flag and not the reason.
struct Withdrawal {
  bool yanked = false;
  std::optional<std::string> reason;
};

// The first usable answer wins. `yanked: true` takes its reason from `yankedReason`; `yanked:
// "broken"` is withdrawn with the reason "broken", and even an empty string withdraws. `yanked:
// false` does not settle it: `yanked` inside `mpm-get` is read next and can still withdraw the
// version.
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
  // Sorted by bytes, so `B` comes before `a`. The sort is stable, so if a key is repeated its
  // later entry is inserted last and wins.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  header_pairs(entries, out);
  return out;
}

Error listing_error(Issues issues) { return Error::invalid("listing", std::move(issues)); }

// The issues of one version, in check order; none when it is usable.
Issues check_version(const manifest::PackageManifest& m, std::string_view name, std::string_view version,
                     const std::string& path) {
  // The checks do not stop at the first issue, so one version can report a wrong name, a missing
  // url and a bad digest together.
  Issues issues;
  // Compared as text, not as versions: key `1.0.0` with a manifest saying `1.0.0+a` is a mismatch.
  if (m.version != version) {
    issues.push(IssueCode::version_key_mismatch, path,
                fmt::format("version key `{}` holds a manifest for `{}`", version, m.version));
  }
  if (m.name != name) {
    issues.push(IssueCode::version_key_mismatch, path,
                fmt::format("package key `{}` holds a manifest for `{}`", name, m.name));
  }
  const records::Value* url = member(m, "url");
  if (url == nullptr || !url->is_string()) {
    issues.push(IssueCode::missing_field, path + ".url", "the version has no download `url`");
  }
  const records::Value* digest = member(m, "zipSHA256");
  if (digest == nullptr || !digest->is_string()) {
    issues.push(IssueCode::missing_zip_sha256, path + ".zipSHA256", "the version has no `zipSHA256`");
  } else if (!hex_digest(digest->as_string())) {
    issues.push(IssueCode::invalid_field, path + ".zipSHA256", "`zipSHA256` is not a hex SHA-256");
  }
  return issues;
}

// Read from its own text with repeats kept: a member named twice makes the
// whole publisher absent, as a member of the wrong type does.
std::optional<Publisher> publisher_of(const RawVersion& object) {
  const records::RawJson* raw = object.find("publisher");
  if (raw == nullptr) return std::nullopt;
  auto value = records::parse_keeping_repeats(raw->text);
  if (!value) return std::nullopt;
  auto read = Publisher::from_value(std::move(*value));
  if (!read) return std::nullopt;
  return std::move(*read);
}

// Call only after check_version found no issues: `url` and `zipSHA256` are dereferenced here
// without a test.
std::shared_ptr<const ListingVersion> build_version(manifest::PackageManifest m, semver::Version parsed,
                                                    std::optional<Publisher> publisher) {
  std::optional<std::uint64_t> size;
  if (const records::Value* v = member(m, "size");
      v != nullptr && v->is_number() && v->as_number().kind == records::Number::Kind::Unsigned) {
    size = v->as_number().u;
  }
  // Every read of `m` has to come before the initialiser below moves it into `.manifest`; the
  // initialisers run in order, so a later read would see a moved-from manifest.
  auto [yanked, reason] = withdrawal(m);
  std::string url = member(m, "url")->as_string();
  std::string digest = *hex_digest(member(m, "zipSHA256")->as_string());
  auto published_at = string_member(m, "publishedAt");
  auto headers = headers_of(m);
  auto signature = string_member(m, "signature");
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
  });
}

}  // namespace

// Accepts both forms, `"Ann"` and `{"name": "Ann"}`; parse_listing also uses it for the listing's
// own name.
std::optional<std::string> author_name(const records::Value& value) {
  if (value.is_string()) return value.as_string();
  if (const records::Value* name = value.find("name"); name != nullptr && name->is_string()) return name->as_string();
  return std::nullopt;
}

// A value that is not a string is stored as an empty one instead of being dropped, so the header's
// name is still known. A key already in `into` is overwritten.
void header_pairs(std::span<const records::Member> entries, manifest::StringMap& into) {
  for (const auto& entry : entries) {
    into.insert_or_assign(entry.key, entry.value.is_string() ? entry.value.as_string() : std::string());
  }
}

// A linear search that gives null when nothing matches. The pointer leads into `packages` and is
// invalid once that vector is changed or destroyed.
const ParsedPackage* ParsedListing::find(std::string_view package) const {
  for (const auto& p : packages) {
    if (p.name == package) return &p;
  }
  return nullptr;
}

std::expected<ParsedListing, Error> parse_listing(std::string_view body) {
  // A leading byte order mark is not part of the JSON grammar, so it is taken off before parsing.
  auto raw = RawListing::parse(detail::without_bom(body));
  if (!raw) {
    Issues issues;
    issues.push_back(errors::Issue{raw.error().message(), std::nullopt, IssueCode::invalid_json});
    return std::unexpected(listing_error(std::move(issues)));
  }
  // Absent is an error, but an empty collection goes on and yields a listing without packages.
  if (!raw->packages) {
    Issues issues;
    issues.push(IssueCode::missing_packages, "packages", "the listing has no `packages`");
    return std::unexpected(listing_error(std::move(issues)));
  }

  ParsedListing out;
  Issues issues;
  out.packages.reserve(raw->packages->size());
  for (auto& [name, package] : *raw->packages) {
    if (!manifest::is_safe_name(name)) {
      out.warnings.push_back(fmt::format("`{}` is not a usable package name, skipped", name));
      continue;
    }
    ParsedPackage parsed{name, {}};
    parsed.versions.reserve(package.versions.size());
    for (auto& [version, object] : package.versions) {
      auto semver = semver::parse_version(version);
      if (!semver) {
        out.warnings.push_back(fmt::format("{} {}: not a semver version, skipped", name, version));
        continue;
      }
      const std::string path = fmt::format("packages.{}.versions.{}", name, version);
      manifest::PackageManifest m = manifest::PackageManifest::from_listing(object);
      Issues found = check_version(m, name, version, path);
      if (!found.empty()) {
        // Moved into the document's list and the loop goes on, so a single error names the
        // problems of all failing versions.
        for (auto& issue : found) issues.push_back(std::move(issue));
        continue;
      }
      // A failed document keeps nothing, so stop building once it has failed.
      if (issues.empty())
        parsed.versions.push_back(build_version(std::move(m), std::move(*semver), publisher_of(object)));
    }
    // Kept even when each of its versions was skipped, so a package here may have none.
    out.packages.push_back(std::move(parsed));
  }
  // Warnings gathered so far are lost with `out` when the listing fails.
  if (!issues.empty()) return std::unexpected(listing_error(std::move(issues)));

  if (raw->kpm) {
    out.spec = raw->kpm->spec;
    out.generated_at = std::move(raw->kpm->generated_at);
    out.add_repo_url = std::move(raw->kpm->add_repo_url);
  }
  // Moving members out of the block above leaves the optional itself engaged, so this still tells
  // whether the block was there.
  out.no_meta = !raw->kpm.has_value();
  out.url = std::move(raw->url);
  out.id = std::move(raw->id);
  if (raw->name) out.name = author_name(*raw->name);
  if (raw->author) out.author = author_name(*raw->author);
  return out;
}

}  // namespace kpm_core::repo

// A parsed listing keeps its versions lean: only the members the package
// manager reads are parsed, the rest of each version stays text. Held here to
// the document's whole reading (RawListing::parse, then
// PackageManifest::from_listing of each version, which every version was built
// from before): the same members, manifests and errors for random documents,
// and the same resolutions on a generated registry listing.
// Seed and count come from RC_PARAMS.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include "kpm-core/project.hpp"
#include "kpm-core/repo.hpp"
#include "kpm-core/resolver.hpp"
#include "repositories/listing_outline.hpp"

namespace {

namespace repo = kpm_core::repo;
namespace outline = kpm_core::repo::outline;
using kpm_core::manifest::PackageManifest;

// 64 hex digits in mixed case, so that the comparisons of zip_sha256 show whether the letters were
// lowered.
const std::string digest = "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789";

// The tuple holds references, so nothing is copied and both manifests must outlive the comparison.
// A field that is not listed here is not compared by any test below, so a new manifest field has
// to be added.
auto fields_of(const PackageManifest& m) {
  return std::tie(m.name, m.version, m.dependencies, m.kpm_dependencies, m.kpm_external_dependencies, m.legacy_folders,
                  m.legacy_files, m.legacy_packages, m.raw, m.display_name, m.description, m.unity, m.unity_release,
                  m.author, m.license, m.tolmek_version, m.type, m.min_kpm, m.from_mpm_dependencies, m.kpm_type);
}
bool same_manifest(const PackageManifest& a, const PackageManifest& b) { return fields_of(a) == fields_of(b); }

// Everything a version offers but its manifest's `raw` and its own text.
bool same_offer(const repo::ListingVersion& a, const repo::ListingVersion& b) {
  // Copies, because the two forms differ in `raw` by design: the lean manifest leaves it empty and
  // the whole one fills it. Emptying both lets the remaining fields be compared.
  PackageManifest lean_a = a.manifest;
  PackageManifest lean_b = b.manifest;
  lean_a.raw = lean_b.raw = records::Object();
  return same_manifest(lean_a, lean_b) &&
         std::tie(a.version, a.url, a.zip_sha256, a.size, a.published_at, a.publisher, a.headers, a.signature, a.yanked,
                  a.yanked_reason) == std::tie(b.version, b.url, b.zip_sha256, b.size, b.published_at, b.publisher,
                                               b.headers, b.signature, b.yanked, b.yanked_reason);
}

// The whole reading of one version, as before.
PackageManifest whole_manifest(const repo::RawVersion& version) { return PackageManifest::from_listing(version); }

// The used members of the whole reading.
records::Object used_of(const records::Object& whole) {
  // Members are taken in the order of the whole reading, so the result can be compared directly
  // with what the lean reader collected.
  records::Object out;
  for (const auto& member : whole.members())
    if (std::ranges::binary_search(outline::used_members, std::string_view(member.key)))
      out.push_back(member.key, member.value);
  return out;
}

// ---- random documents

std::string in_quotes(std::string_view text) { return fmt::format("\"{}\"", text); }

// Every name a manifest or a listed version is read for, written out here
// rather than taken from the reader, so a name the reader forgets shows.
const std::vector<std::string> read_names{"name",
                                          "version",
                                          "dependencies",
                                          "kpmDependencies",
                                          "mpmDependencies",
                                          "kpmExternalDependencies",
                                          "legacyFolders",
                                          "legacyFiles",
                                          "legacyPackages",
                                          "displayName",
                                          "description",
                                          "unity",
                                          "unityRelease",
                                          "author",
                                          "license",
                                          "tolmekVersion",
                                          "type",
                                          "minKpm",
                                          "kpmType",
                                          "url",
                                          "zipSHA256",
                                          "size",
                                          "publishedAt",
                                          "publisher",
                                          "yanked",
                                          "yankedReason",
                                          "mpm-get",
                                          "headers",
                                          "signature"};

// Gives a key with its quotes, ready to paste into a document. inRange widens with the test size,
// so the odds hold at full size only: one key in four from the first list, then one in forty of
// the rest that is no text. Small sizes draw 0 more often, and so the special cases.
rc::Gen<std::string> key_text() {
  return rc::gen::exec([] {
    if (*rc::gen::inRange(0, 4) == 0) {
      // Names spelled with escapes read as the names themselves.
      return *rc::gen::element<std::string>(R"("na\u006de")", R"("vers\u0069on")", R"("\u0075rl")", R"("extra")",
                                            R"("unityModules")", R"("readme")");
    }
    // Keys that are no text: the whole reading refuses them where it reads keys.
    if (*rc::gen::inRange(0, 40) == 0) return *rc::gen::element<std::string>("\"\xc3(\"", R"("\ud800")");
    return in_quotes(*rc::gen::elementOf(read_names));
  });
}

// A value 135 levels deep: too deep to parse on its own, fine as raw text.
const std::string too_deep = std::string(135, '[') + std::string(135, ']');

// `depth` bounds the recursion. Kinds 7 and 8, the random object and array, are drawn only while
// it is above zero and pass on depth - 1, so value_text(2) puts at most two random containers
// around a fixed value.
rc::Gen<std::string> value_text(int depth) {
  return rc::gen::exec([depth] {
    const int kind = *rc::gen::inRange(0, depth > 0 ? 9 : 7);
    switch (kind) {
      case 0:
        return *rc::gen::element<std::string>(R"("x")", R"("2022.3")", R"("com.a")", R"("\u00e9t\u00e9 \"q\"")",
                                              in_quotes(digest), R"("template")", R"("^1.0.0")", R"("")");
      // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer can hold. Together
      // with -3 and 1.5e3 it tries numbers that are not plain sizes.
      case 1: return *rc::gen::element<std::string>("0", "12", "-3", "1.5e3", "18446744073709551616", "4096");
      case 2: return *rc::gen::element<std::string>("true", "false", "null");
      case 3: return too_deep;
      case 4: return std::string(R"({"name":"P","id":"p1","handle":"h","verified":true})");
      // Shaped like a publisher but with `id` twice, which a reader that merges repeats would not
      // notice.
      case 5: return std::string(R"({"id":"p","id":"q","handle":"h"})");
      // A dependency map in which one range is a number instead of a string.
      case 6: return std::string(R"({"com.b":"^1.0.0","com.c":2})");
      case 7: {
        const int count = *rc::gen::inRange(0, 4);
        std::string out = "{";
        for (int i = 0; i < count; ++i) {
          if (i > 0) out += ',';
          // Nothing keeps a key from being drawn twice, so nested objects may hold repeats as
          // well.
          out += *key_text() + ":" + *value_text(depth - 1);
        }
        return out + "}";
      }
      default: {
        const int count = *rc::gen::inRange(0, 4);
        std::string out = "[";
        for (int i = 0; i < count; ++i) {
          if (i > 0) out += ", ";
          out += *value_text(depth - 1);
        }
        return out + "]";
      }
    }
  });
}

// A version object: mostly a usable version with random members around it
// (repeats included, so later ones override), sometimes anything at all.
rc::Gen<std::string> version_text(std::string name, std::string version) {
  // Captured by value, since the generator runs after this function has returned and its
  // parameters are gone.
  return rc::gen::exec([name, version] {
    if (*rc::gen::inRange(0, 12) == 0) return *value_text(2);
    std::vector<std::string> members;
    // At full size about one version in six starts without these four members, so a version that
    // lacks what it needs is tried too.
    if (*rc::gen::inRange(0, 6) != 0) {
      members.push_back(R"("name":)" + in_quotes(name));
      members.push_back(R"("version":)" + in_quotes(version));
      members.push_back(R"("url":"https://cdn.example/a.zip")");
      members.push_back(R"("zipSHA256":)" + in_quotes(digest));
    }
    const int extra = *rc::gen::inRange(0, 8);
    for (int i = 0; i < extra; ++i) {
      // The upper bound is exclusive, so size() + 1 allows a place after the last member and keeps
      // the range from being empty when there are none. The place matters: a random `url` put
      // before the usable one is overridden by it, one put after it wins.
      const auto at = static_cast<std::size_t>(*rc::gen::inRange<std::size_t>(0, members.size() + 1));
      members.insert(members.begin() + static_cast<std::ptrdiff_t>(at), *key_text() + " : " + *value_text(2));
    }
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) out += (i > 0 ? "," : "") + members[i];
    return out + "}";
  });
}

// Package names and version keys are drawn independently, so both can repeat within a document.
// The lists also hold names for is_safe_name to refuse and not.semver, which is no version, so
// that the skipping in both readings is exercised.
rc::Gen<std::string> document_text() {
  return rc::gen::exec([] {
    const int packages = *rc::gen::inRange(0, 5);
    std::string out = R"({"name":{"name":"Random"},"kpm":{"spec":1},"packages":{)";
    for (int p = 0; p < packages; ++p) {
      const auto name = *rc::gen::element<std::string>("com.a", "com.b", "com.c", "bad name", ".hidden");
      if (p > 0) out += ',';
      out += in_quotes(name) + R"(:{"versions":{)";
      const int versions = *rc::gen::inRange(0, 4);
      for (int v = 0; v < versions; ++v) {
        const auto version = *rc::gen::element<std::string>("1.0.0", "1.2.0", "2.0.0-beta.1", "not.semver");
        if (v > 0) out += ',';
        out += in_quotes(version) + ":" + *version_text(name, version);
      }
      out += "}}";
    }
    return out + "}}";
  });
}

// Gives one version's text to both readers. They must accept or refuse it together, and the
// members the lean one parsed must be those of the whole reading, cut down to the used names.
RC_GTEST_PROP(ListingLean, VersionMembersAreTheWholeReadingsUsedMembers, ()) {
  const std::string text = *version_text("com.a", "1.0.0");
  const auto whole = records::from_text<repo::RawVersion>(text);
  const auto lean = outline::read_version(text);
  RC_ASSERT(whole.has_value() == lean.has_value());
  // The assertion above has settled that both refused the text, so there is nothing left to
  // compare.
  if (!whole) return;
  RC_ASSERT(lean->used == used_of(kpm_core::project::collect_parsed_entries(*whole)));
  const records::RawJson* publisher = whole->find("publisher");
  // The lean reader keeps the publisher as unparsed text. Its spacing and repeated keys must
  // survive, and a version without one must give nullopt rather than an empty string.
  RC_ASSERT(lean->publisher == (publisher ? std::optional(publisher->text) : std::nullopt));
}

// A document ends in one of three ways: neither reading accepts it, only the lean one refuses it
// because of its versions, or both read it and are compared version by version.
RC_GTEST_PROP(ListingLean, DocumentsReadAsTheWholeReadingReadsThem, ()) {
  const std::string text = *document_text();
  const auto whole = repo::RawListing::parse(text);
  const auto lean = repo::parse_listing(text);
  // The tags show what share of the documents ended each way, so a generator that seldom reaches
  // the full comparison is noticed.
  RC_CLASSIFY(!whole, "not a listing");
  RC_CLASSIFY(whole && !lean, "refused for its versions");
  RC_CLASSIFY(lean.has_value(), "read");
  if (!whole) {
    RC_ASSERT(!lean);
    const auto* invalid = lean.error().get_if<kpm_core::errors::Error::Invalid>();
    RC_ASSERT(invalid != nullptr);
    // A document that can't be read gives a single issue, worded exactly as in the whole reading,
    // and no issues of versions beside it.
    RC_ASSERT(invalid->issues.size() == 1U);
    RC_ASSERT(invalid->issues[0].message == whole.error().message());
    return;
  }
  if (!lean) {
    // Refused for its versions: never for its syntax.
    const auto* invalid = lean.error().get_if<kpm_core::errors::Error::Invalid>();
    RC_ASSERT(invalid != nullptr);
    for (const auto& issue : invalid->issues) RC_ASSERT(issue.code != kpm_core::errors::IssueCode::invalid_json);
    return;
  }
  // The lean listing drops packages with unsafe names and keeps the others in document order.
  // Filtering the whole reading in the same way lets the two be compared by index.
  std::vector<std::string> names;
  for (const auto& [name, package] : *whole->packages)
    if (kpm_core::manifest::is_safe_name(name)) names.push_back(name);
  RC_ASSERT(lean->packages.size() == names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& package = lean->packages[i];
    RC_ASSERT(package.name == names[i]);
    const auto& versions = whole->packages->find(names[i])->versions;
    // Counts the kept versions only. With the keys 1.0.0, not.semver and 1.2.0, the last is third
    // in the whole reading but has index 1 in the lean one, so a skipped key must not advance it.
    std::size_t at = 0;
    for (const auto& [key, version] : versions) {
      if (!kpm_core::semver::parse_version(key)) continue;
      // Checked before the index is used, so a version missing from the lean listing fails here
      // instead of reading past the end.
      RC_ASSERT(at < package.versions.size());
      const repo::ListingVersion& kept = *package.versions[at++];
      RC_ASSERT(kept.version_text() == key);
      const PackageManifest expected = whole_manifest(version);
      // listed_manifest() must give the full manifest, `raw` included, while the stored `manifest`
      // checked below must equal it with `raw` empty.
      RC_ASSERT(same_manifest(kept.listed_manifest(), expected));
      PackageManifest without_raw = expected;
      without_raw.raw = records::Object();
      RC_ASSERT(same_manifest(kept.manifest, without_raw));
      // The registry's own members, as the whole reading has them.
      const auto string_at = [&](std::string_view key) -> std::optional<std::string> {
        // A member that is absent and one that is not a string both give nullopt, so a
        // `publishedAt` of 12 has to read as if it were not there.
        const records::Value* v = expected.raw.find(key);
        return v != nullptr && v->is_string() ? std::optional(v->as_string()) : std::nullopt;
      };
      // The optional makes this stricter: without a string `url` in the document the right side is
      // nullopt, which equals no kept url, not even an empty one.
      RC_ASSERT(std::optional(kept.url) == string_at("url"));
      // The kept digest is in lower case, so ABCDEF in the document is expected as abcdef. Only A
      // to Z are changed, whatever the locale.
      std::string digest_text = string_at("zipSHA256").value_or("");
      std::ranges::transform(digest_text, digest_text.begin(),
                             [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
      RC_ASSERT(kept.zip_sha256 == digest_text);
      RC_ASSERT(kept.published_at == string_at("publishedAt"));
      RC_ASSERT(kept.signature == string_at("signature"));
      // Only an unsigned number counts as a size; -3 or a string must leave it unset without
      // failing the document.
      const records::Value* size = expected.raw.find("size");
      RC_ASSERT(kept.size.has_value() ==
                (size != nullptr && size->is_number() && size->as_number().kind == records::Number::Kind::Unsigned));
      std::optional<repo::Publisher> expected_publisher;
      // The expected publisher is built from the raw text with repeats kept, so that from_value
      // sees both ids of {"id":"p","id":"q"}. Text that does not parse, such as the 135 levels of
      // too_deep, or a value that from_value refuses leaves the publisher unset and the version
      // still listed.
      if (const records::RawJson* publisher = version.find("publisher")) {
        if (auto value = records::parse_keeping_repeats(publisher->text))
          if (auto read = repo::Publisher::from_value(std::move(*value))) expected_publisher = std::move(*read);
      }
      RC_ASSERT(kept.publisher == expected_publisher);
    }
    // The opposite check to the one in the loop: the lean listing may hold no version beyond those
    // of the whole reading.
    RC_ASSERT(at == package.versions.size());
  }
}

// Found by the property above: the later repeat of a version key takes its
// place, but the earlier value that is no object still fails the document.
TEST(ListingLean, AnEarlierVersionThatIsNoObjectFailsThoughRepeated) {
  const std::string text = R"({"packages":{"bad name":{"versions":{}},"com.a":{"versions":{"1.0.0":"x","1.0.0":{}}}}})";
  const auto whole = repo::RawListing::parse(text);
  ASSERT_FALSE(whole);
  const auto lean = repo::parse_listing(text);
  ASSERT_FALSE(lean);
  const auto* invalid = lean.error().get_if<kpm_core::errors::Error::Invalid>();
  ASSERT_NE(invalid, nullptr);
  ASSERT_EQ(invalid->issues.size(), 1U);
  EXPECT_EQ(invalid->issues[0].message, whole.error().message());
  // The later {} has no name, url or digest, and would be refused with issues of another kind.
  // This code shows that the earlier string decided the outcome.
  EXPECT_EQ(invalid->issues[0].code, kpm_core::errors::IssueCode::invalid_json);
}

// Strings the whole reading validates where it reads them (names and keys)
// and keeps as text where it does not (values): each document reads alike in
// both forms, or fails with the whole reading's error.
TEST(ListingLean, KeysThatAreNoTextReadAsTheWholeReadingReadsThem) {
  // Members without the surrounding braces, so that a case can add its own behind them.
  const std::string usable =
      R"("name":"com.a","version":"1.0.0","url":"https://cdn.example/a.zip","zipSHA256":")" + digest + R"(")";
  const auto document = [](const std::string& versions) {
    return R"({"packages":{"com.a":{"versions":{)" + versions + "}}}}";
  };
  // `more` is pasted directly after the last usable member, so it must be empty or begin with a
  // comma.
  const auto version = [&](const std::string& more) { return R"("1.0.0":{)" + usable + more + "}"; };
  // `whole_reads` states by hand what RawListing::parse should do. Without it, a case in which
  // both readers went wrong in the same way would pass.
  const struct {
    const char* label;
    std::string text;
    bool whole_reads;
  } cases[] = {
      {"a version key that is not UTF-8", document(version(",\"\xff\":1")), false},
      {"a version key with a lone surrogate", document(version(R"(,"\ud800":1)")), false},
      {"after a version with issues",
       document(R"("1.0.0":{},"1.2.0":{)"
                "\"\xc3(\":1}"),
       false},
      {"in a version of a name that is skipped",
       "{\"packages\":{\".hidden\":{\"versions\":{\"1.0.0\":{\"\xc3(\":1}}}}}", false},
      {"in a version key that is no version", document(version("") + ",\"1.x\":{\"\xc3(\":1}"), false},
      {"in an earlier copy of a repeated version", document("\"1.0.0\":{\"\xc3(\":1}," + version("")), false},
      {"a version named with bytes that are no text", document(version("") + ",\"1.2.0\xff\":{}"), false},
      {"a package named with bytes that are no text", "{\"packages\":{\"com.\xfe\":{\"versions\":{}}}}", false},
      {"a version key outside ASCII", document(version(",\"\xc3\xa9t\xc3\xa9\":1")), true},
      {"a version key with an escaped pair", document(version(R"(,"\ud83d\ude00":1)")), true},
      {"deeper in an unread member", document(version(",\"extra\":{\"\xff\":1}")), true},
      {"deeper in a read member", document(version(",\"dependencies\":{\"\xff\":\"1.0.0\"}")), true},
      {"a read value that is no text", document(version(",\"displayName\":\"\xff\"")), true},
  };
  for (const auto& c : cases) {
    // The assertions below don't name the case, so the label is attached to each failure here.
    SCOPED_TRACE(c.label);
    const auto whole = repo::RawListing::parse(c.text);
    const auto lean = repo::parse_listing(c.text);
    ASSERT_EQ(whole.has_value(), c.whole_reads);
    if (!whole) {
      ASSERT_FALSE(lean);
      const auto* invalid = lean.error().get_if<kpm_core::errors::Error::Invalid>();
      ASSERT_NE(invalid, nullptr);
      // One issue even in the case where a version with issues comes first: the unreadable key
      // replaces what was collected before it.
      ASSERT_EQ(invalid->issues.size(), 1U);
      EXPECT_EQ(invalid->issues[0].message, whole.error().message());
      EXPECT_EQ(invalid->issues[0].code, kpm_core::errors::IssueCode::invalid_json);
      continue;
    }
    ASSERT_TRUE(lean) << lean.error().message();
    // Each readable case has one package with one version, so index 0 here and begin() below are
    // the same version.
    ASSERT_EQ(lean->packages.size(), 1U);
    ASSERT_EQ(lean->packages[0].versions.size(), 1U);
    const auto& [key, read] = *whole->packages->find("com.a")->versions.begin();
    EXPECT_TRUE(same_manifest(lean->packages[0].versions[0]->listed_manifest(), whole_manifest(read))) << key;
  }
}

// ---- a generated registry listing, resolved in both forms

// `packages` packages of `versions` versions: dependencies on the next
// packages, pre-releases, withdrawn versions, templates with modules and
// members the package manager never reads.
std::string registry_document(int packages, int versions) {
  // Everything is computed from p and v, without randomness, so each run resolves the same listing
  // and a failure can be repeated.
  std::string out = R"({"name":"Generated registry","kpm":{"spec":1},"packages":{)";
  for (int p = 0; p < packages; ++p) {
    const std::string name = fmt::format("com.gen.package{:04}", p);
    out += fmt::format(R"({}"{}":{{"versions":{{)", p > 0 ? "," : "", name);
    for (int v = 0; v < versions; ++v) {
      // With the 12 versions used below, only v = 6 becomes a pre-release, 1.6.0-rc.1.
      const std::string version = v % 7 == 6 ? fmt::format("1.{}.0-rc.1", v) : fmt::format("1.{}.0", v);
      std::string deps;
      // Dependencies point only to higher package numbers, so there are no cycles and the last
      // package has none.
      if (p + 1 < packages) deps += fmt::format(R"("com.gen.package{:04}":"^1.{}.0")", p + 1, v % 3);
      // The leading comma is sound because p + 2 < packages implies p + 1 < packages, so the first
      // dependency is already there.
      if (p + 2 < packages && v % 2 == 0) deps += fmt::format(R"(,"com.gen.package{:04}":">=1.1.0")", p + 2);
      // Doubled braces come out as single ones, and the arguments fill each {} in order, so a new
      // member needs its argument at the matching place. For p = 5 and v = 4 this writes a
      // template 1.4.0 of size 1004 by pub1, not verified and yanked as "broken", that needs
      // package0006 at ^1.1.0 and package0007 at >=1.1.0.
      out += fmt::format(
          R"({}"{}":{{"name":"{}","version":"{}","displayName":"Generated {}","description":"Package {} \u00e9",)"
          R"("unity":"2022.3","kpmType":"{}","unityModules":["windows-il2cpp","linux-mono"],"readme":{{"text":"long"}},)"
          R"("kpmDependencies":{{{}}},"dependencies":{{"com.unity.ugui":"1.0.{}"}},)"
          R"("url":"https://cdn.gen.example/{}-{}.zip","zipSHA256":"{}","size":{},"publishedAt":"2024-05-01T12:00:00Z",)"
          R"("publisher":{{"id":"pub{}","handle":"gen","verified":{}}},"headers":{{"X-B":"b","X-A":1}},)"
          R"("signature":"untrusted comment: x\nRWQ=","yanked":{}}})",
          v > 0 ? "," : "", version, name, version, p, p, p % 5 == 0 ? "template" : "library", deps, v, name, version,
          digest, 1000 + v, p % 4, p % 2 == 0 ? "true" : "false", v % 5 == 4 ? R"("broken")" : "false");
    }
    out += "}}";
  }
  return out + "}}";
}

// The listing as it was built before: each version's manifest read whole.
repo::ParsedListing whole_form(const repo::ParsedListing& lean) {
  repo::ParsedListing out = lean;
  for (auto& package : out.packages) {
    for (auto& version : package.versions) {
      // The versions are shared pointers to const, so copying the listing did not copy them. Each
      // one is copied, changed and put behind a new pointer, which leaves the lean listing as it
      // was for the comparison.
      repo::ListingVersion whole = *version;
      whole.manifest = version->listed_manifest();
      whole.listed.clear();
      version = std::make_shared<const repo::ListingVersion>(std::move(whole));
    }
  }
  return out;
}

// Wraps either form as the only source, with the same address and registry flag, so that the two
// indexes can differ only through their versions.
std::vector<repo::Listing> registry_listings(const repo::ParsedListing& parsed) {
  std::vector<repo::Listing> out(1);
  out[0].url = "https://reg.example/kpm.json";
  out[0].is_registry = true;
  out[0].data = std::make_shared<const repo::ParsedListing>(parsed);
  return out;
}

TEST(ListingLean, GeneratedRegistryResolvesAlikeInBothForms) {
  // 120 packages of 12 versions, 1440 in all.
  const std::string text = registry_document(120, 12);
  auto lean = repo::parse_listing(text);
  ASSERT_TRUE(lean) << lean.error().message();
  const auto raw = repo::RawListing::parse(text);
  ASSERT_TRUE(raw);
  const repo::ParsedListing whole = whole_form(*lean);

  // Each version's whole manifest is the one the document's own reading gives.
  ASSERT_EQ(lean->packages.size(), raw->packages->size());
  for (const auto& package : lean->packages) {
    const auto& versions = raw->packages->find(package.name)->versions;
    // Each generated name is safe and each key a version, so nothing is skipped and `at` moves in
    // step with the whole reading. Equal counts are asserted first because the loop indexes
    // without a check.
    ASSERT_EQ(package.versions.size(), versions.size());
    std::size_t at = 0;
    for (const auto& [key, version] : versions) {
      EXPECT_TRUE(same_manifest(package.versions[at]->listed_manifest(), whole_manifest(version)))
          << package.name << " " << key;
      // The lean form must really be lean; if `raw` were filled here, the resolutions below would
      // compare two whole forms.
      EXPECT_TRUE(package.versions[at]->manifest.raw.empty());
      ++at;
    }
  }

  const auto lean_index = repo::ListingSet::build(registry_listings(*lean));
  const auto whole_index = repo::ListingSet::build(registry_listings(whole));

  // An empty lock pins nothing, so each choice comes from the listing alone.
  const kpm_core::resolver::Lock no_lock;
  int resolved = 0;
  for (const std::string range : {"*", "^1.0.0", ">=1.5.0", "1.3.0", "^1.11.0-rc.1"}) {
    // Steps of 7 give 18 packages from 0 to 119, the last being the one without dependencies. With
    // five ranges that makes 90 requests.
    for (int p = 0; p < 120; p += 7) {
      const std::vector<std::pair<std::string, std::string>> requests{{fmt::format("com.gen.package{:04}", p), range}};
      kpm_core::resolver::ResolveOptions options;
      // 7 is odd, so p alternates between even and odd and every second request allows
      // pre-releases.
      options.prerelease = p % 2 == 0;
      auto a = kpm_core::resolver::resolve(lean_index, requests, no_lock, options);
      auto b = kpm_core::resolver::resolve(whole_index, requests, no_lock, options);
      // A request may fail, but then it must fail in both forms and with the same message.
      ASSERT_EQ(a.has_value(), b.has_value()) << requests[0].first << " " << range;
      if (!a) {
        EXPECT_EQ(a.error().message(), b.error().message());
        continue;
      }
      ++resolved;
      EXPECT_EQ(a->warnings, b->warnings);
      ASSERT_EQ(a->packages.size(), b->packages.size());
      // Walks the second result alongside the first, so the order of the packages is compared too.
      // The sizes were asserted equal just before, which keeps the iterator from passing the end.
      auto it = b->packages.begin();
      for (const auto& chosen : a->packages) {
        EXPECT_EQ(chosen.name, it->name);
        EXPECT_EQ(chosen.version, it->version);
        EXPECT_EQ(chosen.dependencies, it->dependencies);
        // The offers are compared without `raw`, the one manifest field that the lean index leaves
        // empty.
        EXPECT_TRUE(same_offer(*chosen.offer, *it->offer)) << chosen.name;
        ++it;
      }
    }
  }
  // Without this the test would also pass if each request failed alike in both forms.
  EXPECT_GT(resolved, 0);
}

}  // namespace

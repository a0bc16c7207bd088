/*
 * Exercises the listing code from parsing to caching. `parse_listing` turns JSON text into
 * packages, versions and warnings, or into an error that holds a list of issues;
 * `ListingSet::build` joins parsed listings into offers per package; the cache functions map a URL
 * to a file and read an entry back. The parse tests mostly assemble a body with `listing_of` and
 * `version_json`, parse it, then compare fields, warnings or issues. One small archive and its
 * digest are made at start-up and shared, so versions written by `version_json` carry a
 * well-formed hash.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kpm-core/repo.hpp"
#include "test-support/listing_builder.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace repo = kpm_core::repo;
using kpm_core::errors::IssueCode;
using test_support::ListingBuilder;

const std::string zip = ListingBuilder::package_zip("com.example.tool", "1.0.0");
// Computed from `zip` during start-up. Globals within one file are initialised in the order they
// are defined, so this line has to stay below `zip`.
const std::string digest = ListingBuilder::sha256_hex(zip);

// A version object of `name` at `version` with a download URL and digest.
std::string version_json(const std::string& name, const std::string& version, const std::string& extra = "") {
  // `extra` is pasted between the digest's closing quote and the brace, so it must be empty or
  // begin with a comma, as in `,"size":1.5`. The arguments are not escaped.
  return R"({"name":")" + name + R"(","version":")" + version + R"(","url":"https://cdn.example/a.zip","zipSHA256":")" +
         digest + "\"" + extra + "}";
}

// `top` is pasted in front of `packages`, so unlike `extra` it must end with a comma, as in
// `"author":5,`.
std::string listing_of(const std::string& packages, const std::string& top = "") {
  return "{" + top + R"("packages":{)" + packages + "}}";
}

// Returns a reference into `r` or to a static empty list, so `r` has to outlive the result. A
// successful parse and an error of another kind both give the empty list, which makes the callers'
// size assertions fail instead of dereferencing null.
const kpm_core::errors::Issues& issues_of(const std::expected<repo::ParsedListing, kpm_core::errors::Error>& r) {
  static const kpm_core::errors::Issues none;
  if (r) return none;
  const auto* invalid = r.error().get_if<kpm_core::errors::Error::Invalid>();
  return invalid != nullptr ? invalid->issues : none;
}

TEST(ListingParse, BuilderDocumentReadsWithEveryRegistryField) {
  ListingBuilder listing;
  listing.member("name", R"({"name":"Example"})").member("kpm", R"({"spec":2,"generatedAt":"now"})");
  listing.version(
      "com.example.tool", "1.0.0", "https://cdn.example/tool.zip", zip,
      R"({"size":1234,"publishedAt":"2024-05-01T12:00:00Z","publisher":{"id":"p1","handle":"ex","verified":true},)"
      R"("headers":{"X-B":"b","X-A":""},"signature":"sig","yanked":"broken build"})");
  // The body is prefixed with the three bytes of a UTF-8 byte order mark, so the parse succeeds
  // only if the reader skips them.
  auto parsed = repo::parse_listing("\xEF\xBB\xBF" + listing.json());
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->name, "Example");
  EXPECT_EQ(parsed->spec, 2u);
  EXPECT_EQ(parsed->generated_at, "now");
  EXPECT_FALSE(parsed->no_meta);
  ASSERT_EQ(parsed->packages.size(), 1u);
  const auto& v = *parsed->packages[0].versions.at(0);
  EXPECT_EQ(v.version_text(), "1.0.0");
  EXPECT_EQ(v.manifest.name, "com.example.tool");
  EXPECT_EQ(v.url, "https://cdn.example/tool.zip");
  // The builder was handed the archive bytes and not a hash, so it has to have written the same
  // SHA-256 that `sha256_hex` gives.
  EXPECT_EQ(v.zip_sha256, digest);
  EXPECT_EQ(v.size, 1234u);
  EXPECT_EQ(v.published_at, "2024-05-01T12:00:00Z");
  ASSERT_TRUE(v.publisher);
  EXPECT_EQ(*v.publisher, (repo::Publisher{"p1", "ex", true}));
  ASSERT_EQ(v.headers.size(), 2u);  // name order
  EXPECT_EQ(v.headers.begin()->first, "X-A");
  EXPECT_EQ(v.signature, "sig");
  // `yanked` was a text here, not a boolean: the version counts as withdrawn and the text becomes
  // the reason.
  EXPECT_TRUE(v.yanked);
  EXPECT_EQ(v.yanked_reason, "broken build");
}

TEST(ListingParse, WholeDocumentFailures) {
  // Each body stops the parse with a single issue. Absent and null `packages` both count as
  // missing. Broken JSON, a repeated top-level member, a numeric `id`, a negative or fractional
  // `spec` and a version written as an array all end as `invalid_json`.
  struct Case {
    std::string body;
    IssueCode code;
    // Without a value the issue is expected to name no field.
    std::optional<std::string> field;
    std::string message;  // empty: not compared (the reader's own text)
  } cases[] = {
      {"{}", IssueCode::missing_packages, "packages", "the listing has no `packages`"},
      {R"({"packages":null})", IssueCode::missing_packages, "packages", "the listing has no `packages`"},
      {"not json", IssueCode::invalid_json, std::nullopt, ""},
      {R"({"packages":{},"packages":{}})", IssueCode::invalid_json, std::nullopt, ""},
      {R"({"id":5,"packages":{}})", IssueCode::invalid_json, std::nullopt, ""},
      {R"({"kpm":{"spec":-1},"packages":{}})", IssueCode::invalid_json, std::nullopt, ""},
      {R"({"kpm":{"spec":1.5},"packages":{}})", IssueCode::invalid_json, std::nullopt, ""},
      {listing_of(R"("a":{"versions":{"1.0.0":[]}})"), IssueCode::invalid_json, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto parsed = repo::parse_listing(c.body);
    ASSERT_FALSE(parsed) << c.body;
    EXPECT_EQ(parsed.error().kind(), kpm_core::errors::Error::Kind::Invalid);
    const auto& issues = issues_of(parsed);
    // Also guards the indexing below, since `issues_of` may return an empty list.
    ASSERT_EQ(issues.size(), 1u) << c.body;
    EXPECT_EQ(issues[0].code, c.code) << c.body;
    EXPECT_EQ(issues[0].field, c.field) << c.body;
    if (!c.message.empty()) {
      EXPECT_EQ(issues[0].message, c.message);
    }
  }
}

TEST(ListingParse, VersionIssuesAreGatheredInDocumentOrder) {
  // `com.a` gives one issue, `com.b` three (wrong name, no `url`, a digest that is a number) and
  // `com.c` one for each of its two versions: 1 + 3 + 2 = 6. The correct `com.ok` between them
  // adds none, but does not save the listing as a whole from failing.
  const std::string body =
      listing_of(R"("com.a":{"versions":{"1.0.0":)" + version_json("com.a", "1.0.1") + "}}," +
                 R"("com.ok":{"versions":{"2.0.0":)" + version_json("com.ok", "2.0.0") + "}}," +
                 R"("com.b":{"versions":{"3.0.0":{"name":"com.other","version":"3.0.0","zipSHA256":7}}},)" +
                 R"("com.c":{"versions":{"1.0.0":{"name":"com.c","version":"1.0.0","url":"u","zipSHA256":")" +
                 std::string(63, 'a') + R"("},"1.0.1":{"name":"com.c","version":"1.0.1","url":"u","zipSHA256":")" +
                 std::string(63, 'a') + "g" + R"("}}})");
  auto parsed = repo::parse_listing(body);
  ASSERT_FALSE(parsed);
  const auto& issues = issues_of(parsed);
  ASSERT_EQ(issues.size(), 6u) << parsed.error().message();
  EXPECT_EQ(issues[0].code, IssueCode::version_key_mismatch);
  // The path joins the keys with dots and does not escape the dots inside them, so package name
  // and version run on into the rest.
  EXPECT_EQ(issues[0].field, "packages.com.a.versions.1.0.0");
  EXPECT_EQ(issues[0].message, "version key `1.0.0` holds a manifest for `1.0.1`");
  EXPECT_EQ(issues[1].message, "package key `com.b` holds a manifest for `com.other`");
  EXPECT_EQ(issues[2].code, IssueCode::missing_field);
  EXPECT_EQ(issues[2].field, "packages.com.b.versions.3.0.0.url");
  EXPECT_EQ(issues[2].message, "the version has no download `url`");
  // The digest was the number 7. A value that is not a string is reported as missing, not as
  // invalid.
  EXPECT_EQ(issues[3].code, IssueCode::missing_zip_sha256);
  EXPECT_EQ(issues[3].message, "the version has no `zipSHA256`");
  // 63 hex digits are one short of the 64 in a SHA-256. The next version has 64 characters but
  // ends in `g`, so length and alphabet are each tested alone.
  EXPECT_EQ(issues[4].code, IssueCode::invalid_field);
  EXPECT_EQ(issues[4].field, "packages.com.c.versions.1.0.0.zipSHA256");
  EXPECT_EQ(issues[4].message, "`zipSHA256` is not a hex SHA-256");
  EXPECT_EQ(issues[5].field, "packages.com.c.versions.1.0.1.zipSHA256");
}

TEST(ListingParse, SkippedNamesAndKeysOnlyWarn) {
  // 215 characters is one past the longest name that `is_safe_name` accepts.
  const std::string long_name(215, 'a');
  // The first two packages hold `{}` as a version, and so does the key `latest`. Such an object
  // has no URL or digest and would be an error if it were read, so the checks on names and keys
  // have to come first.
  const std::string body = listing_of(R"("com/evil":{"versions":{"1.0.0":{}}},".hidden":{"versions":{"1.0.0":{}}},")" +
                                      long_name + R"(":{},"com.a":{"versions":{"latest":{},"1.0.0":)" +
                                      version_json("com.a", "1.0.0") + R"(}},"com.empty":{})");
  auto parsed = repo::parse_listing(body);
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->warnings, (std::vector<std::string>{
                                  "`com/evil` is not a usable package name, skipped",
                                  "`.hidden` is not a usable package name, skipped",
                                  "`" + long_name + "` is not a usable package name, skipped",
                                  "com.a latest: not a semver version, skipped",
                              }));
  ASSERT_EQ(parsed->packages.size(), 2u);
  EXPECT_EQ(parsed->packages[0].versions.size(), 1u);
  EXPECT_EQ(parsed->packages[1].name, "com.empty");  // kept with no versions
  EXPECT_TRUE(parsed->packages[1].versions.empty());
  // This body has no top-level member besides `packages`; the builder document, with `name` and
  // `kpm`, gives false.
  EXPECT_TRUE(parsed->no_meta);
  // `find` returns the address of the element inside `packages`, not of a copy, so the pointer is
  // good only while that vector stays unchanged.
  EXPECT_EQ(parsed->find("com.a"), &parsed->packages[0]);

  auto empty = repo::parse_listing(R"({"packages":{}})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->packages.empty());
  EXPECT_TRUE(empty->warnings.empty());
}

TEST(ListingParse, LenientRegistryFields) {
  // `extra` is added to an otherwise valid version. A text in `yanked` wins over `yankedReason`,
  // `mpm-get` can withdraw a version whose own `yanked` is false, and a reason that is not text is
  // dropped without an error.
  struct Case {
    std::string extra;
    bool yanked;
    std::optional<std::string> reason;
  } withdrawals[] = {
      {"", false, std::nullopt},
      {R"(,"yanked":false,"yankedReason":"old")", false, "old"},
      {R"(,"yanked":true,"yankedReason":"old")", true, "old"},
      {R"(,"yanked":"bad","yankedReason":"old")", true, "bad"},
      {R"(,"yanked":false,"mpm-get":{"yanked":true})", true, std::nullopt},
      {R"(,"mpm-get":{"yanked":"gone"},"yankedReason":"old")", true, "gone"},
      {R"(,"mpm-get":{"yanked":false},"yankedReason":7)", false, std::nullopt},
  };
  for (const auto& c : withdrawals) {
    auto parsed = repo::parse_listing(
        listing_of(R"("com.a":{"versions":{"1.0.0":)" + version_json("com.a", "1.0.0", c.extra) + "}}"));
    ASSERT_TRUE(parsed) << c.extra;
    const auto& v = *parsed->packages[0].versions[0];
    EXPECT_EQ(v.yanked, c.yanked) << c.extra;
    EXPECT_EQ(v.yanked_reason, c.reason) << c.extra;
    // A reason alone is enough for `is_yanked`. In the second row the `yanked` field is false and
    // the reason is `old`, so the field stays false while the function returns true.
    EXPECT_EQ(repo::is_yanked(v), c.yanked || c.reason.has_value()) << c.extra;
  }

  const std::string upper = [] {
    std::string d = digest;
    // The cast through `unsigned char` keeps the argument in the range for which `std::toupper` is
    // defined.
    for (char& ch : d) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return d;
  }();
  // The key `1.0.0` appears twice, and `later` below sees only the second object. The mistyped
  // fields of the first are checked further down, where that object is parsed alone without its
  // headers.
  auto odd = repo::parse_listing(listing_of(
      R"("com.a":{"versions":{"1.0.0":{"name":"com.a","version":"1.0.0","url":"u","zipSHA256":")" + upper +
          R"(","size":-5,"publisher":{"id":3},"headers":{"X":"","Y":4},"signature":5},"1.0.0":)" +
          version_json("com.a", "1.0.0", R"(,"size":1.5,"publisher":{},"headers":"nope")") + R"(,"2.0.0":)" +
          version_json("com.a", "2.0.0", R"(,"headers":{"X":"",   "Y":4},"publisher":{"id":"p1","id":"p2"})") + "}}",
      R"("author":5,)"));
  ASSERT_TRUE(odd) << odd.error().message();
  // An `author` that is a number reads as absent and does not fail the listing.
  EXPECT_FALSE(odd->author);
  ASSERT_EQ(odd->packages[0].versions.size(), 2u);  // a repeated key keeps the later object
  const auto& later = *odd->packages[0].versions[0];
  EXPECT_FALSE(later.size);
  // An empty `publisher` object still gives a publisher with default fields. A mistyped `id` or a
  // member named twice, both checked below, drops the publisher altogether.
  ASSERT_TRUE(later.publisher);
  EXPECT_EQ(*later.publisher, (repo::Publisher{}));
  EXPECT_TRUE(later.headers.empty());
  const auto& two = *odd->packages[0].versions[1];
  ASSERT_EQ(two.headers.size(), 2u);
  // The header value was the number 4. The header is kept with an empty value, not dropped.
  EXPECT_EQ(*two.headers.find("Y"), "");
  EXPECT_FALSE(two.publisher);  // a member named twice

  auto first = repo::parse_listing(
      listing_of(R"("com.a":{"versions":{"1.0.0":{"name":"com.a","version":"1.0.0","url":"u","zipSHA256":")" + upper +
                 R"(","size":-5,"publisher":{"id":3},"signature":5}}})"));
  ASSERT_TRUE(first);
  const auto& v = *first->packages[0].versions[0];
  // The body held the digest in upper case, yet it compares equal to `digest`, so parsing evens
  // out the case of the hex digits.
  EXPECT_EQ(v.zip_sha256, digest);
  EXPECT_FALSE(v.size);
  EXPECT_FALSE(v.publisher);
  EXPECT_FALSE(v.signature);
}

TEST(ListingParse, NameAndAuthorForms) {
  // A bare string and an object with a text `name` both give a name; a numeric `name`, an empty
  // object and a bare number give none.
  EXPECT_EQ(repo::author_name(records::Value("Ann")), "Ann");
  records::Object named;
  named.set("name", "Ann");
  EXPECT_EQ(repo::author_name(records::Value(named)), "Ann");
  records::Object numeric;
  numeric.set("name", 4);
  EXPECT_FALSE(repo::author_name(records::Value(numeric)));
  EXPECT_FALSE(repo::author_name(records::Value(records::Object{})));
  EXPECT_FALSE(repo::author_name(records::Value(5)));

  auto a = repo::parse_listing(R"({"name":"Repo","packages":{}})");
  auto b = repo::parse_listing(R"({"name":{"name":"Repo"},"packages":{}})");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->name, b->name);
}

TEST(ListingSetBuild, OnePackageFromTwoListingsInLoadOrder) {
  auto listing_with = [](const std::string& version) {
    ListingBuilder b;
    b.version("com.example.tool", version, "https://cdn.example/" + version + ".zip", zip);
    auto parsed = repo::parse_listing(b.json());
    // `ASSERT_TRUE` works only in functions that return void, and this lambda returns a listing.
    EXPECT_TRUE(parsed);
    repo::Listing listing;
    listing.data = std::make_shared<const repo::ParsedListing>(std::move(*parsed));
    return listing;
  };
  std::vector<repo::Listing> listings{listing_with("1.0.0"), listing_with("2.0.0")};
  listings[0].url = "https://reg.example/kpm.json";
  listings[0].is_registry = true;
  listings[1].url = "https://two.example/kpm.json";
  // The URLs and the registry flag have to be set before this call, because the offers report them
  // through `source`, where `is_registry` shows up as `official`.
  const auto index = repo::ListingSet::build(listings);
  ASSERT_EQ(index.by_name.size(), 1u);
  const auto offers = index.offers_of("com.example.tool");
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(offers[0].version->version_text(), "1.0.0");
  EXPECT_EQ(offers[0].source->url, "https://reg.example/kpm.json");
  EXPECT_TRUE(offers[0].source->official);
  EXPECT_EQ(offers[1].version->version_text(), "2.0.0");
  EXPECT_EQ(offers[1].source_index, 1u);
  // Compares pointers: the index refers to the version object owned by the listing and holds no
  // copy of it.
  EXPECT_EQ(offers[1].version, listings[1].data->packages[0].versions[0]);  // shared
}

TEST(ListingCache, PathAndEntries) {
  test_support::TempDir dir;
  const auto path = repo::cache_path(dir.path(), "https://example.com/kpm.json");
  // The expected name is written out in full, so a change in how it is derived, which would orphan
  // files already cached, fails here.
  EXPECT_EQ(path, dir.path() / "8d93e8b3e910229a7de2e76dc76ef539.json");
  // Trailing slashes do not count towards the name, while the letter case of the host does.
  EXPECT_EQ(repo::cache_path(dir.path(), "https://example.com/kpm.json//"), path);
  EXPECT_NE(repo::cache_path(dir.path(), "https://Example.com/kpm.json"), path);

  EXPECT_FALSE(repo::read_cache_entry(dir.path(), "https://example.com/kpm.json"));  // no file
  // The temporary stream truncates the file and closes at the end of the statement, so the next
  // read sees exactly this text.
  const auto write = [&](const std::string& text) { std::ofstream(path, std::ios::binary) << text; };
  // In turn: text that is not JSON, an object without `etag` and `fetchedAt`, an array, and a byte
  // that is not valid UTF-8.
  for (const std::string bad : {"not json", R"({"url":"u","body":"b"})", "[1,2]", "\xff"}) {
    write(bad);
    EXPECT_FALSE(repo::read_cache_entry(dir.path(), "https://example.com/kpm.json")) << bad;
    EXPECT_TRUE(std::filesystem::exists(path));  // never deleted
  }
  // A null `etag` and an unknown member are both accepted.
  write(R"({"url":"other","etag":null,"fetchedAt":"2024-05-01T12:00:00Z","body":"{}","extra":1})");
  auto entry = repo::read_cache_entry(dir.path(), "https://example.com/kpm.json/");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->url, "other");  // not compared with the asked URL
  EXPECT_FALSE(entry->etag);
  EXPECT_EQ(entry->fetched_at, "2024-05-01T12:00:00Z");
  EXPECT_EQ(entry->body, "{}");
}

}  // namespace

// The package browser: which version a user gets, the versions on offer,
// trust and approval of the chosen version, search and sort, and the warnings
// of a cache-served load; against loopback listings and a real home folder.
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kpm-core/repo_client.hpp"
#include "kpm/commands/browse.hpp"
#include "kpm/listings.hpp"
#include "kpm_fixture.hpp"
#include "test-support/http_server.hpp"
#include "test-support/listing_builder.hpp"
#include "test-support/minisign_signer.hpp"

namespace {

namespace kpm = orvane::kpm;
using boundary::kpm::Origin;
using boundary::kpm::PackageListing;
using test_support::HttpRequest;
using test_support::HttpResponse;
using test_support::ListingBuilder;

// Feeds hand-built listings through the package browser and checks the entries that come out. The
// fixture puts the registry under /reg, and each test serves its own listings. A browse(true)
// fetches them and fills the cache from which a later browse(false) answers, so a test has to
// refresh first. Two tests call browse_all directly instead: one to supply its own trusted key,
// the other to compare two parsed forms of the same listing.
struct KpmBrowse : KpmFixture {
  test_support::HttpServer server;

  KpmBrowse() { set_registry(server.url("/reg")); }

  void serve(const std::string& path, const ListingBuilder& listing) {
    // The JSON is built here and captured, so versions added to the builder after this call are
    // not served.
    server.route("GET", path, [json = listing.json()](const HttpRequest&) { return HttpResponse::json(json); });
  }
  // The extra text is a JSON object with further members for the version, such as a display name
  // or the yanked flag; the default adds none.
  static void offer(ListingBuilder& b, const std::string& name, const std::string& version,
                    const std::string& extra = "{}") {
    b.version(name, version, "https://cdn.example/" + name + "-" + version + ".zip", "zip", extra);
  }
  boundary::kpm::BrowseResult browse(bool refresh, std::optional<std::string> search = std::nullopt,
                                     std::optional<std::string> repository = std::nullopt) {
    auto got = run(kpm::browse(launcher(), std::move(repository), std::move(search), refresh));
    EXPECT_TRUE(got) << got.error();
    // On failure the test is marked as failed but goes on with an empty result, since a
    // value-returning helper cannot use ASSERT.
    return got ? std::move(*got) : boundary::kpm::BrowseResult{};
  }
  static std::map<std::string, PackageListing> by_name(const boundary::kpm::BrowseResult& result) {
    std::map<std::string, PackageListing> out;
    // emplace keeps the first entry of a name, so a package listed twice would not show in the
    // map.
    for (const auto& p : result.packages) out.emplace(p.name, p);
    return out;
  }
  static std::vector<std::string> names(const std::vector<PackageListing>& views) {
    std::vector<std::string> out;
    out.reserve(views.size());
    for (const auto& v : views) out.push_back(v.display_name);
    return out;
  }
};

TEST_F(KpmBrowse, TheNewestStableVersionIsChosen) {
  ListingBuilder reg;
  // The beta is the highest version here, yet 1.2.0 must be chosen because a stable one exists.
  // The package after it has nothing but release candidates, so there the newest of those is
  // taken.
  for (const char* v : {"1.2.0", "1.3.0-beta.1", "1.1.0"}) offer(reg, "com.a.mixed", v);
  for (const char* v : {"2.0.0-rc.1", "2.0.0-rc.2"}) offer(reg, "com.a.pre", v);
  // With its one version yanked, this package must vanish from the result, while the next one
  // falls back from the yanked 2.0.0 to 1.0.0.
  offer(reg, "com.a.gone", "1.0.0", R"({"yanked":true})");
  offer(reg, "com.a.newest-gone", "2.0.0", R"({"yanked":true,"yankedReason":"broken"})");
  offer(reg, "com.a.newest-gone", "1.0.0");
  // Only the flag withdraws a version.
  offer(reg, "com.a.reason-only", "1.0.0", R"({"yanked":false,"yankedReason":"old"})");
  offer(reg, "com.a.shared", "1.0.0");
  serve("/reg/kpm.json", reg);
  ListingBuilder other;
  other.member("name", R"("Other")");
  offer(other, "com.a.shared", "1.0.0");
  // Both listings offer 1.0.0 of the shared package, but just this one has 1.1.0, so the entry
  // must describe this listing and its versions must name 1.0.0 once.
  offer(other, "com.a.shared", "1.1.0", R"({"displayName":"Shared","unity":"2022.3","kpmType":"tool"})");
  serve("/o/kpm.json", other);
  const std::string other_url = server.url("/o/kpm.json");
  write_config(fmt::format(R"({{"repositories":[{{"url":"{}"}}]}})", other_url));

  struct Case {
    const char* name;
    const char* version;
    std::vector<std::string> versions;
  };
  // The version lists run from newest to oldest and keep prereleases, even where a stable version
  // is chosen; yanked versions are left out.
  const Case cases[] = {
      {"com.a.mixed", "1.2.0", {"1.3.0-beta.1", "1.2.0", "1.1.0"}},
      {"com.a.pre", "2.0.0-rc.2", {"2.0.0-rc.2", "2.0.0-rc.1"}},
      {"com.a.newest-gone", "1.0.0", {"1.0.0"}},
      {"com.a.reason-only", "1.0.0", {"1.0.0"}},
      {"com.a.shared", "1.1.0", {"1.1.0", "1.0.0"}},
  };
  const auto result = browse(true);
  const auto got = by_name(result);
  // The count catches packages that should not be there, which the loop over the expected names
  // would miss.
  EXPECT_EQ(got.size(), std::size(cases));
  EXPECT_FALSE(got.contains("com.a.gone"));
  for (const auto& c : cases) {
    ASSERT_TRUE(got.contains(c.name)) << c.name;
    EXPECT_EQ(got.at(c.name).version, c.version) << c.name;
    EXPECT_EQ(got.at(c.name).versions, c.versions) << c.name;
  }
  // Every member from the chosen version and its listing.
  EXPECT_EQ(records::to_text(got.at("com.a.shared")).value(),
            fmt::format(R"({{"name":"com.a.shared","displayName":"Shared","description":null,"version":"1.1.0",)"
                        R"("versions":["1.1.0","1.0.0"],"origin":"third-party","repository":"{}",)"
                        R"("repositoryName":"Other","publisher":null,"unity":"2022.3","isTemplate":false,)"
                        R"("kpmType":"tool","approved":false}})",
                        other_url));
  EXPECT_EQ(result.repositories.size(), 2u);

  // Limited to the registry: only its offers count.
  const auto registry_only = by_name(browse(false, std::nullopt, registry + "/kpm.json/"));
  EXPECT_EQ(registry_only.at("com.a.shared").versions, std::vector<std::string>{"1.0.0"});
  // The registry's 1.0.0 has no displayName, so the package name takes its place; "Shared" belongs
  // to the other listing's 1.1.0.
  EXPECT_EQ(registry_only.at("com.a.shared").display_name, "com.a.shared");
  const auto other_only = browse(false, std::nullopt, other_url);
  ASSERT_EQ(other_only.packages.size(), 1u);
  EXPECT_EQ(other_only.packages[0].repository, other_url);
}

TEST_F(KpmBrowse, SearchesNameDisplayNameAndDescriptionAndSortsByDisplayName) {
  ListingBuilder reg;
  offer(reg, "com.x.zebra", "1.0.0", R"({"displayName":"zebra","description":"Stripes"})");
  offer(reg, "com.x.lower", "1.0.0", R"({"displayName":"alpha"})");
  offer(reg, "com.x.eclair", "1.0.0", R"({"displayName":"Éclair"})");
  offer(reg, "com.x.upper", "1.0.0", R"({"displayName":"Alpha","description":"ÉTUDE"})");
  serve("/reg/kpm.json", reg);

  // Case-equal keys keep their discovery order; "éclair" sorts after "zebra" by its bytes.
  const auto all = browse(true);
  // Lower-cased, "éclair" starts with the UTF-8 byte 0xC3, which is above the 0x7A of "z", so it
  // comes last.
  EXPECT_EQ(names(all.packages), (std::vector<std::string>{"alpha", "Alpha", "zebra", "Éclair"}));
  EXPECT_EQ(all.packages[0].name, "com.x.lower");

  // Searches are trimmed and compared without regard to case, also beyond ASCII: "étude" finds the
  // package whose description is "ÉTUDE". A search of white space alone filters nothing, and one
  // without a match gives an empty list, not an error.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {" \t ", {"alpha", "Alpha", "zebra", "Éclair"}},
      {" STRIPES ", {"zebra"}},
      {"zebra zebra stripes", {"zebra"}},  // name, display name, description joined by blanks
      {"étude", {"Alpha"}},
      {"éclair", {"Éclair"}},
      {"com.x.", {"alpha", "Alpha", "zebra", "Éclair"}},
      {"nothing", {}},
  };
  // Each search reads the listing that the refresh above has cached, so the server is not needed
  // again.
  for (const auto& [search, want] : cases) EXPECT_EQ(names(browse(false, search).packages), want) << search;
}

TEST_F(KpmBrowse, ACacheServedLoadDropsOnlyItsOfflineNotices) {
  ListingBuilder reg;
  offer(reg, "com.a.b", "1.0.0");
  serve("/reg/kpm.json", reg);
  // No route exists for this URL, and it is configured only after the refresh, so nothing could
  // have put its listing in the cache.
  const std::string never = server.url("/never/kpm.json");
  // A repository that is configured after the refresh has no cached listing.
  EXPECT_EQ(browse(true).warnings, std::vector<std::string>{});
  write_config(fmt::format(R"({{"repositories":[{{"url":"{}"}}]}})", never));

  const auto cached = browse(false);
  ASSERT_EQ(cached.packages.size(), 1u);
  // The registry is served from the cache as well, but its notice is dropped because that was
  // expected. The missing listing is a real gap in the result, so its warning stays.
  EXPECT_EQ(cached.warnings,
            std::vector<std::string>{never + ": unavailable: " + never + ": offline and no cached listing"});
  EXPECT_FALSE(cached.repositories[0].from_cache);  // the context asked for the cache

  // A refresh that falls back to the cache keeps saying so.
  server.route("GET", "/reg/kpm.json", [](const HttpRequest&) {
    auto r = HttpResponse::text("", 500);
    r.headers.emplace_back("Retry-After", "0");  // asked again at once, four times
    return r;
  });
  const auto refreshed = browse(true);
  // One warning is for the registry, which fell back to its cached listing and comes first; the
  // other is for the repository that has neither an answer nor a cached copy.
  ASSERT_EQ(refreshed.warnings.size(), 2u);
  EXPECT_NE(refreshed.warnings[0].find("; using the listing cached"), std::string::npos) << refreshed.warnings[0];
  EXPECT_TRUE(refreshed.repositories[0].from_cache);
}

// Trust of the chosen version: signed with a key the context trusts, the
// registry's verified publisher and a reserved id make it official.
TEST_F(KpmBrowse, OriginAndApprovalOfTheChosenVersion) {
  const auto key = test_support::minisign::SigningKey::generate();
  // The signed bytes are made up, which is enough here: browse_all is given listings, approvals
  // and keys, but no archive to hold the signature against.
  const std::string signature = records::to_text(key.sign("archive bytes")).value();
  const std::string verified = R"("publisher":{"id":"pub-1","handle":"ada","verified":true})";
  const std::string community = R"("publisher":{"id":"pub-2","handle":"bo","verified":false})";
  ListingBuilder reg;
  // The packages differ from this first one by one condition at a time: no signature, an id that
  // is not reserved, and a listing other than the registry's. The exception is com.bo.tool, whose
  // publisher is not verified and which has neither of the other two.
  offer(reg, "com.tolmek.signed", "1.0.0", "{" + verified + R"(,"signature":)" + signature + "}");
  offer(reg, "com.tolmek.unsigned", "1.0.0", "{" + verified + "}");
  offer(reg, "com.someone.signed", "1.0.0", "{" + verified + R"(,"signature":)" + signature + "}");
  offer(reg, "com.bo.tool", "1.0.0", "{" + community + "}");
  serve("/reg/kpm.json", reg);
  ListingBuilder other;
  offer(other, "com.tolmek.elsewhere", "1.0.0", "{" + verified + R"(,"signature":)" + signature + "}");
  serve("/o/kpm.json", other);
  const std::string other_url = server.url("/o/kpm.json");

  // Writes the configuration, loads the listings through the command's own context and gives
  // browse_all the key generated above as the trusted one, then reduces each entry to its origin
  // and approval.
  auto views = [&](const std::string& config) {
    write_config(config);
    auto built = run(kpm::listings(launcher(), true));
    EXPECT_TRUE(built) << built.error();
    auto set = run(kpm_core::repo::load_listings(built->ctx, {}));
    EXPECT_TRUE(set) << set.error().message();
    const std::vector<std::string> keys{key.public_text()};
    const kpm::BrowseSource source{set->index, set->listings, built->ctx.config.approvals, keys};
    std::map<std::string, std::pair<Origin, bool>> out;
    for (const auto& v : kpm::browse_all(source)) out.emplace(v.name, std::pair(v.origin, v.approved));
    return out;
  };
  const std::string repos = fmt::format(R"("repositories":[{{"url":"{}"}}])", other_url);
  auto got = views("{" + repos + "}");
  // Without any approvals in the configuration, official and verified packages count as approved
  // by themselves. The third-party listing says "verified" of its publisher too, but that claim
  // counts for nothing outside the registry.
  const std::map<std::string, std::pair<Origin, bool>> want = {
      {"com.tolmek.signed", {Origin::Official, true}},       {"com.tolmek.unsigned", {Origin::Verified, true}},
      {"com.someone.signed", {Origin::Verified, true}},      {"com.bo.tool", {Origin::Community, false}},
      {"com.tolmek.elsewhere", {Origin::ThirdParty, false}},
  };
  EXPECT_EQ(got, want);

  // Approving a publisher by id and a repository by URL changes the approval of one package each;
  // their origins must stay what they were.
  got = views(fmt::format(R"({{{},"approvals":{{"publishers":["pub-2"],"repositories":["{}"]}}}})", repos, other_url));
  EXPECT_EQ(got.at("com.bo.tool"), std::pair(Origin::Community, true));
  EXPECT_EQ(got.at("com.tolmek.elsewhere"), std::pair(Origin::ThirdParty, true));
}

// A parsed listing keeps only the members it reads of each version; the
// entries from it are those of the same listing with every version read whole,
// as it was built before.
TEST(KpmBrowseLean, EntriesAreThoseOfTheListingReadWhole) {
  ListingBuilder b;
  // Different moduli vary template, type, publisher and verification independently, so the
  // packages cover many combinations. Version 5 is a beta above the stable ones, and version 4 is
  // yanked in every fourth package: package 0 must fall back to 1.3.0, while package 1 offers
  // 1.4.0.
  for (int p = 0; p < 80; ++p) {
    const std::string name = fmt::format("com.gen.package{:03}", p);
    for (int v = 0; v < 6; ++v) {
      const std::string version = v == 5 ? "2.0.0-beta.1" : fmt::format("1.{}.0", v);
      b.version(
          name, version, fmt::format("https://cdn.example/{}-{}.zip", name, version), "zip",
          fmt::format(R"({{"displayName":"Generated {} \u00e9","description":"Package {} of {}","unity":"2022.3",)"
                      R"("kpmType":"{}","type":"{}","unityModules":["linux-mono"],"readme":{{"long":[1,2]}},)"
                      R"("publisher":{{"id":"p{}","handle":"h{}","verified":{}}},"yanked":{}}})",
                      p, p, version, p % 5 == 0 ? "template" : "tool", p % 7 == 0 ? "template" : "package", p % 3,
                      p % 3, p % 2 == 0 ? "true" : "false", v == 4 && p % 4 == 0 ? "true" : "false"));
    }
  }
  auto lean = kpm_core::repo::parse_listing(b.json());
  ASSERT_TRUE(lean) << lean.error().message();
  // The copy shares its version objects with the lean listing. They are const and get replaced
  // below, not edited, so the lean side stays as it was parsed.
  kpm_core::repo::ParsedListing whole = *lean;
  for (auto& package : whole.packages) {
    for (auto& version : package.versions) {
      kpm_core::repo::ListingVersion read_whole = *version;
      // The manifest is asked of the original version, which still has its listed members; they
      // are cleared in the copy alone, so the entries built from it have to rely on the manifest.
      read_whole.manifest = version->listed_manifest();
      read_whole.listed.clear();
      version = std::make_shared<const kpm_core::repo::ListingVersion>(std::move(read_whole));
    }
  }

  // Builds entries from one listing marked as the registry, with no approvals and no trusted keys,
  // so that a difference between two results can come from the parsed form alone. Each entry is
  // compared as its full text, which covers every member that is written out.
  const auto entries = [](const kpm_core::repo::ParsedListing& parsed) {
    std::vector<kpm_core::repo::Listing> listings(1);
    listings[0].url = "https://reg.example/kpm.json";
    listings[0].is_registry = true;
    listings[0].data = std::make_shared<const kpm_core::repo::ParsedListing>(parsed);
    const auto index = kpm_core::repo::ListingSet::build(listings);
    const kpm_core::config::Approvals approvals;
    const kpm::BrowseSource source{index, listings, approvals, {}};
    std::vector<std::string> out;
    for (const auto& view : kpm::browse_all(source)) out.push_back(records::to_text(view).value());
    return out;
  };
  const auto from_lean = entries(*lean);
  // One entry per package. Without this count, two empty results would pass the comparison below.
  EXPECT_EQ(from_lean.size(), 80u);
  EXPECT_EQ(from_lean, entries(whole));
}

}  // namespace

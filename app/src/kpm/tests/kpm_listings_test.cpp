// The listing context, the repository list with its trust and removal, the
// update rows of a project and the background refresh, against a loopback
// registry, a real home folder and real Unity project folders.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kpm-core/config.hpp"
#include "kpm-core/listing_memo.hpp"
#include "kpm-core/repo.hpp"
#include "kpm-core/repo_client.hpp"
#include "kpm/commands/repositories.hpp"
#include "kpm/credentials.hpp"
#include "kpm/listings.hpp"
#include "kpm/refresh.hpp"
#include "kpm/updates.hpp"
#include "kpm_fixture.hpp"
#include "test-support/http_server.hpp"
#include "test-support/listing_builder.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace fs = std::filesystem;
namespace kpm = orvane::kpm;
using test_support::HttpRequest;
using test_support::HttpResponse;
using test_support::ListingBuilder;
using namespace std::chrono_literals;

// The tests below read listings and leave the archives alone, so these bytes do not have to form a
// real package.
const std::string zip = "not opened here";

// A listing offering each (package, version, extra members).
std::string listing(std::initializer_list<std::tuple<const char*, const char*, const char*>> versions,
                    const char* name = nullptr) {
  // Member values are JSON text, not plain strings. That is why the name goes through to_text to
  // gain its quotes, and why a version with nothing extra passes "{}".
  ListingBuilder b;
  // Without a name the member is left out altogether, rather than written as null or as an empty
  // string.
  if (name) b.member("name", records::to_text(std::string(name)).value());
  for (const auto& [package, version, extra] : versions)
    b.version(package, version, std::string("https://cdn.example/") + package + ".zip", zip, extra);
  return b.json();
}

// Fixture for tests that need a registry. The registry URL points into the loopback server, where
// a path without a route set by the test answers 404, so a test chooses what is reachable by the
// routes it adds.
struct KpmListings : KpmFixture {
  test_support::HttpServer server;

  // Runs after the server member is constructed, since the registry URL is taken from it.
  KpmListings() { set_registry(server.url("/reg")); }

  // Built from the fixture's current registry on each call. The tests use it both as the address
  // to expect and as the key of the cache file.
  std::string registry_listing() const { return registry + "/kpm.json"; }
  // The registry answers `body` with an ETag, and 304 to a request that has it.
  void serve_registry(std::string body) {
    // The handler outlives this call, so it owns the body. It answers with a fresh response each
    // time, because the same route may be asked repeatedly.
    server.route("GET", "/reg/kpm.json", [body = std::move(body)](const HttpRequest& r) {
      // A request that carries the tag gets no body, so the client can only answer from what it
      // cached earlier. One without the tag falls through to the full listing.
      if (r.header("If-None-Match") == "\"v1\"") return HttpResponse::text("", 304);
      HttpResponse ok = HttpResponse::json(body);
      ok.headers.emplace_back("ETag", "\"v1\"");
      return ok;
    });
  }
  // Runs the repositories command to its end and unwraps the rows. A failure is recorded against
  // the test but does not stop it; the caller then gets an empty vector.
  std::vector<boundary::kpm::RepositoryView> views(bool refresh) {
    auto got = run(kpm::repositories(launcher(), refresh));
    EXPECT_TRUE(got.has_value()) << got.error();
    return got ? std::move(*got) : std::vector<boundary::kpm::RepositoryView>{};
  }
  // Comparing whole rows as JSON text pins the null members and the member order as well as the
  // values.
  static std::string text(const boundary::kpm::RepositoryView& view) { return records::to_text(view).value(); }
};

// Checks the rows when no listing is at hand. The registry is not in the written config, yet it
// comes first with its built-in name and counts as approved; the package counts are null.
TEST_F(KpmListings, AnUnreachableRegistryIsStillListedFirst) {
  set_registry("http://127.0.0.1:1");
  // An empty header value in the config means the value is kept in the credential store. X-Token
  // has none there and reports stored false, while X-Plain carries its value inline and reports
  // true. The approval has a trailing slash that the repository's URL lacks, and still matches it.
  write_config(R"({"repositories":[{"url":"https://r.example/kpm.json","headers":{"X-Token":"","X-Plain":"v"}},)"
               R"({"url":"https://s.example/kpm.json","name":"Mine","id":"mine","headers":{"X-Stored":""}}],)"
               R"("approvals":{"repositories":["https://s.example/kpm.json/"]}})");
  // Fills in the value that the config leaves empty, which is what turns X-Stored to stored true
  // in the third row.
  ASSERT_TRUE(kpm::store_header_values("https://s.example/kpm.json", "X-Stored", "secret"));
  const auto got = views(false);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(text(got[0]), R"({"url":"http://127.0.0.1:1/kpm.json","name":"Orvane","id":null,"builtIn":true,)"
                          R"("headers":[],"approved":true,"packageCount":null,"fromCache":false})");
  EXPECT_EQ(text(got[1]), R"({"url":"https://r.example/kpm.json","name":null,"id":null,"builtIn":false,)"
                          R"("headers":[{"name":"X-Token","stored":false},{"name":"X-Plain","stored":true}],)"
                          R"("approved":false,"packageCount":null,"fromCache":false})");
  EXPECT_EQ(text(got[2]), R"({"url":"https://s.example/kpm.json","name":"Mine","id":"mine","builtIn":false,)"
                          R"("headers":[{"name":"X-Stored","stored":true}],"approved":true,"packageCount":null,)"
                          R"("fromCache":false})");
  // Reading the rows looks up the stored value, and neither that nor storing it may write the
  // value to the log.
  expect_not_logged({"secret"});
}

TEST_F(KpmListings, ACachedRegistryListingAnswersWithoutARequest) {
  // Two packages here and one in the other listing, so the package counts tell the two rows apart.
  serve_registry(listing({{"com.a", "1.0.0", "{}"}, {"com.b", "1.0.0", "{}"}}, "Orvane Registry"));
  const std::string other = server.url("/other/kpm.json");
  server.route("GET", "/other/kpm.json",
               [&](const HttpRequest&) { return HttpResponse::json(listing({{"com.c", "1.0.0", "{}"}})); });
  write_config(fmt::format(R"({{"repositories":[{{"url":"{}"}}]}})", other));

  // Nothing cached yet: the first load goes to the network even without a refresh.
  auto ctx = run(kpm::listings(launcher(), false));
  ASSERT_TRUE(ctx);
  // Offline is decided from the cache: without a cached registry listing the context stays online,
  // although no refresh was asked for. Once the views call below has filled the cache, the same
  // call gives an offline context.
  EXPECT_FALSE(ctx->ctx.offline);
  EXPECT_EQ(ctx->ctx.progress, nullptr);
  auto first = views(false);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].name, "Orvane Registry");
  EXPECT_EQ(first[0].package_count, 2u);
  EXPECT_EQ(first[1].package_count, 1u);
  // Both the cache file and its fetch time must exist after the first load, since the later calls
  // rely on them.
  EXPECT_TRUE(fs::is_regular_file(kpm::listings_cache_path(ctx->ctx, registry_listing())));
  EXPECT_TRUE(kpm::listing_fetched_at(ctx->ctx, registry_listing()).has_value());

  // Forgets the requests of the first load, so that the count of zero below speaks for the cached
  // call alone.
  server.clear_requests();
  const auto cached = views(false);
  EXPECT_EQ(server.request_count(), 0u);
  // These rows do come from the cache, but from_cache stays false. It marks a listing that stood
  // in for a failed refresh, not each one read without a request.
  for (const auto& v : cached) EXPECT_FALSE(v.from_cache) << v.url;
  EXPECT_EQ(cached[0].package_count, 2u);
  // The same arguments gave an online context before the cache was filled. Asking for a refresh
  // keeps the context online even with a cached listing.
  EXPECT_TRUE(run(kpm::listings(launcher(), false))->ctx.offline);
  EXPECT_FALSE(run(kpm::listings(launcher(), true))->ctx.offline);

  // A refresh whose requests fail stands in the cache, and says so.
  server.route("GET", "/reg/kpm.json", [](const HttpRequest&) {
    auto r = HttpResponse::text("down", 503);
    r.headers.emplace_back("Retry-After", "0");  // asked again at once, four times
    return r;
  });
  // The failure is told for each repository on its own: the registry falls back to its cached
  // listing while the other one, still answering, is fresh.
  const auto failed = views(true);
  EXPECT_TRUE(failed[0].from_cache);
  EXPECT_FALSE(failed[1].from_cache);

  // Offline, a repository that was never cached is only a warning.
  write_config(R"({"repositories":[{"url":"https://never.example/kpm.json"}]})");
  auto offline = run(kpm::listings(launcher(), false));
  // The registry is cached from the earlier steps, so this context is offline. The load as a whole
  // still succeeds, with the registry as its one listing and the uncached repository among the
  // warnings.
  auto set = run(kpm_core::repo::load_listings(offline->ctx, {}));
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->listings.size() == 1 && set->listings[0].is_registry);
  const auto offline_notice = std::find_if(set->warnings.begin(), set->warnings.end(), [](const std::string& w) {
    return w.starts_with("https://never.example/kpm.json: ") &&
           w.find("offline and no cached listing") != std::string::npos;
  });
  EXPECT_NE(offline_notice, set->warnings.end()) << (set->warnings.empty() ? "" : set->warnings[0]);
}

// The fetch time is optional information. A missing file, a missing member, a number in place of
// text or a file that is not JSON each give nullopt rather than an error.
TEST_F(KpmListings, TheFetchTimeComesOnlyFromAStringMember) {
  auto ctx = run(kpm::listings(launcher(), false));
  ASSERT_TRUE(ctx);
  // The cache file is addressed directly so that the cases can put arbitrary content where the
  // reader will look.
  const fs::path file = kpm::listings_cache_path(ctx->ctx, registry_listing());
  EXPECT_EQ(kpm::listing_fetched_at(ctx->ctx, registry_listing()), std::nullopt);
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"url":"u","etag":null,"fetchedAt":"2024-05-01T12:00:00Z","body":"{}"})", "2024-05-01T12:00:00Z"},
      {R"({"url":"u","etag":null,"fetchedAt":1714564800,"body":"{}"})", std::nullopt},
      {R"({"url":"u"})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& [content, expected] : cases) {
    test_support::write_file(file, content);
    // The file was written for the URL without a slash and is read back with one, so both
    // spellings must lead to the same cache file.
    EXPECT_EQ(kpm::listing_fetched_at(ctx->ctx, registry_listing() + "/"), expected) << content;
  }
}

// Approvals compare URLs without regard to trailing slashes, both when adding and when
// withdrawing.
TEST_F(KpmListings, TrustIsRecordedOnceAndWithdrawnEverywhere) {
  ASSERT_TRUE(kpm::set_repository_approved(config_lock(), "https://r.example/kpm.json/", true));
  // The second approval differs from the first by its slash alone. It succeeds but adds nothing,
  // and the spelling recorded first is kept.
  ASSERT_TRUE(kpm::set_repository_approved(config_lock(), "https://r.example/kpm.json", true));
  auto config = kpm_core::config::Config::load(kpm_home);
  EXPECT_EQ(config->approvals.repositories, std::vector<std::string>{"https://r.example/kpm.json/"});
  // Two spellings of one repository, with no slash and with two, are withdrawn by a call that uses
  // one slash. The unrelated entry "x" has to survive.
  write_config(R"({"approvals":{"repositories":["https://r.example/kpm.json","x","https://r.example/kpm.json//"]}})");
  ASSERT_TRUE(kpm::set_repository_approved(config_lock(), "https://r.example/kpm.json/", false));
  EXPECT_EQ(kpm_core::config::Config::load(kpm_home)->approvals.repositories, std::vector<std::string>{"x"});
}

// Removal touches three places: the repository list, the approvals and the stored header values.
// The test first shows that a refusal or a failed save changes none of them.
TEST_F(KpmListings, RemovingARepositoryTakesItsTrustAndStoredValues) {
  const std::string configured =
      R"({"repositories":[{"url":"https://a.example/kpm.json"},{"url":"https://r.example/kpm.json/","headers":{"X-Token":""}},)"
      R"({"url":"https://z.example/kpm.json"}],"approvals":{"publishers":["p"],"repositories":["https://r.example/kpm.json",)"
      R"("https://z.example/kpm.json","https://r.example/kpm.json//"]}})";
  write_config(configured);
  ASSERT_TRUE(kpm::store_header_values("https://r.example/kpm.json", "X-Token", "secret"));
  // Taken after the setup, so that each refused or failed removal can be compared with the exact
  // text of the config file.
  const std::string before = read_config();

  // An unknown URL and the registry's own listing are refused alike: the registry is built in and
  // has no entry in the list to remove.
  for (const std::string& url : {std::string("https://nope.example/kpm.json"), registry_listing()}) {
    auto refused = kpm::remove_repository(config_lock(), url);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), url + " is not in the repository list");
    EXPECT_EQ(read_config(), before);
  }

  // A save that fails keeps the repository and its secrets.
  auto failed = kpm::remove_repository(config_lock(), "https://r.example/kpm.json", [](const auto&, const auto& home) {
    // Takes the place of the normal save and reports a read-only file system, which makes the
    // failure happen at the point where the config would be written.
    return std::expected<void, kpm_core::errors::Error>(
        std::unexpected(kpm_core::errors::Error::io(std::make_error_code(std::errc::read_only_file_system), home)));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(read_config(), before);
  // The stored value must outlast the failed save, or the repository would stay in the list
  // without its header. The lookup uses lower case although the value was stored as X-Token, so
  // header names match regardless of case.
  EXPECT_EQ(kpm::read_header_value("https://r.example/kpm.json", "x-token"), "secret");

  // The URL is given without a slash while the configured entry has one; the entry is found all
  // the same.
  ASSERT_TRUE(kpm::remove_repository(config_lock(), "https://r.example/kpm.json"));
  auto config = kpm_core::config::Config::load(kpm_home);
  ASSERT_EQ(config->repositories.size(), 2u);
  EXPECT_EQ(config->repositories[0].url, "https://a.example/kpm.json");
  EXPECT_EQ(config->repositories[1].url, "https://z.example/kpm.json");
  // Both spellings of the removed repository's approval are gone, while the other repository's
  // approval and the publisher approvals stay.
  EXPECT_EQ(config->approvals.repositories, std::vector<std::string>{"https://z.example/kpm.json"});
  EXPECT_EQ(config->approvals.publishers, std::vector<std::string>{"p"});
  EXPECT_EQ(kpm::read_header_value("https://r.example/kpm.json", "x-token"), std::nullopt);
}

// The rows of one requested package against the offered versions.
struct RowCase {
  const char* label;
  // The range written under the manifest's dependencies; it is deliberately not valid in one case.
  const char* request;
  const char* locked;                                        // nullptr: not installed
  std::vector<std::pair<const char*, const char*>> offered;  // version, extra members
  bool prerelease;
  // Holds nullopt where no row may appear, which is different from a row whose versions are empty.
  std::optional<boundary::kpm::PackageUpdate> row;
};

TEST(KpmProjectView, RowsFollowTheRangeTheLatestAndWithdrawals) {
  using Row = boundary::kpm::PackageUpdate;
  // A row holds the package, the installed version, the newest version the range allows and the
  // newest one offered at all. In the first case ^1.0.0 with 1.2.0 installed gives 1.3.0 as wanted
  // and 2.0.0 as latest. A range that does not parse empties the wanted version alone, and a lock
  // that does not parse counts as not installed.
  const RowCase cases[] = {
      {"newer wanted and latest",
       "^1.0.0",
       "1.2.0",
       {{"1.2.0", "{}"}, {"1.3.0", "{}"}, {"2.0.0", "{}"}},
       false,
       Row{"com.a", "1.2.0", "1.3.0", "2.0.0"}},
      {"nothing newer", "^1.0.0", "1.2.0", {{"1.2.0", "{}"}}, false, std::nullopt},
      {"yanked is never offered",
       "^1.0.0",
       "1.2.0",
       {{"1.3.0", "{}"}, {"1.4.0", R"({"yanked":true})"}},
       false,
       Row{"com.a", "1.2.0", "1.3.0", "1.3.0"}},
      {"a reason alone withdraws the version too",
       "^1.0.0",
       "1.2.0",
       {{"1.3.0", "{}"}, {"1.4.0", R"({"yankedReason":"broken"})"}},
       false,
       Row{"com.a", "1.2.0", "1.3.0", "1.3.0"}},
      {"a reason beside a false flag leaves nothing to update to",
       "^1.0.0",
       "1.0.0",
       {{"1.0.0", "{}"}, {"1.1.0", R"({"yanked":false,"yankedReason":"broken build"})"}},
       false,
       std::nullopt},
      {"pre-releases off",
       ">=1.0.0",
       nullptr,
       {{"1.0.0", "{}"}, {"2.0.0-beta.1", "{}"}},
       false,
       Row{"com.a", std::nullopt, "1.0.0", "1.0.0"}},
      {"pre-releases on",
       ">=1.0.0",
       nullptr,
       {{"1.0.0", "{}"}, {"2.0.0-beta.1", "{}"}},
       true,
       Row{"com.a", std::nullopt, "2.0.0-beta.1", "2.0.0-beta.1"}},
      {"a range that does not parse",
       "not a range",
       "1.0.0",
       {{"1.1.0", "{}"}},
       false,
       Row{"com.a", "1.0.0", std::nullopt, "1.1.0"}},
      {"a lock that does not parse",
       "^1.0.0",
       "1.2",
       {{"1.1.0", "{}"}},
       false,
       Row{"com.a", std::nullopt, "1.1.0", "1.1.0"}},
      {"not offered", "^1.0.0", nullptr, {}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    ListingBuilder b;
    // Stands outside the version loop, so the package is named even in the case whose list of
    // offered versions is empty.
    b.package("com.a");
    for (const auto& [version, extra] : c.offered) b.version("com.a", version, "https://cdn.example/a.zip", zip, extra);
    auto parsed = kpm_core::repo::parse_listing(b.json());
    ASSERT_TRUE(parsed) << c.label << ": " << parsed.error().message();
    kpm_core::repo::ListingSet::Index index;
    index.add_listing({"https://r.example/kpm.json", true}, *parsed);
    // Doubled braces are fmt's escape for single ones. The text is left without its outermost
    // closing brace so that the locked part can be appended; the brace is added when the manifest
    // is parsed.
    std::string manifest_text = fmt::format(R"({{"dependencies":{{"com.a":{{"version":"{}"}}}})", c.request);
    if (c.locked) manifest_text += fmt::format(R"(,"locked":{{"com.a":{{"version":"{}"}}}})", c.locked);
    auto manifest = kpm_core::project::ProjectManifest::parse(manifest_text + "}");
    ASSERT_TRUE(manifest) << c.label;
    const auto rows = kpm::project_view(index, *manifest, c.prerelease);
    if (!c.row) {
      EXPECT_TRUE(rows.empty()) << c.label;
    } else {
      ASSERT_EQ(rows.size(), 1u) << c.label;
      EXPECT_EQ(rows[0], *c.row) << c.label;
    }
  }
}

TEST_F(KpmListings, ProjectUpdatesComeFromTheCacheOnly) {
  serve_registry(listing({{"com.a", "1.0.0", "{}"}, {"com.a", "1.1.0", "{}"}}));
  // The one step that may use the network. It leaves the registry listing in the cache for the
  // reports that follow.
  ASSERT_EQ(views(true).size(), 1u);  // caches the registry listing
  server.clear_requests();

  test_support::UnityProject plain;
  auto report = run(kpm::project_updates(launcher(), plain.path().string()));
  ASSERT_TRUE(report) << report.error().text;
  // A Unity project without a manifest is a success with no updates, and checkedAt stays null even
  // though a listing is cached. The path goes through to_text because JSON needs it quoted and
  // escaped.
  EXPECT_EQ(records::to_text(*report).value(), fmt::format(R"({{"projectPath":{},"updates":[],"checkedAt":null}})",
                                                           records::to_text(plain.path().string()).value()));

  test_support::UnityProject managed;
  managed.kpm_manifest(R"({"dependencies":{"com.a":{"version":"^1.0.0"}},"locked":{"com.a":{"version":"1.0.0"}}})");
  report = run(kpm::project_updates(launcher(), managed.path().string()));
  ASSERT_TRUE(report) << report.error().text;
  ASSERT_EQ(report->updates.size(), 1u);
  EXPECT_EQ(report->updates[0], (boundary::kpm::PackageUpdate{"com.a", "1.0.0", "1.1.0", "1.1.0"}));
  auto ctx = run(kpm::listings(launcher(), false));
  // The report carries the time the listing was fetched, not the time of this call, so its age can
  // be judged.
  EXPECT_EQ(report->checked_at, kpm::listing_fetched_at(ctx->ctx, registry_listing()));
  EXPECT_TRUE(report->checked_at.has_value());
  // Covers both reports and the context above: nothing since the caching step has asked the
  // registry.
  EXPECT_EQ(server.request_count(), 0u);

  // Neither a blank path nor a plain folder is a project.
  auto blank = run(kpm::project_updates(launcher(), "  "));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().text, "the peer names no project");
  // The kind lets a caller tell a path that is no project from a project that could not be read,
  // without looking at the words.
  EXPECT_EQ(blank.error().kind, kpm::PeerProjectFailure::not_a_project);
  test_support::TempDir folder;
  auto not_project = run(kpm::project_updates(launcher(), folder.path().string()));
  ASSERT_FALSE(not_project);
  EXPECT_EQ(not_project.error().kind, kpm::PeerProjectFailure::not_a_project);
  EXPECT_NE(not_project.error().text.find("is not a Unity project"), std::string::npos) << not_project.error().text;
  // A manifest that does not read is a failure, not "no project".
  managed.kpm_manifest("{");
  // The folder is still a Unity project here; what fails is the reading of its manifest, hence the
  // other kind.
  auto broken = run(kpm::project_updates(launcher(), managed.path().string()));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, kpm::PeerProjectFailure::failed);
}

TEST_F(KpmListings, RefreshingCountsAnsweredListingsWithTheProjectsOwn) {
  serve_registry(listing({{"com.a", "1.0.0", "{}"}}));
  server.route("GET", "/project/kpm.json", [](const HttpRequest&) { return HttpResponse::json(listing({})); });
  test_support::UnityProject project;
  // This repository is named in the project's manifest and not in the config, so the refresh can
  // find it only by way of the launcher's project list.
  project.kpm_manifest(fmt::format(R"({{"repositories":["{}"]}})", server.url("/project/kpm.json")));
  test_support::TempDir not_project;
  // Sets up one configured repository without a route and two listed project folders, of which the
  // first is an empty directory.
  write_config(fmt::format(R"({{"repositories":[{{"url":"{}"}}],"launcher":{{"projects":[{},{}]}}}})",
                           server.url("/gone/kpm.json"), records::to_text(not_project.path().string()).value(),
                           records::to_text(project.path().string()).value()));
  auto ctx = run(kpm::context(launcher(), kpm::Progress::silent, false));
  ASSERT_TRUE(ctx);
  // The directory that is no project adds no URL and does not stop the one after it from being
  // read.
  EXPECT_EQ(kpm::project_listing_urls(ctx->prefs), std::vector<std::string>{server.url("/project/kpm.json")});
  EXPECT_EQ(run(kpm::refresh_listings(*ctx)), 2u);  // the registry and the project's; the configured one 404s
  EXPECT_EQ(run(kpm::refresh_listings(*ctx)), 2u);  // the registry's 304 counts too
  EXPECT_FALSE(logs.find("kpm listing refresh").empty());
}

// The clock outlives the runtime, which still holds the sleeping task.
struct ManualClockFirst {
  // Must not move into the fixture as a plain member: members are destroyed before the base
  // classes, and the runtime lives in a base.
  runtime::ManualClock clock;
};

// The order of the bases matters. They are constructed from left to right and destroyed in
// reverse, so the clock is there before the runtime and goes after it.
struct KpmRefreshTask : ManualClockFirst, KpmListings {
  // The manual clock has to be in place before a test spawns the task, whose sleeps then end when
  // the test advances it.
  KpmRefreshTask() { state->clock = &clock; }

  // Waits (bounded) until the task has emitted `n` events, then until it sleeps again.
  bool refreshed(std::size_t n) {
    // The run itself does real work on other threads, so this polls in real time, for at least a
    // minute before giving up. The manual clock does not move meanwhile.
    for (int i = 0; i < 60000 && events("kpm-refreshed").size() < n; ++i) std::this_thread::sleep_for(1ms);
    // Too many events fail as well as too few, which catches a task that runs twice for one
    // advance.
    if (events("kpm-refreshed").size() != n) return false;
    // The event comes before the next sleep. Advancing the clock in between would count for
    // nothing towards that sleep, and the next run would come later than the test expects.
    clock.wait_for_sleepers(1);
    return true;
  }
};

TEST_F(KpmRefreshTask, RunsAfterTwentySecondsThenEveryHalfHourAfterEachRun) {
  serve_registry(listing({{"com.a", "1.0.0", "{}"}}));
  rt->spawn(kpm::refresh_listings_task(launcher()));
  // The task must be asleep before the clock moves, or the nineteen seconds would pass before its
  // sleep begins.
  clock.wait_for_sleepers(1);
  clock.advance(19s);
  // One second short of the first run the task is still asleep and has asked for nothing; the next
  // advance of one second completes the twenty.
  EXPECT_EQ(clock.sleepers(), 1u);
  EXPECT_EQ(server.request_count(), 0u);

  clock.advance(1s);
  ASSERT_TRUE(refreshed(1));
  EXPECT_EQ(events("kpm-refreshed"), std::vector<std::string>{"null"});
  auto done = logs.find("kpm listings refreshed");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].field("fetched"), "1");
  EXPECT_EQ(done[0].level, logging::Level::info);

  // The half hour is counted from the sleep that follows the run: 1799 seconds leave the task
  // asleep and one more wakes it.
  clock.advance(1799s);
  EXPECT_EQ(clock.sleepers(), 1u);
  EXPECT_EQ(events("kpm-refreshed").size(), 1u);
  clock.advance(1s);
  ASSERT_TRUE(refreshed(2));
  EXPECT_EQ(logs.find("kpm listings refreshed").size(), 2u);

  // A context that cannot be built is logged, and the page still hears of the run.
  write_config("{");
  clock.advance(1800s);
  ASSERT_TRUE(refreshed(3));
  auto failed = logs.find("kpm listing refresh failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, logging::Level::warn);
  EXPECT_NE(failed[0].field("error")->find("config.json"), std::string::npos);
}

// A cached listing is parsed as the task starts, long before its first run,
// from the cache alone; the first command that reads it then finds it parsed.
TEST_F(KpmRefreshTask, CachedListingsAreParsedAtStartWithoutARequest) {
  // The registry would answer with one package while the cached copy holds two, so a package count
  // of two proves where the rows came from.
  serve_registry(listing({{"com.a", "1.0.0", "{}"}}));
  const kpm_core::repo::CacheEntry cached{registry_listing(), "\"v1\"", "2026-12-01T12:00:00Z",
                                          listing({{"com.a", "1.0.0", "{}"}, {"com.b", "2.0.0", "{}"}})};
  // Written before the task is spawned, because the task looks at the cache as it starts.
  test_support::write_file(
      kpm_core::repo::cache_path(kpm_core::config::listings_cache_dir(kpm_home), registry_listing()),
      kpm_core::repo::cache_text(cached));
  rt->spawn(kpm::refresh_listings_task(launcher()));
  clock.wait_for_sleepers(1);
  // The parsing is not tied to the manual clock, so it is awaited in real time. The clock is never
  // advanced in this test, which keeps the first refresh from running.
  for (int i = 0; i < 60000 && kpm->listing_memo->listings() == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(kpm->listing_memo->listings(), 1u);
  EXPECT_EQ(kpm->listing_memo->parses(), 1u);
  EXPECT_EQ(server.request_count(), 0u);

  const auto got = views(false);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].package_count, 2u);
  // Still one parse after the command has read the listing: it took the parsed form from the memo
  // instead of parsing the cached text again.
  EXPECT_EQ(kpm->listing_memo->parses(), 1u);
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace

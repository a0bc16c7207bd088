/*
 * Tests how repository listings are loaded over HTTP, cached on disk and merged, and how a project
 * is resolved against them. The fixture ties a local HTTP server, a temporary home directory and a
 * manual clock to one context; a test sets routes, cache files and configuration first, then loads
 * and checks the listings, the exact warning texts, the requests the server saw and the bytes of
 * the cache file. Server, cache and clock keep their state between loads within a test, so later
 * steps build on earlier ones and their order matters.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kpm-core/auth.hpp"
#include "kpm-core/context.hpp"
#include "kpm-core/install_resolve.hpp"
#include "kpm-core/repo_client.hpp"
#include "minisign_signer.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "test-support/http_server.hpp"
#include "test-support/listing_builder.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace repo = kpm_core::repo;
using kpm_core::errors::Error;
using test_support::HttpRequest;
using test_support::HttpResponse;
using test_support::ListingBuilder;
using namespace std::chrono_literals;

// Shared by the listings built here and by the signature in the resolve test, which has to cover
// the same bytes that its listing entry was built from.
const std::string zip = ListingBuilder::package_zip("com.example.tool", "1.0.0");

std::string listing_with(const std::string& package, const std::string& version, const std::string& extra = "{}") {
  ListingBuilder b;
  b.version(package, version, "https://cdn.example/" + package + ".zip", zip, extra);
  return b.json();
}

// Opened as binary so that cache files compare byte for byte. A file that cannot be opened reads
// as an empty string rather than failing.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Hands out a fixed credential and refuses to renew it, so a test can tell how often renewal was
// tried. The counter is atomic because the coroutines may run on the runtime's threads while the
// test body reads it.
class CountingAuth final : public kpm_core::registry::AuthSource {
 public:
  boost::asio::awaitable<kpm_core::registry::BearerResult> bearer() override { co_return "Bearer k"; }
  boost::asio::awaitable<kpm_core::registry::BearerResult> renew() override {
    ++renewals;
    co_return std::nullopt;
  }
  std::atomic<int> renewals{0};
};

class Listings : public ::testing::Test {
 protected:
  // Uses `dir` and `server`, which are ready by now because they are declared before `context`.
  // The context keeps a pointer to the fixture's clock, so the clock has to outlive it.
  Listings() : context(dir.path() / "home", kpm_core::config::Config{}, server.url("/")) { context.clock = &clock; }

  std::string registry_url() const { return context.registry_listing_url(); }
  // The handler owns its copy of the body and gives the same answer to each request. Tests call
  // this again with the same path to change what the next load sees. Without an `etag` the
  // response carries no ETag header from here.
  void serve(const std::string& path, std::string body, int status = 200, std::optional<std::string> etag = {}) {
    server.route("GET", path, [body = std::move(body), status, etag](const HttpRequest&) {
      HttpResponse r = HttpResponse::json(body, status);
      if (etag) r.headers.emplace_back("ETag", *etag);
      return r;
    });
  }
  void add_repository(const std::string& url) { context.config.repositories.push_back({url, {}, {}, {}}); }
  std::filesystem::path cache_file(const std::string& url) const {
    return repo::cache_path(kpm_core::config::listings_cache_dir(context.home), url);
  }
  // Puts an entry where a load will look for it, without any request. The fixed fetch time is what
  // the expected warnings quote. The directories come first, since opening an `ofstream` does not
  // create them, and the temporary stream is closed, and so flushed, by the end of its statement.
  void cache(const std::string& url, const std::string& body, std::optional<std::string> etag = std::nullopt) {
    const repo::CacheEntry entry{url, std::move(etag), "2024-05-01T12:00:00Z", body};
    std::filesystem::create_directories(cache_file(url).parent_path());
    std::ofstream(cache_file(url), std::ios::binary) << repo::cache_text(entry);
  }
  // `block_on` holds the calling thread until the load is done, so a second thread has to move the
  // clock; otherwise a load waiting to retry would never wake. The flag is set before the join so
  // the loop can end, and the join comes before `loaded` goes out of scope, as the thread refers
  // to it.
  repo::ListingSet load(std::vector<std::string> extra = {}) {
    // Retries wait on the manual clock: it moves on while the load sleeps.
    std::atomic<bool> loaded = false;
    std::thread ticking([&] {
      while (!loaded) {
        // Moves the clock only while something sleeps on it. A load that never waits therefore
        // sees the time the test set, which keeps the expected `fetchedAt` exact.
        if (clock.sleepers() > 0) clock.advance(1s);
        std::this_thread::sleep_for(1ms);
      }
    });
    auto set = rt.block_on(repo::load_listings(context, std::move(extra)));
    loaded = true;
    ticking.join();
    EXPECT_TRUE(set);
    return std::move(*set);
  }

  test_support::TempDir dir;
  test_support::HttpServer server;
  // `sys_days` is midnight UTC, so this is 2024-06-02T08:30:05Z, the `fetchedAt` expected after a
  // fresh fetch.
  runtime::ManualClock clock{std::chrono::sys_days(std::chrono::year(2024) / 6 / 2) + 8h + 30min + 5s};
  runtime::Runtime rt{2};
  // Declared last: its constructor arguments come from `dir` and `server`, and it is destroyed
  // before the clock it points to.
  kpm_core::Context context;
};

TEST_F(Listings, FreshFetchIsCachedAndRevalidated) {
  serve("/kpm.json", listing_with("com.example.tool", "1.0.0"), 200, "\"v1\"");
  auto set = load();
  ASSERT_EQ(set.listings.size(), 1u);
  EXPECT_FALSE(set.listings[0].from_cache);
  EXPECT_TRUE(set.listings[0].is_registry);
  EXPECT_EQ(set.listings[0].etag, "\"v1\"");
  EXPECT_EQ(set.index.offers_of("com.example.tool").size(), 1u);
  const std::string cached = file_text(cache_file(registry_url()));
  // The whole file is compared, so key order and spacing count. The body is stored as a JSON
  // string, not as a nested object, hence the `to_text` round. The quotes belong to the ETag's
  // value and so appear escaped.
  EXPECT_EQ(cached, R"({"url":")" + registry_url() + R"(","etag":"\"v1\"","fetchedAt":"2024-06-02T08:30:05Z","body":)" +
                        records::to_text(records::Value(listing_with("com.example.tool", "1.0.0"))).value() + "}");

  // The next load asks with the ETag; a 304 keeps the cache file as it was.
  serve("/kpm.json", "", 304);
  // Were the entry rewritten on the 304, its `fetchedAt` would become 09:30:05 and the comparison
  // of the file text below would fail.
  clock.advance(1h);
  set = load();
  ASSERT_EQ(set.listings.size(), 1u);
  // The 304 has an empty body, so the listing's content comes from the cache file, yet it does not
  // count as `from_cache`: the server has just confirmed it.
  EXPECT_FALSE(set.listings[0].from_cache);
  EXPECT_EQ(set.listings[0].etag, "\"v1\"");
  EXPECT_EQ(server.requests().back().header("If-None-Match"), "\"v1\"");
  EXPECT_EQ(file_text(cache_file(registry_url())), cached);
}

// The steps share one cache entry, written without an ETag, and change only how the registry
// answers.
TEST_F(Listings, CacheStandsIn) {
  cache(registry_url(), listing_with("com.example.tool", "1.0.0"));
  context.offline = true;
  auto offline = load();
  ASSERT_EQ(offline.listings.size(), 1u);
  EXPECT_TRUE(offline.listings[0].from_cache);
  EXPECT_EQ(offline.warnings,
            (std::vector<std::string>{registry_url() + ": offline, using the listing cached 2024-05-01T12:00:00Z"}));
  EXPECT_EQ(server.request_count(), 0u);

  context.offline = false;
  // A failing server is asked four more times; its status is quoted, not its page.
  server.route("GET", "/kpm.json", [](const HttpRequest&) { return HttpResponse::text("<html>down</html>", 500); });
  auto failed = load();
  ASSERT_EQ(failed.listings.size(), 1u);
  EXPECT_TRUE(failed.listings[0].from_cache);
  // The URL appears twice: once as the load's prefix for the source, once as the start of the
  // fetch error's own message.
  EXPECT_EQ(failed.warnings, (std::vector<std::string>{registry_url() + ": " + registry_url() +
                                                       ": HTTP 500: Internal Server Error; using the listing cached "
                                                       "2024-05-01T12:00:00Z"}));
  // The count runs from the start of the test: none for the offline load, then one first try and
  // four retries make 5.
  EXPECT_EQ(server.request_count(), 5u);

  // A cached entry without an ETag sends none, so a 304 is just another status.
  serve("/kpm.json", "", 304);
  auto not_modified = load();
  EXPECT_FALSE(server.requests().back().header("If-None-Match"));
  ASSERT_EQ(not_modified.warnings.size(), 1u);
  EXPECT_NE(not_modified.warnings[0].find(": HTTP 304: Not Modified; using the listing cached"), std::string::npos);

  // A 200 that is no listing fails, cache or not, and leaves the cache alone.
  const std::string before = file_text(cache_file(registry_url()));
  serve("/kpm.json", "not json");
  auto invalid = load();
  EXPECT_TRUE(invalid.listings.empty());
  ASSERT_EQ(invalid.warnings.size(), 1u);
  // Only the start is compared, which leaves the parser's own wording out of this test.
  EXPECT_TRUE(invalid.warnings[0].starts_with(registry_url() + ": unavailable: invalid listing:"));
  EXPECT_EQ(file_text(cache_file(registry_url())), before);

  serve("/kpm.json", R"({"reason":"account_not_registered"})", 403);
  auto account = load();
  ASSERT_EQ(account.warnings.size(), 1u);
  // The `reason` in the JSON body turns into the named error's text, in place of an `HTTP 403`
  // status. The cached listing still stands in.
  EXPECT_EQ(account.warnings[0], registry_url() + ": " + registry_url() + ": " +
                                     std::string(Error::account_not_registered) +
                                     "; using the listing cached 2024-05-01T12:00:00Z");
}

// Both listings live on the same server, so the check on the second one shows that sharing the
// registry's host is not enough to receive the credential. The cached entry lets the registry
// still yield a listing after its 401.
TEST_F(Listings, CredentialGoesToTheRegistryOnly) {
  cache(registry_url(), listing_with("com.example.tool", "1.0.0"));
  auto auth = std::make_shared<CountingAuth>();
  context.auth = auth;
  serve("/kpm.json", "", 401);
  serve("/other.json", listing_with("com.example.other", "1.0.0"));
  add_repository(server.url("/other.json"));

  auto set = load();
  ASSERT_EQ(set.listings.size(), 2u);
  EXPECT_TRUE(set.listings[0].from_cache);
  EXPECT_EQ(set.warnings.at(0), registry_url() + ": " + registry_url() +
                                    ": HTTP 401: Unauthorized; using the listing cached 2024-05-01T12:00:00Z");
  EXPECT_EQ(auth->renewals.load(), 1);
  std::size_t registry_requests = 0;
  for (const auto& req : server.requests()) {
    if (req.path == "/kpm.json") {
      ++registry_requests;
      EXPECT_EQ(req.header("Authorization"), "Bearer k");
    } else {
      EXPECT_FALSE(req.header("Authorization"));
    }
  }
  EXPECT_EQ(registry_requests, 1u);  // the renewal gave nothing, so no second request
}

TEST_F(Listings, RepositoryOrderWhateverFinishesFirst) {
  // The registry answers last, the second repository fails, the third answers first.
  server.route("GET", "/kpm.json", [](const HttpRequest&) {
    HttpResponse r = HttpResponse::json(listing_with("com.a", "1.0.0", R"({"name":"com.a"})"));
    // With these stalls the answers arrive in the reverse of the configured order: third at once,
    // second after about 300 ms, registry after about 600 ms.
    r.stall = 600ms;
    return r;
  });
  server.route("GET", "/two.json", [](const HttpRequest&) {
    HttpResponse r = HttpResponse::text("gone", 404);
    r.stall = 300ms;
    return r;
  });
  // A package name with a slash costs only that package: the listing itself still loads, with a
  // warning.
  serve("/three.json", R"({"packages":{"bad/name":{}}})");
  add_repository(server.url("/two.json"));
  context.config.repositories.push_back({server.url("/three.json"), {}, {}, {{"X-Token", ""}, {"Authorization", ""}}});

  auto set = load();
  ASSERT_EQ(set.listings.size(), 2u);
  EXPECT_EQ(set.listings[0].url, registry_url());
  EXPECT_EQ(set.listings[1].url, server.url("/three.json"));
  // Warnings follow repository order too, not arrival. Within the third repository, the one from
  // reading its listing precedes the one about its headers, which names both headers in a single
  // line.
  EXPECT_EQ(set.warnings,
            (std::vector<std::string>{
                server.url("/two.json") + ": unavailable: " + server.url("/two.json") + ": HTTP 404: Not Found",
                "`bad/name` is not a usable package name, skipped",
                server.url("/three.json") +
                    ": no value for header X-Token, Authorization; add it with "
                    "`kpm repo add " +
                    server.url("/three.json") + " --header NAME:VALUE`",
            }));
}

TEST_F(Listings, OfflineWithoutCache) {
  context.offline = true;
  add_repository("https://two.example/kpm.json");
  // The expected order is registry, then the extra URLs passed to the load, then the configured
  // repositories. Having no listing at all is still a successful load; `load` checks that.
  auto set = load({"https://extra.example/kpm.json"});
  EXPECT_TRUE(set.listings.empty());
  EXPECT_EQ(set.warnings, (std::vector<std::string>{
                              registry_url() + ": unavailable: " + registry_url() + ": offline and no cached listing",
                              "https://extra.example/kpm.json: unavailable: https://extra.example/kpm.json: offline "
                              "and no cached listing",
                              "https://two.example/kpm.json: unavailable: https://two.example/kpm.json: offline and "
                              "no cached listing",
                          }));
}

TEST_F(Listings, ResolveProject) {
  const auto key = kpm_test::SigningKey::generate();
  // The key has to be trusted before resolving, so that the sdk's signature can be checked against
  // it.
  context.trusted_keys.push_back(key.public_text());
  ListingBuilder registry;
  registry.version("com.example.tool", "1.0.0", "https://cdn.example/t.zip", zip,
                   R"({"publisher":{"id":"pub-j","handle":"jane","verified":false}})");
  registry.version("com.tolmek.sdk", "1.0.0", "https://cdn.example/s.zip", zip,
                   R"({"publisher":{"id":"pub-t","handle":"tolmek","verified":true},"signature":)" +
                       records::to_text(records::Value(key.sign(zip))).value() + "}");
  serve("/kpm.json", registry.json(), 200, "\"r1\"");
  serve("/two.json", listing_with("com.example.tool", "1.0.0"));  // no ETag
  serve("/three.json", listing_with("com.example.unused", "1.0.0"));
  add_repository(server.url("/three.json"));

  kpm_core::project::ProjectManifest manifest;
  manifest.repositories = {server.url("/two.json")};
  manifest.dependencies.insert_or_assign("com.example.tool", {"^1.0.0"});
  manifest.dependencies.insert_or_assign("com.tolmek.sdk", {"^1.0.0"});

  // Runs without the ticking thread of `load`, so nothing moves the clock here; a route that led
  // to a retry would leave this call waiting.
  auto resolved = rt.block_on(kpm_core::install::resolve_project(context, dir.path() / "no-project", manifest, {}));
  ASSERT_TRUE(resolved) << resolved.error().message();
  EXPECT_EQ(resolved->packages.size(), 2u);
  EXPECT_EQ(resolved->warnings, (std::vector<std::string>{"com.example.tool is offered by " + registry_url() + ", " +
                                                          server.url("/two.json") + "; using " + registry_url()}));
  ASSERT_EQ(resolved->needs_approval.size(), 1u);  // the community publisher; the signed sdk is official
  EXPECT_EQ(resolved->needs_approval[0].package, "com.example.tool");
  // Three listings are loaded, but both packages come from the registry, so it is the only one
  // recorded.
  ASSERT_EQ(resolved->resolved_against.size(), 1u);
  EXPECT_EQ(*resolved->resolved_against.find(registry_url()), "\"r1\"");
  EXPECT_EQ(resolved->listings.size(), 3u);

  // Locked to the second repository, which has no ETag.
  manifest.dependencies.erase("com.tolmek.sdk");
  // The lock's source wins over the registry's earlier place, and the warning about two offers
  // goes away. The sdk was dropped because it would bring the registry back into
  // `resolved_against`.
  manifest.locked.insert_or_assign("com.example.tool", {"1.0.0", {}, server.url("/two.json")});
  resolved = rt.block_on(kpm_core::install::resolve_project(context, dir.path() / "no-project", manifest, {}));
  ASSERT_TRUE(resolved) << resolved.error().message();
  EXPECT_TRUE(resolved->warnings.empty());
  ASSERT_EQ(resolved->resolved_against.size(), 1u);
  // The entry exists and holds no ETag, which differs from the source not being recorded.
  EXPECT_EQ(*resolved->resolved_against.find(server.url("/two.json")), std::nullopt);
}

}  // namespace

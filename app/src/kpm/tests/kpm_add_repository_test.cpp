// Adding a repository: the listing fetched first, the entry, its header
// values and its trust saved, the view read back; against loopback listings,
// a real home folder and the file credential store.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/kpm_listing.hpp"
#include "kpm-core/config.hpp"
#include "kpm-core/repo.hpp"
#include "kpm/commands/add_repository.hpp"
#include "kpm/credentials.hpp"
#include "kpm_fixture.hpp"
#include "test-support/http_server.hpp"

namespace {

namespace fs = std::filesystem;
namespace kpm = orvane::kpm;
using kpm_core::config::Config;
using kpm_listing::named_listing;
using test_support::HttpRequest;
using test_support::HttpResponse;

// Runs the add command against a loopback server, then checks what it left in config.json, the
// credential store, the server's request list and the log. The fixture puts the registry on the
// same server under /reg, where no listing is served, and answers the test URL with one valid
// listing. add() runs the command to its end and takes a replaceable save step, so that a test can
// make the save fail after the fetch has succeeded.
struct KpmAddRepository : KpmFixture {
  test_support::HttpServer server;
  std::string url = server.url("/r/kpm.json");

  KpmAddRepository() {
    set_registry(server.url("/reg"));
    // Also under the URL with trailing "/" characters.
    server.route_prefix("GET", "/r/kpm.json",
                        [](const HttpRequest&) { return HttpResponse::json(named_listing("Mine", "mine")); });
  }

  std::expected<boundary::kpm::RepositoryView, std::string> add(std::string_view u,
                                                                std::vector<kpm::HeaderPair> headers, bool approve,
                                                                kpm::SaveConfig save = kpm::save_config) {
    return run(kpm::add_repository(launcher(), std::string(u), std::move(headers), approve, std::move(save)));
  }
  Config config() const { return Config::load(kpm_home).value(); }
  std::vector<HttpRequest> listing_requests() const {
    std::vector<HttpRequest> out;
    for (auto& r : server.requests())
      if (r.path.starts_with("/r/kpm.json")) out.push_back(r);
    return out;
  }
};

TEST_F(KpmAddRepository, TrimmedUrlAndHeadersWithValuesInTheCredentialStore) {
  // The URL is wrapped in an ideographic space, a blank and a newline, so trimming has to cover
  // more than ASCII white space. The header whose name is just a blank and a tab is dropped
  // together with its value, which leaves two.
  auto view =
      add("\u3000 " + url + " \n", {{" X-Key ", " secret-1 "}, {" \t", "dropped"}, {"X-Other", "secret-2"}}, true);
  ASSERT_TRUE(view) << view.error();
  // Comparing the whole text also shows that the view carries no header values, just each name and
  // whether a value is stored.
  EXPECT_EQ(records::to_text(*view).value(),
            fmt::format(R"({{"url":"{}","name":"Mine","id":"mine","builtIn":false,)"
                        R"("headers":[{{"name":"X-Key","stored":true}},{{"name":"X-Other","stored":true}}],)"
                        R"("approved":true,"packageCount":1,"fromCache":false}})",
                        url));

  // The fetch and the reload both sent the trimmed values.
  const auto requests = listing_requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.header("X-Key"), "secret-1");
    EXPECT_EQ(r.header("X-Other"), "secret-2");
  }
  const Config saved = config();
  ASSERT_EQ(saved.repositories.size(), 1u);
  // In the configuration a header whose value went to the credential store keeps its name with an
  // empty value.
  EXPECT_EQ(saved.repositories[0],
            (kpm_core::config::RepoConfig{url, "Mine", "mine", {{"X-Key", ""}, {"X-Other", ""}}}));
  EXPECT_EQ(saved.approvals.repositories, std::vector<std::string>{url});
  // Stored as X-Key and asked for as x-key: the lookup ignores the case of header names.
  EXPECT_EQ(kpm::read_header_value(url, "x-key"), "secret-1");

  const auto added = logs.find("kpm repository added");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].field("host"), "127.0.0.1");
  EXPECT_EQ(added[0].field("approved"), "true");
  expect_not_logged({"secret-1", "secret-2"});
}

TEST_F(KpmAddRepository, RefusalsWriteNothing) {
  server.route("GET", "/bad/kpm.json", [](const HttpRequest&) {
    return HttpResponse::json(
        R"({"packages":{"com.a.b":{"versions":{"1.0.0":{"name":"com.a.b","version":"1.0.0"}}}}})");
  });
  server.route("GET", "/down/kpm.json", [](const HttpRequest&) {
    auto r = HttpResponse::text("maintenance", 503);
    r.headers.emplace_back("Retry-After", "0");  // asked again at once, four times
    return r;
  });
  const std::string bad = server.url("/bad/kpm.json");
  const std::string down = server.url("/down/kpm.json");
  // The expected text is taken from the parser itself, so the case checks that its message is
  // passed on unchanged without fixing the wording here.
  const std::string invalid_listing =
      kpm_core::repo::parse_listing(
          R"({"packages":{"com.a.b":{"versions":{"1.0.0":{"name":"com.a.b","version":"1.0.0"}}}}})")
          .error()
          .message();
  // The first five are refused for the URL alone, an upper-case scheme among them, and the fifth
  // is known as the registry listing only once its blank and trailing slashes are gone. The last
  // two get as far as the fetch and fail on its answer.
  const std::pair<std::string, std::string> cases[] = {
      {"HTTPS://r.example/kpm.json", "a repository is an http(s) URL of its listing"},
      {"ftp://r.example/kpm.json", "a repository is an http(s) URL of its listing"},
      {"", "a repository is an http(s) URL of its listing"},
      {registry + "/kpm.json", "the Orvane registry is always present"},
      {" " + registry + "/kpm.json//", "the Orvane registry is always present"},
      {bad, invalid_listing},
      {down, down + ": HTTP 503: Service Unavailable"},
  };
  for (const auto& [u, text] : cases) {
    // A header and the approval go along with each refused URL, so that a part saved too early
    // would show up below.
    auto view = add(u, {{"X-Key", "v"}}, true);
    ASSERT_FALSE(view) << u;
    EXPECT_EQ(view.error(), text) << u;
  }
  // Checked once after the loop: the file did not exist before, so a write by any case would have
  // created it.
  EXPECT_FALSE(fs::exists(config_file()));
  for (const auto& u : {bad, down}) EXPECT_FALSE(kpm::read_header_value(u, "X-Key")) << u;
}

// The registry's base URL is not the registry listing, so it is fetched like
// any other URL.
TEST_F(KpmAddRepository, TheRegistryBaseIsNotTheRegistryListing) {
  auto view = add(registry, {}, true);
  // A 404 in the error proves that a request was made, where the registry listing itself is
  // refused by its own message.
  ASSERT_FALSE(view);
  EXPECT_TRUE(view.error().starts_with(registry + ": HTTP 404")) << view.error();
}

TEST_F(KpmAddRepository, AddingAKnownRepositoryAgainMergesItsHeaders) {
  // The stored entry has one header with its value in the file (A) and one with an empty value
  // (B), next to a launcher section that the save must carry over.
  write_config(
      fmt::format(R"({{"repositories":[{{"url":"{}","name":"Old","id":"old","headers":{{"A":"plain-a","B":""}}}}],)"
                  R"("approvals":{{"publishers":[],"repositories":[]}},"launcher":{{"prerelease":true}}}})",
                  url));
  // The trailing slashes do not make this a new repository: it matches the stored entry, whose URL
  // and name stay, even though the fetched listing calls itself "Mine".
  auto view = add(url + "//", {{"B", "b-2"}, {"C", "c"}}, true);
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->name, "Old");
  Config saved = config();
  ASSERT_EQ(saved.repositories.size(), 1u);
  // A keeps its plain value as it was not given again, B's new value goes to the credential store,
  // and C is appended after them.
  EXPECT_EQ(saved.repositories[0],
            (kpm_core::config::RepoConfig{url, "Old", "old", {{"A", "plain-a"}, {"B", ""}, {"C", ""}}}));
  // The approval holds the URL as it was typed, slashes included, while the header value below is
  // found under the entry's own URL.
  EXPECT_EQ(saved.approvals.repositories, std::vector<std::string>{url + "//"});
  EXPECT_NE(read_config().find(R"("launcher")"), std::string::npos) << "other members stay";
  EXPECT_EQ(kpm::read_header_value(url, "B"), "b-2");

  // Without `approve` an earlier approval stays; a new repository is not trusted.
  ASSERT_TRUE(add(url, {}, false));
  EXPECT_EQ(config().approvals.repositories, std::vector<std::string>{url + "//"});
  server.route("GET", "/s/kpm.json", [](const HttpRequest&) { return HttpResponse::json(named_listing("S", "s")); });
  auto other = add(server.url("/s/kpm.json"), {}, false);
  ASSERT_TRUE(other) << other.error();
  EXPECT_FALSE(other->approved);
  // The unapproved repository is saved all the same; just the trust is missing.
  EXPECT_EQ(config().repositories.size(), 2u);
}

TEST_F(KpmAddRepository, ACachedListingStandsInForAnUnreachableRepository) {
  // This first add fills the listing cache. Emptying config.json afterwards makes the repository
  // unknown again but leaves the cached listing in place.
  ASSERT_TRUE(add(url, {}, true));
  write_config("{}");
  // This exact route has to win over the fixture's prefix route, or the second add would be
  // answered with the good listing.
  server.route("GET", "/r/kpm.json", [](const HttpRequest&) {
    auto r = HttpResponse::text("down", 500);
    r.headers.emplace_back("Retry-After", "0");  // asked again at once, four times
    return r;
  });
  auto view = add(url, {}, true);
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->name, "Mine");
  EXPECT_EQ(view->package_count, 1u);
  EXPECT_TRUE(view->from_cache);
  EXPECT_EQ(config().repositories.size(), 1u);
}

TEST_F(KpmAddRepository, AFailedSaveKeepsTheStoredValues) {
  // Stands in for the save step and writes nothing, so a config.json found afterwards would have
  // come from somewhere else in the command.
  auto refuse = [](const Config&, const fs::path&) -> std::expected<void, kpm_core::errors::Error> {
    return std::unexpected(kpm_core::errors::Error::message("the disk is full"));
  };
  auto view = add(url, {{"X-Key", "kept"}}, true, refuse);
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error(), "the disk is full");
  EXPECT_FALSE(fs::exists(config_file()));
  // The header value is stored before the configuration is saved and is not taken back when that
  // save fails.
  EXPECT_EQ(kpm::read_header_value(url, "X-Key"), "kept");
  EXPECT_TRUE(logs.find("kpm repository added").empty());
}

}  // namespace

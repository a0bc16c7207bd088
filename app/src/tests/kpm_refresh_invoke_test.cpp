// The page's listing refresh and repository list through the back end
// without a window, against a loopback registry.
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/invoke_ask.hpp"
#include "app-test-support/invoke_fixture.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/files.hpp"
#include "test-support/http_server.hpp"
#include "test-support/listing_builder.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::HttpRequest;
using test_support::HttpResponse;

// Both servers' worth of state sits in the test's own root: the members are built before the
// constructor body runs, so the registry already has a URL when it is set as the package manager's
// source.
struct KpmRefreshInvoke : invoke_fixture::ServiceMachine {
  test_support::HttpServer registry;
  fs::path home = env.root() / "kpm";

  KpmRefreshInvoke() { invoke_fixture::use_package_manager(env, home, registry.url("/reg")); }
};

// The handler plays both halves of a conditional fetch. The first refresh sends no validator and
// gets the listing with ETag "v1"; the second sends "v1" back and gets an empty 304. Both must
// answer 1, so a registry without a new body still counts.
TEST_F(KpmRefreshInvoke, ANotModifiedRegistryCountsAsFetched) {
  test_support::ListingBuilder listing;
  listing.version("com.a", "1.0.0", "https://cdn.example/a.zip", "zip");
  registry.route("GET", "/reg/kpm.json", [body = listing.json()](const HttpRequest& r) {
    if (r.header("If-None-Match") == "\"v1\"") return HttpResponse::text("", 304);
    HttpResponse ok = HttpResponse::json(body);
    ok.headers.emplace_back("ETag", "\"v1\"");
    return ok;
  });
  // A configured repository that fails counts for nothing.
  test_support::write_file(home / "config.json",
                           fmt::format(R"({{"repositories":[{{"url":"{}"}}]}})", registry.url("/down/kpm.json")));

  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  EXPECT_EQ(ask(invoke, 1, "kpm_refresh"), R"({"ok":1})");
  EXPECT_EQ(ask(invoke, 2, "kpm_refresh"), R"({"ok":1})");
  // Optional values keep a request without the header apart from one with an empty header.
  std::vector<std::optional<std::string>> validators;
  // The failing repository lives on the same server, so its requests are left out by path.
  for (const auto& r : registry.requests())
    if (r.path == "/reg/kpm.json") validators.push_back(r.header("If-None-Match"));
  // Comparing the whole list fixes the order and the number of listing requests: one plain, then
  // one conditional.
  EXPECT_EQ(validators, (std::vector<std::optional<std::string>>{std::nullopt, "\"v1\""}));

  // The list answers from the cache now, naming the registry's packages.
  registry.clear_requests();
  const std::string views = ask(invoke, 3, "kpm_repositories", R"({"refresh":false})");
  EXPECT_NE(
      views.find(fmt::format(R"("url":"{}/kpm.json","name":"Orvane","id":null,"builtIn":true,)", registry.url("/reg"))),
      std::string::npos)
      << views;
  // fromCache stays false although this call sends no request, so the flag does not tell whether
  // this answer needed the network.
  EXPECT_NE(views.find(R"("packageCount":1,"fromCache":false)"), std::string::npos) << views;
  EXPECT_EQ(ask(invoke, 4, "kpm_remove_repository", R"({"url":"https://nope.example"})"),
            R"({"err":"https://nope.example is not in the repository list"})");
  // Covers both calls since the clearing: listing with refresh off and refusing to remove an
  // unknown URL.
  EXPECT_EQ(registry.request_count(), 0u);
  const auto finished = invoke.finish();
  EXPECT_EQ(finished.exit_code, 0);
  for (const auto& line : invoke.lines()) EXPECT_EQ(line.find("kpm-refreshed"), std::string::npos) << line;
}

}  // namespace

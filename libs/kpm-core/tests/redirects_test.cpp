/*
 * Checks how listing and archive requests follow redirects: how many hops are allowed, which
 * headers go along to another origin, which answers end the chain, and what the result or error
 * then reports. A fixture runs a local server and sends both kinds of request to it through
 * `listing` and `archive`, so each test can set the two side by side where they differ. The
 * server's request log shows what was really sent on every hop, and has to be cleared before a
 * second count. The last test covers the comparison of origins by itself.
 */
#include "kpm-core/redirects.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kpm-core/download.hpp"
#include "net/url.hpp"
#include "runtime/runtime.hpp"
#include "test-support/http_server.hpp"

namespace {

using test_support::HttpRequest;
using test_support::HttpResponse;
namespace repo = kpm_core::repo;
namespace download = kpm_core::download;

// The location goes out as given, so tests can send absolute, relative or malformed targets.
HttpResponse redirect(int status, std::string location) {
  HttpResponse r = HttpResponse::text("", status);
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// Members are built in the order declared and destroyed in reverse: the client takes its executor
// from the runtime, so `rt` has to stay above `client`.
class Redirects : public ::testing::Test {
 protected:
  Redirects() {
    // /hop/N redirects to /hop/N-1; /hop/0 answers.
    server.route_regex("GET", "/hop/([0-9]+)", [](const HttpRequest& req) {
      // The captured digits are the number of redirects still to come: `/hop/2` leads to `/hop/1`,
      // then to `/hop/0`, which answers 200.
      const int n = std::stoi(req.captures.at(1));
      return n == 0 ? HttpResponse::text("end") : redirect(302, "/hop/" + std::to_string(n - 1));
    });
  }

  std::string base(const std::string& host) const { return "http://" + host + ":" + std::to_string(server.port()); }

  // Changes just the URL of the shared `entry`; its X-Repo header stays and goes with each call.
  // Failures come wrapped, hence `error().error` in the tests.
  auto listing(const std::string& url, std::optional<std::string> auth = std::nullopt,
               std::optional<std::string> etag = std::nullopt) {
    entry.url = url;
    return rt.block_on(repo::get_with_redirects(std::move(auth), entry, client, std::move(etag)));
  }
  // `resume` is the number of bytes already present. Zero means a fresh download, sent without a
  // Range header.
  auto archive(const std::string& url, std::uint64_t resume = 0, std::optional<std::string> auth = std::nullopt) {
    request.url = url;
    return rt.block_on(download::send_with_redirects(std::move(auth), client, request, resume));
  }

  test_support::HttpServer server;
  runtime::Runtime rt{1};
  net::http::Client client = *download::http_client(rt.executor());
  repo::RepoEntry entry{"", {{"X-Repo", "secret"}}, {}, false};
  download::ArchiveRequest request{"", {{"X-Repo", "secret"}}};
};

// Ten redirects are allowed, which makes eleven requests. From `/hop/10` that just reaches
// `/hop/0`; from `/hop/11` the eleventh request is for `/hop/1`, whose redirect is no longer
// followed, so the count is again 11.
TEST_F(Redirects, HopBudget) {
  auto ten = listing(server.url("/hop/10"));
  ASSERT_TRUE(ten) << ten.error().error.message();
  EXPECT_EQ(ten->response.status(), 200);
  EXPECT_EQ(server.request_count(), 11u);

  server.clear_requests();
  const std::string start = server.url("/hop/11?token=x");
  auto eleven = listing(start);
  ASSERT_FALSE(eleven);
  // The message names the URL the chain began with, query included, not the hop at which it
  // stopped.
  EXPECT_EQ(eleven.error().error.message(), start + ": too many redirects");
  EXPECT_EQ(server.request_count(), 11u);
  auto eleven_archive = archive(start);
  ASSERT_FALSE(eleven_archive);
  EXPECT_EQ(eleven_archive.error().error.message(), start + ": too many redirects");
}

TEST_F(Redirects, CredentialsOnlyToTheStartingOrigin) {
  server.route("GET", "/a", [&](const auto&) { return redirect(302, base("localhost") + "/b"); });
  server.route("GET", "/b", [&](const auto&) { return redirect(307, base("127.0.0.1") + "/c"); });
  server.route("GET", "/c", [](const auto&) { return HttpResponse::text("done"); });

  auto got = listing(base("127.0.0.1") + "/a", "Bearer t", "\"e1\"");
  ASSERT_TRUE(got) << got.error().error.message();
  EXPECT_EQ(got->response.status(), 200) << got->response.head().header("location").value_or("-");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Index 1 is the request to localhost, the one hop away from the starting origin.
    const bool home = i != 1;
    EXPECT_EQ(seen[i].header("X-Repo").has_value(), home) << i;
    EXPECT_EQ(seen[i].header("Authorization").has_value(), home) << i;
    // The ETag condition is not a credential and has to reach the server that finally answers, so
    // it goes along on every hop.
    EXPECT_EQ(seen[i].header("If-None-Match"), "\"e1\"") << i;
    EXPECT_EQ(seen[i].method, "GET");
  }
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer t");

  server.clear_requests();
  // The offset must survive the redirects too: without it on the last hop the server would send
  // the archive from its first byte.
  auto resumed = archive(base("127.0.0.1") + "/a", 1048576, "Bearer t");
  ASSERT_TRUE(resumed) << resumed.error().error.message();
  seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i].header("Range"), "bytes=1048576-") << i;
    EXPECT_EQ(seen[i].header("X-Repo").has_value(), i != 1) << i;
  }

  server.clear_requests();
  ASSERT_TRUE(archive(base("127.0.0.1") + "/c"));
  EXPECT_FALSE(server.requests().at(0).header("Range"));
}

TEST_F(Redirects, WhatIsFollowed) {
  // A 304 is in the 3xx range and here also has a Location, so it shows whether a request goes by
  // the status or by the header. The listing takes it as the final answer; the archive request
  // follows it to `/hop/0`.
  server.route("GET", "/not-modified", [](const auto&) {
    HttpResponse r = HttpResponse::text("", 304);  // a 304 has no body
    r.headers.emplace_back("Location", "/hop/0");
    return r;
  });
  // The byte 0x80 is not ASCII. Such a location is not followed, and the 302 itself comes back as
  // the response instead of an error.
  server.route("GET", "/odd-location", [](const auto&) { return redirect(302, "/hop/0\x80"); });
  // Relative targets resolve against the URL that redirected: `../y` from `/relative/deep/x`
  // leaves `/relative/deep/` and gives `/relative/y`.
  server.route("GET", "/relative/deep/x", [](const auto&) { return redirect(301, "../y"); });
  server.route("GET", "/relative/y", [](const auto&) { return HttpResponse::text("y"); });

  auto listed = listing(server.url("/not-modified"));
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->response.status(), 304);
  auto archived = archive(server.url("/not-modified"));
  ASSERT_TRUE(archived) << archived.error().error.message();
  EXPECT_EQ(archived->response.status(), 200);

  auto odd = listing(server.url("/odd-location"));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->response.status(), 302);

  auto relative = listing(server.url("/relative/deep/x"));
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->response.status(), 200);
  EXPECT_EQ(server.requests().back().path, "/relative/y");
}

// A 401 is a response, not an error, and the flag says whether it counts as a refusal of the
// caller's own credentials. For a listing it is set at the starting origin but not after a
// redirect elsewhere; for an archive it is set in both places.
TEST_F(Redirects, UnauthorizedFlag) {
  server.route("GET", "/away", [&](const auto&) { return redirect(302, base("localhost") + "/deny"); });
  server.route("GET", "/deny", [](const auto&) { return HttpResponse::text("no", 401); });

  auto home = listing(server.url("/deny"));
  ASSERT_TRUE(home);
  EXPECT_TRUE(home->unauthorized);
  auto cross_listing = listing(base("127.0.0.1") + "/away");
  ASSERT_TRUE(cross_listing);
  EXPECT_EQ(cross_listing->response.status(), 401);
  EXPECT_FALSE(cross_listing->unauthorized);
  auto cross_archive = archive(base("127.0.0.1") + "/away");
  ASSERT_TRUE(cross_archive);
  EXPECT_TRUE(cross_archive->unauthorized);
}

TEST_F(Redirects, FailureMessages) {
  // A URL that cannot be parsed fails before a request is made, and the message begins with the
  // text as given.
  entry.url = "not a url";
  auto bad = rt.block_on(repo::get_with_redirects(std::nullopt, entry, client, std::nullopt));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().error.message().starts_with("not a url: ")) << bad.error().error.message();

  // A closed port: the listing names the repository, the archive the URL
  // without its query.
  const std::string dead = "http://127.0.0.1:1/x.zip?sig=secret";
  auto refused = listing(dead);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().error.message().starts_with(dead + ": ")) << refused.error().error.message();
  auto refused_archive = archive(dead);
  ASSERT_FALSE(refused_archive);
  EXPECT_TRUE(refused_archive.error().error.message().starts_with("http://127.0.0.1:1/x.zip: "));
  // The X-Repo header has the same value as the `sig` parameter, so this one search covers both.
  EXPECT_EQ(refused_archive.error().error.message().find("secret"), std::string::npos);
}

TEST(Origins, SchemeHostAndPort) {
  // Same host and port, so the scheme alone has to make the origins differ.
  auto a = *net::url::parse("https://h:8443/a");
  auto b = *net::url::parse("http://h:8443/b");
  EXPECT_NE(net::url::origin(a), net::url::origin(b));
  EXPECT_NE(net::url::origin(*net::url::parse("https://h/")), net::url::origin(*net::url::parse("http://h/")));
  // Host names compare without regard to case, and 443 is the default port of https, so writing it
  // out changes nothing.
  EXPECT_EQ(net::url::origin(*net::url::parse("https://H.Example/")),
            net::url::origin(*net::url::parse("https://h.example:443/x")));
  // The host is percent-decoded (`%C3%BC` is the UTF-8 form of ü), put in lower case and then
  // converted to its ASCII form.
  EXPECT_EQ(net::url::serialized_host(net::url::parse("https://B%C3%BCcher.example/").value()),
            "xn--bcher-kva.example");
  // An IPv6 host keeps its brackets, and the port is not part of it.
  EXPECT_EQ(net::url::serialized_host(*net::url::parse("http://[::1]:8/")), "[::1]");
}

}  // namespace

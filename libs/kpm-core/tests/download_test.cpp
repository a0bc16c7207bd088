/*
 * Checks the download client, the naming and excerpt helpers, the text comparison functions and
 * the installed-path test. The client test sends real requests to a local server through one
 * runtime and reads the server's request log to see what went over the wire. The other tests call
 * plain functions with literal values, many written as raw UTF-8 bytes so that byte and character
 * counts can be told apart.
 */
#include "kpm-core/download.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "kpm-core/install.hpp"
#include "kpm-core/unicode.hpp"
#include "runtime/runtime.hpp"
#include "test-support/http_server.hpp"

namespace {

namespace download = kpm_core::download;
using test_support::HttpResponse;
using namespace std::chrono_literals;

TEST(KpmHttpClient, UserAgentRedirectsAndStall) {
  test_support::HttpServer server;
  server.route("GET", "/moved", [](const auto&) {
    HttpResponse r = HttpResponse::text("", 302);
    r.headers.emplace_back("Location", "/target");
    return r;
  });
  server.route("GET", "/target", [](const auto&) { return HttpResponse::text("here"); });
  server.route("GET", "/silent", [](const auto&) {
    HttpResponse r = HttpResponse::text("late");
    r.stall = 5s;
    return r;
  });

  runtime::Runtime rt(1);
  net::http::ClientOptions quick;
  // Far below the 5 s stall of /silent, so the limit fires well before the server answers.
  quick.stall_timeout = 300ms;
  quick.redirects = net::http::Redirects::follow;  // ignored: kpm follows redirects itself
  auto client = download::http_client(rt.executor(), quick);
  ASSERT_TRUE(client);

  auto moved = rt.block_on(client->fetch({.url = server.url("/moved")}));
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(moved->head.status, 302);
  EXPECT_EQ(moved->head.header("location"), "/target");
  // One logged request proves that /target was not fetched behind the caller's back.
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].header("User-Agent"), "kpm/1.0.2");

  auto silent = rt.block_on(client->fetch({.url = server.url("/silent")}));
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().kind(), net::ErrorKind::stall);

  // Only http and https: a file URL never reads local files.
  auto file = rt.block_on(client->fetch({.url = "file:///etc/passwd"}));
  // Refused for its scheme, so the result is an error even on a machine where the path exists.
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind(), net::ErrorKind::invalid_url);

  // The defaults keep the client's connect and stall limits.
  auto plain = download::http_client(rt.executor());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->options().stall_timeout, std::chrono::milliseconds(30s));
  EXPECT_EQ(plain->options().connect_timeout, std::chrono::milliseconds(10s));
  EXPECT_EQ(plain->options().redirects, net::http::Redirects::manual);
}

TEST(KpmDownloadNames, PartPathAndExcerpt) {
  EXPECT_EQ(download::part_path("F", "com.example.tool", "1.2.0"),
            std::filesystem::path("F") / ".kpm-com.example.tool_1.2.0.zip.part");

  EXPECT_EQ(download::body_excerpt(""), "");
  // The last three bytes are U+3000, the ideographic space: trimming covers Unicode white space.
  EXPECT_EQ(download::body_excerpt(" \n\t\xE3\x80\x80"), "");
  const std::string three_hundred(300, 'x');
  EXPECT_EQ(download::body_excerpt("  " + three_hundred + "\n"), three_hundred);
  // 301 characters are one over the limit, so 300 are kept and the dots come on top.
  EXPECT_EQ(download::body_excerpt(three_hundred + "y"), three_hundred + "...");
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xC3\xA4";  // 400 bytes, 200 characters
  EXPECT_EQ(download::body_excerpt(wide), wide);
  std::string long_wide;
  for (int i = 0; i < 301; ++i) long_wide += "\xC3\xA4";
  // The limit counts characters: 301 two-byte characters are cut to 300, which is 600 bytes, and
  // no character is split.
  EXPECT_EQ(download::body_excerpt(long_wide), long_wide.substr(0, 600) + "...");
}

TEST(KpmText, ComparisonsAndLowerCase) {
  EXPECT_TRUE(kpm_core::eq_trimmed_ignore_case("  Foo\t", "foo"));
  EXPECT_FALSE(kpm_core::eq_trimmed_ignore_case("\xC3\x84", "\xC3\xA4"));  // only ASCII folds
  // White space is trimmed at the ends but still counts inside the text.
  EXPECT_FALSE(kpm_core::eq_trimmed_ignore_case("a b", "ab"));

  EXPECT_EQ(kpm_core::lower_case("\xC3\x84PFEL"), "\xC3\xA4pfel");
  EXPECT_EQ(kpm_core::lower_case("\xC4\xB0"), "i\xCC\x87");  // root locale: dotted capital I keeps its dot
  // Greek capitals sigma and alpha: lower-casing reaches beyond ASCII, unlike the comparison
  // above.
  EXPECT_EQ(kpm_core::lower_case("\xCE\xA3\xCE\x91"), "\xCF\x83\xCE\xB1");
}

TEST(KpmInstallGuard, InstalledPath) {
  const std::set<std::string, std::less<>> names{"com.example.tool"};
  const std::vector<std::string> inside{"Packages", "COM.Example.Tool", "Editor"};
  const std::vector<std::string> other{"Packages", "com.example.other"};
  // The segment after Packages is matched without regard to case, and deeper segments such as
  // Editor do not matter.
  EXPECT_TRUE(kpm_core::install::is_installed_path(inside, names));
  EXPECT_FALSE(kpm_core::install::is_installed_path(other, names));
  EXPECT_FALSE(kpm_core::install::is_installed_path(inside, {}));
}

}  // namespace

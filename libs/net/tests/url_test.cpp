/*
 * Pins the URL parser, reference resolver, form codec and origin helpers with literal inputs and
 * expected results. Nearly all the tests of URL values start from parse, so a parser regression
 * also shows up in the resolution, origin and local HTTP tests.
 */
#include "net/url.hpp"

#include <gtest/gtest.h>

using net::url::parse;
using net::url::resolve;

TEST(Url, ParsesParts) {
  // The scheme comes back in lower case, while the host keeps the spelling it was given.
  auto u = parse("HTTPS://user:pw@Example.com:8443/a/b?x=1#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->userinfo, "user:pw");
  EXPECT_EQ(u->host, "Example.com");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->host_and_port(), "Example.com:8443");
  EXPECT_EQ(u->path, "/a/b");
  EXPECT_EQ(u->query, "x=1");
  EXPECT_EQ(u->fragment, "frag");

  auto v6 = parse("http://[::1]/");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "[::1]");
  // With no port in the text, the effective port falls back to the scheme's default.
  EXPECT_EQ(v6->effective_port(), 80);

  EXPECT_EQ(parse("http://h:65535/")->port, 65535);
  // 65536 and 99999 have as many digits as the largest valid port, so counting digits is not
  // enough to refuse them.
  for (const char* bad : {"", "no scheme", "/relative/only", "http://a b/", "https://h:65536", "https://h:99999",
                          "http://localhost:x", "http://h:123456/"})
    EXPECT_FALSE(parse(bad)) << bad;
}

TEST(Url, RefusalsSayWhyInWords) {
  // A scheme must begin with a letter, so "1http" counts as none.
  for (const char* relative : {"", "need more", "/relative/only", "example.com/x", "1http://h/"})
    EXPECT_EQ(parse(relative).error().message(), "relative URL without a base") << relative;
  auto spaced = parse("http://a b/");
  ASSERT_FALSE(spaced);
  EXPECT_NE(spaced.error().message(), "need more");
  EXPECT_NE(spaced.error().message(), "mismatch");
}

TEST(Url, ResolvesLocationsAgainstTheCurrentUrl) {
  auto base = parse("https://cdn.example.com/a/b/c?q=1");
  ASSERT_TRUE(base);
  // "../x" against /a/b/c drops "c", then "b", and gives /a/x. The base query survives in none of
  // the cases, and a query-only reference keeps the whole path.
  struct Case {
    const char* ref;
    const char* want;
  } cases[] = {
      {"../x", "https://cdn.example.com/a/x"},
      {"/root", "https://cdn.example.com/root"},
      {"//other.example.com/p", "https://other.example.com/p"},
      {"http://plain.example.com:8080/z", "http://plain.example.com:8080/z"},
      {"?only=query", "https://cdn.example.com/a/b/c?only=query"},
  };
  for (const auto& c : cases) {
    auto r = resolve(*base, c.ref);
    ASSERT_TRUE(r) << c.ref;
    EXPECT_EQ(r->text, c.want) << c.ref;
  }
  EXPECT_FALSE(resolve(*base, "http://bad host/"));
}

TEST(Url, OriginsAndHostPortComparison) {
  auto https = parse("https://h.example/x");
  auto https443 = parse("https://h.example:443/y");
  auto http = parse("http://h.example/x");
  auto ws = parse("wss://h.example/");
  EXPECT_EQ(net::url::origin(*https), net::url::origin(*https443));
  EXPECT_NE(net::url::origin(*https), net::url::origin(*http));
  // Host and port only: the scheme does not count, the default port does.
  EXPECT_TRUE(net::url::same_host_and_port(*https, *ws));
  EXPECT_FALSE(net::url::same_host_and_port(*https, *http));
  EXPECT_EQ(net::url::default_port("ftp"), 21);
  EXPECT_EQ(net::url::default_port("gopher"), std::nullopt);
}

TEST(Url, FormEncoding) {
  // The two UTF-8 bytes of "é" are escaped separately, and "~" is escaped too.
  EXPECT_EQ(net::url::form_encode("a b&c=d/é~"), "a+b%26c%3Dd%2F%C3%A9%7E");
  EXPECT_EQ(net::url::form_encode({{"q", "x y"}, {"k", ""}}), "q=x+y&k=");
}

TEST(Url, FormDecodingAndPairs) {
  EXPECT_EQ(net::url::form_decode("a+b%26c%3Dd%2F%C3%A9%7E"), "a b&c=d/é~");
  EXPECT_EQ(net::url::form_decode("100%"), "100%");
  // A percent sign without two hex digits after it stays as it is.
  EXPECT_EQ(net::url::form_decode("%zz%4"), "%zz%4");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The escaped plus stays a plus instead of becoming a space. Empty pieces are dropped, only the
  // first "=" splits, and repeated keys keep their order.
  EXPECT_EQ(net::url::form_pairs("code=a%2Bb&&state&x=1=2&code=c"),
            (Pairs{{"code", "a+b"}, {"state", ""}, {"x", "1=2"}, {"code", "c"}}));
  EXPECT_EQ(net::url::form_pairs(""), Pairs{});
}

TEST(Url, HttpsOrLocalHttp) {
  struct Case {
    const char* url;
    bool ok;
  };
  for (auto c : std::initializer_list<Case>{{"https://registry.example/x", true},
                                            {"http://localhost:8080/", true},
                                            {"http://127.0.0.1:9/", true},
                                            {"http://[::1]:9/", true},
                                            {"http://LOCALHOST/", true},
                                            {"http://registry.example/", false},
                                            {"http://127.0.0.2/", false},
                                            {"http://localhost.example/", false},
                                            {"ftp://localhost/", false},
                                            {"file:///tmp/x", false}}) {
    auto u = parse(c.url);
    // Refused URLs must still parse, so false is the helper's own answer.
    ASSERT_TRUE(u) << c.url;
    EXPECT_EQ(net::url::https_or_local_http(*u), c.ok) << c.url;
  }
}

// The developer endpoint is read as a browser reads an address: the scheme,
// or the reason the text is no absolute URL.
#include "settings/endpoint_url.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

// Each row is one address and what url_scheme must answer for it. The rows cover accepted
// spellings next to the nearest refused ones, so a changed limit shows up as a single failing row.
TEST(EndpointUrl, ReadAsABrowserReadsIt) {
  struct Case {
    std::string_view text;
    // The scheme in lower case when the text parses, else the exact error text. One column serves
    // both, because the two are told apart by their wording.
    std::string_view scheme_or_reason;
  };
  // The IPv4 rows follow from byte sizes. In 0x7f.1 the first part is 127 and the last fills three
  // bytes, giving 127.0.0.1. After one leading part the last may reach 16777215, which is 2^24 -
  // 1, and a lone number 4294967295, which is 2^32 - 1; one more fails. Escapes are decoded first,
  // so %32%35%36 is 256 and too large for a byte. A last label that is a number makes the whole
  // host an IPv4 address, hence foo.09 fails.
  const Case cases[] = {
      // Any run of slashes or backslashes after a special scheme stands for "//".
      {"http:127.0.0.1:9", "http"},
      {"http:///127.0.0.1:9", "http"},
      {"http:\\\\127.0.0.1:9/api", "http"},
      {"HTTPS://H/", "https"},
      {"http://u:p@h:8080/x?y#z", "http"},
      {"http://[::1]:9", "http"},
      {"http://h:", "http"},
      // IPv4: decimal, hex and octal parts; the last part fills the rest.
      {"http://256.0.0.1", "invalid IPv4 address"},
      {"http://1.2.3.256", "invalid IPv4 address"},
      {"http://1.2.3.4.5", "invalid IPv4 address"},
      {"http://0x7f.1", "http"},
      {"http://0X100.0.0.1", "invalid IPv4 address"},
      {"http://0300.0250.0.1", "http"},
      {"http://09.0.0.1", "invalid IPv4 address"},
      {"http://1.2.3.4.", "http"},
      {"http://1.16777215", "http"},
      {"http://1.16777216", "invalid IPv4 address"},
      {"http://4294967295", "http"},
      {"http://4294967296", "invalid IPv4 address"},
      {"http://%32%35%36.0.0.1", "invalid IPv4 address"},
      {"http://foo.09", "invalid IPv4 address"},
      {"http://a.b.0x", "invalid IPv4 address"},
      {"http://0x.0x.0x.0x", "http"},
      {"http://foo.0a", "http"},  // a domain: "0a" is no number
      {"http://Example.COM", "http"},
      {"http://ex%41mple", "http"},
      // Hosts, ports and the text around them.
      {"http://", "empty host"},
      {"https://:8080/api", "empty host"},
      {"http://user@", "empty host"},
      {"http:", "empty host"},
      {"http://exa mple", "invalid domain character"},
      {"http://ex%25ample", "invalid domain character"},
      {"http://[::1", "invalid IPv6 address"},
      {"http://[zz]", "invalid IPv6 address"},
      {"http://h:65536", "invalid port number"},
      {"http://h:9a", "invalid port number"},
      {"\thttp://h\n", "http"},
      {"no url", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"1http://x", "relative URL without a base"},
      {"/api", "relative URL without a base"},
      // Other schemes parse by their own rules; the caller refuses them.
      {"ftp://x", "ftp"},
      {"ftp://256.0.0.1", "invalid IPv4 address"},
      {"mailto:a@b", "mailto"},
      {"foo://256.0.0.1:80", "foo"},
      {"foo://[x]", "invalid IPv6 address"},
      {"foo://:80", "empty host"},
  };
  for (const Case& c : cases) {
    const auto read = orvane::settings::url_scheme(c.text);
    // A failed expectation does not stop the loop, so one run reports each wrong row, named by its
    // text.
    EXPECT_EQ(read ? *read : read.error(), c.scheme_or_reason) << c.text;
  }
}

// The address kept and asked is the one the URL standard serialises.
TEST(EndpointUrl, KeptAsTheStandardWritesIt) {
  struct Case {
    std::string_view text;
    // The full serialised address when the text is accepted, else the exact refusal.
    std::string_view href_or_reason;
  };
  const Case cases[] = {
      {"http:127.0.0.1:9", "http://127.0.0.1:9/"},
      {"http:///127.0.0.1:9", "http://127.0.0.1:9/"},
      {"http:\\\\127.0.0.1:9\\api\\", "http://127.0.0.1:9/api/"},
      {"http://a\\@127.0.0.1:9", "http://a/@127.0.0.1:9"},
      {"\thttp://h\n", "http://h/"},
      {"HTTPS://Ex%41mple.COM:443/A/./b/../c", "https://example.com/A/c"},
      {"http://h:0080/x/%2e%2E/", "http://h/"},
      {"http://h:/a b\"c", "http://h/a%20b%22c"},
      {"http://0x7f.1:8080", "http://127.0.0.1:8080/"},
      {"http://0300.0250.0.1", "http://192.168.0.1/"},
      {"http://4294967295", "http://255.255.255.255/"},
      {"http://[0:0::1]:9", "http://[::1]:9/"},
      {"http://[1:0:0:2:0:0:0:3]", "http://[1:0:0:2::3]/"},
      {"http://[::ffff:1.2.3.4]", "http://[::ffff:102:304]/"},
      {"https://h/dev//", "https://h/dev//"},
      {"http://u:p@h", "Endpoint must not carry a user name or password"},
      {"http://@h", "Endpoint must not carry a user name or password"},
      {"http://h/?q", "Endpoint must not carry a query or fragment"},
      {"http://h#f", "Endpoint must not carry a query or fragment"},
      {"http://b\xc3\xbc"
       "cher.example",
       "Endpoint host must be written with letters, digits, dots, hyphens or underscores"},
      {"http://a*b", "Endpoint host must be written with letters, digits, dots, hyphens or underscores"},
      {"http://h/a|b", "Endpoint path must not hold [, ], ^, | or a % that starts no escape"},
      {"http://a\\@12%.2E7.0.0.1:9", "Endpoint path must not hold [, ], ^, | or a % that starts no escape"},
      {"http://h/%41%zz", "Endpoint path must not hold [, ], ^, | or a % that starts no escape"},
      {"http:\\\\127.0.0.1p:27", "Invalid URL: invalid port number"},
      {"ftp://x", "Endpoint must be an http:// or https:// URL"},
      {"http://256.0.0.1", "invalid IPv4 address"},
  };
  for (const Case& c : cases) {
    const auto read = orvane::settings::read_endpoint(c.text);
    EXPECT_EQ(read ? read->href() : read.error(), c.href_or_reason) << c.text;
    // What is kept reads back as itself.
    if (read) {
      EXPECT_EQ(orvane::settings::read_endpoint(read->href()), read) << c.text;
    }
  }
}

}  // namespace

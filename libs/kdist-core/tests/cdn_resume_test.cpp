// A body cut short is asked again for its rest only: the bytes received stay,
// the retry carries a Range from where they end, and what the server answers
// decides what is kept (its rest, or the whole object again).
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kdist-core/cdn/client.hpp"
#include "runtime/runtime.hpp"
#include "test-support/raw_server.hpp"

namespace {
namespace cut_body {

using namespace std::chrono_literals;
using kdist_core::cdn::CdnClient;

constexpr std::size_t kSize = 300'000;
constexpr std::size_t kCut = 100'000;

std::string object() {
  std::string o(kSize, '\0');
  for (std::size_t i = 0; i < o.size(); ++i) o[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
  return o;
}

std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string whole(const std::string& body) {
  return fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", body.size()) + body;
}

std::string part(const std::string& body, std::size_t from, std::size_t claimed_from) {
  return fmt::format("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes {}-{}/{}\r\nContent-Length: {}\r\n\r\n",
                     claimed_from, body.size() - 1, body.size(), body.size() - from) +
         body.substr(from);
}

struct Case {
  const char* name;
  // The second connection's answer to the retry.
  std::string (*retry_answer)(const std::string& body);
  std::size_t requests;
  std::uint64_t downloaded;
};

TEST(CdnResume, ACutBodyIsAskedForItsRestAndKeptWhole) {
  const Case cases[] = {
      {"the rest, as asked", [](const std::string& b) { return part(b, kCut, kCut); }, 2, kSize},
      {"the whole object again", [](const std::string& b) { return whole(b); }, 2, kCut + kSize},
      // A part that starts elsewhere is not spliced in: the next try asks for all.
      {"another part", [](const std::string& b) { return part(b, 0, 0); }, 3, kCut + kSize},
  };
  const std::string body = object();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::RawServer server([&](std::size_t connection, const std::string&) -> std::string {
      if (connection == 0) return whole(body).substr(0, whole(body).size() - (kSize - kCut));
      if (connection == 1) return c.retry_answer(body);
      return whole(body);
    });
    runtime::Runtime rt(2);
    kdist_core::cdn::RetryPolicy quick;
    quick.first_delay = 10ms;
    auto made = CdnClient::create(rt, server.url(""), kSize, "ua");
    ASSERT_TRUE(made);
    const auto cdn = std::make_shared<const CdnClient>(std::move(*made).with_retry(quick));

    const auto got = rt.block_on(cdn->get_with_retry("/depot/d/c/x", 1 << 20));
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_TRUE(
        std::ranges::equal(*got, body, [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
    EXPECT_EQ(cdn->downloaded_bytes(), c.downloaded);

    const auto heads = server.requests();
    ASSERT_EQ(heads.size(), c.requests);
    EXPECT_EQ(lower(heads[0]).find("range:"), std::string::npos);
    EXPECT_NE(lower(heads[1]).find(fmt::format("range: bytes={}-\r\n", kCut)), std::string::npos) << heads[1];
    if (c.requests > 2) {
      EXPECT_EQ(lower(heads[2]).find("range:"), std::string::npos) << heads[2];
    }
  }
}

}  // namespace cut_body
}  // namespace

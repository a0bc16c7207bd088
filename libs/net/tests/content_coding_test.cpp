// Content codings: every request offers the codings the client decodes (or,
// for bodies compressed already, asks for none), a
// body stored encoded (a bucket object uploaded with Content-Encoding) comes
// out decoded, and a coding the client cannot decode is an error naming it.

#include <string>
#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include "net/http.hpp"
#include "test-support/http_server.hpp"

namespace {

namespace asio = boost::asio;

std::string gzip_of(std::string_view plain) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, plain.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string zstd_of(std::string_view plain) {
  std::string out(ZSTD_compressBound(plain.size()), '\0');
  const std::size_t n = ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), 1);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

std::string manifest_like(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; s.size() < n; ++i) s += "{\"path\":\"data/levels-" + std::to_string(i) + ".pak\"},";
  return s;
}

TEST(ContentCoding, StoredEncodingsAreDecodedAndAnUnknownOneIsNamed) {
  const std::string plain = manifest_like(200'000);
  struct Case {
    const char* coding;
    std::string stored;
    const char* refused;  // the coding the error names; none when the body decodes
  };
  const Case cases[] = {
      {"gzip", gzip_of(plain), nullptr}, {"zstd", zstd_of(plain), nullptr},          {"identity", plain, nullptr},
      {"compress", plain, "compress"},   {"gzip, snappy", gzip_of(plain), "snappy"},
  };
  test_support::HttpServer server({.compress = false});
  asio::thread_pool pool{2};
  // A client that asks for no compression still decodes what comes coded.
  for (const bool ask : {true, false}) {
    SCOPED_TRACE(ask ? "asking for compression" : "asking for none");
    server.clear_requests();
    auto client = net::http::Client::create(pool.get_executor(), {.ask_compression = ask});
    ASSERT_TRUE(client);
    for (const auto& c : cases) {
      // A route of its own per case, holding its own copies: the server reads
      // nothing the loop goes on to change.
      server.route("GET", "/object",
                   [coding = std::string(c.coding), body = c.stored](const test_support::HttpRequest&) {
                     test_support::HttpResponse r;
                     r.body = body;
                     r.headers.emplace_back("Content-Encoding", coding);
                     return r;
                   });
      auto got = asio::co_spawn(pool, client->fetch({.url = server.url("/object")}), asio::use_future).get();
      if (c.refused == nullptr) {
        ASSERT_TRUE(got) << c.coding << ": " << got.error().message();
        EXPECT_EQ(got->body.size(), plain.size()) << c.coding;
        EXPECT_TRUE(got->body == plain) << c.coding;
        // The header's length is the stored object's, not the body's.
        if (std::string_view(c.coding) != "identity") {
          EXPECT_FALSE(got->head.content_length()) << c.coding;
        }
      } else {
        ASSERT_FALSE(got) << c.coding << " was taken as " << got->body.substr(0, 40);
        EXPECT_EQ(got.error().kind(), net::ErrorKind::http_protocol) << c.coding;
        EXPECT_NE(got.error().message().find(std::string("\"") + c.refused + "\""), std::string::npos)
            << got.error().message();
      }
    }
    // Every request said what it can decode, or that it wants the body as it is.
    for (const auto& req : server.requests()) {
      const auto offered = req.header("Accept-Encoding");
      ASSERT_TRUE(offered) << "no Accept-Encoding";
      if (!ask) {
        EXPECT_EQ(*offered, "identity");
        continue;
      }
      for (const char* name : {"gzip", "deflate", "br", "zstd"})
        EXPECT_NE(offered->find(name), std::string::npos) << *offered;
    }
  }
}

}  // namespace

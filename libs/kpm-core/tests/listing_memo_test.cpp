// Offline loads answered from the parsed listings kept in memory: the same
// answers as reading the files, one parse per change of a file, one read
// shared by loads at the same moment, the reads off the worker threads, and
// the memory bound.
#include "kpm-core/listing_memo.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "kpm-core/context.hpp"
#include "kpm-core/repo_client.hpp"
#include "runtime/runtime.hpp"
#include "test-support/listing_builder.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace repo = kpm_core::repo;
using test_support::ListingBuilder;

std::string listing_of(int packages, const std::string& name = "Mine") {
  ListingBuilder b;
  b.member("name", "\"" + name + "\"");
  for (int p = 0; p < packages; ++p) {
    const std::string package = "com.example.p" + std::to_string(p);
    for (const char* version : {"1.0.0", "1.1.0", "2.0.0-beta.1"})
      b.version(package, version, "https://cdn.example/" + package + ".zip", "zip");
  }
  b.raw_version("com.example.skipped", "not-semver", "{}");
  return b.json();
}

// What a load answers, as text, so a load from memory and one from the files compare whole.
std::string described(const repo::ListingSet& set) {
  std::string out;
  for (const auto& w : set.warnings) out += "warning " + w + "\n";
  for (const auto& l : set.listings) {
    out += "listing " + l.url + " etag " + l.etag.value_or("-") + (l.from_cache ? " cached" : " fetched") + " name " +
           l.data->name.value_or("-") + "\n";
    for (const auto& p : l.data->packages) {
      out += " " + p.name;
      for (const auto& v : p.versions) out += " " + v->version_text() + "@" + v->url;
      out += "\n";
    }
  }
  for (const auto& [name, offers] : set.index.by_name) out += "offers " + name + " " + std::to_string(offers.size());
  return out;
}

class ListingMemoTest : public ::testing::Test {
 protected:
  ListingMemoTest() : context(dir.path() / "home", kpm_core::config::Config{}, "https://registry.example") {
    context.offline = true;
    context.runtime = &rt;
    context.config.repositories.push_back({"https://other.example/kpm.json", {}, {}, {}});
    context.config.repositories.push_back({"https://never.example/kpm.json", {}, {}, {}});
    context.config.repositories.push_back({"https://broken.example/kpm.json", {}, {}, {}});
    cache(context.registry_listing_url(), listing_of(3, "Registry"), "\"r1\"");
    cache("https://other.example/kpm.json", listing_of(2));
    cache("https://broken.example/kpm.json", R"({"packages":{"com.x":{"versions":{"1.0.0":{"name":"com.x"}}}}})");
  }

  std::filesystem::path file(const std::string& url) const {
    return repo::cache_path(kpm_core::config::listings_cache_dir(context.home), url);
  }
  // Written aside and renamed over, as the fetch writes it.
  void cache(const std::string& url, const std::string& body, std::optional<std::string> etag = std::nullopt) {
    std::filesystem::create_directories(file(url).parent_path());
    const auto aside = file(url).string() + ".tmp";
    std::ofstream(aside, std::ios::binary) << repo::cache_text({url, std::move(etag), "2024-05-01T12:00:00Z", body});
    std::filesystem::rename(aside, file(url));
  }
  repo::ListingSet load(const kpm_core::Context& ctx) {
    auto set = rt.block_on(repo::load_listings(ctx, {}));
    EXPECT_TRUE(set);
    return std::move(*set);
  }
  kpm_core::Context without_memo() const {
    kpm_core::Context plain = context;
    plain.listing_memo = nullptr;
    return plain;
  }

  test_support::TempDir dir;
  runtime::Runtime rt{2};
  kpm_core::Context context;
};

TEST_F(ListingMemoTest, AnswersAsTheFilesDoAndParsesEachFileOncePerChange) {
  auto memo = std::make_shared<repo::ListingMemo>();
  context.listing_memo = memo;
  const std::string expected = described(load(without_memo()));
  ASSERT_NE(expected.find("offline, using the listing cached 2024-05-01T12:00:00Z"), std::string::npos);
  ASSERT_NE(expected.find("never.example/kpm.json: unavailable"), std::string::npos);
  ASSERT_NE(expected.find("broken.example/kpm.json: unavailable"), std::string::npos);

  EXPECT_EQ(described(load(context)), expected);
  const auto parsed = memo->parses();
  EXPECT_EQ(parsed, 3u);  // registry, other, and the broken one (its error is kept too)
  EXPECT_EQ(described(load(context)), expected);
  EXPECT_EQ(memo->parses(), parsed);

  // A replaced file is read again, and only that one.
  cache("https://other.example/kpm.json", listing_of(4), "\"o2\"");
  const std::string changed = described(load(without_memo()));
  EXPECT_NE(changed, expected);
  EXPECT_EQ(described(load(context)), changed);
  EXPECT_EQ(memo->parses(), parsed + 1);

  // A file that is gone is gone from the answer too.
  std::filesystem::remove(file("https://other.example/kpm.json"));
  EXPECT_EQ(described(load(context)), described(load(without_memo())));
  EXPECT_EQ(memo->listings(), 2u);
}

TEST_F(ListingMemoTest, LoadsAtTheSameMomentShareOneRead) {
  auto memo = std::make_shared<repo::ListingMemo>();
  context.listing_memo = memo;
  std::vector<std::optional<repo::ListingSet>> sets(8);
  rt.block_on([&]() -> boost::asio::awaitable<void> {
    using namespace boost::asio::experimental::awaitable_operators;
    auto one = [&](std::size_t i) -> boost::asio::awaitable<void> {
      auto set = co_await repo::load_listings(context, {});
      sets[i] = std::move(*set);
    };
    co_await (one(0) && one(1) && one(2) && one(3) && one(4) && one(5) && one(6) && one(7));
  }());
  for (const auto& set : sets) EXPECT_EQ(described(*set), described(*sets[0]));
  EXPECT_EQ(memo->parses(), 3u);
}

// With one worker thread, jobs on it keep running while a load reads a large
// listing: the read does not hold the worker. (Holding it, the jobs would
// get through only at the load's few suspension points.)
TEST_F(ListingMemoTest, ReadingLeavesTheWorkerThreadsFree) {
  runtime::Runtime one{1};
  context.runtime = &one;
  context.listing_memo = std::make_shared<repo::ListingMemo>();
  cache(context.registry_listing_url(), listing_of(3000, "Registry"));
  std::size_t jobs_during_load = 0;
  one.block_on([&]() -> boost::asio::awaitable<void> {
    auto executor = co_await boost::asio::this_coro::executor;
    bool loaded = false;
    boost::asio::co_spawn(
        executor,
        [&]() -> boost::asio::awaitable<void> {
          auto set = co_await repo::load_listings(context, {});
          EXPECT_TRUE(set && set->listings.size() == 2);
          loaded = true;
        },
        boost::asio::detached);
    while (!loaded) {
      co_await boost::asio::post(executor, boost::asio::use_awaitable);
      ++jobs_during_load;
    }
  }());
  EXPECT_GT(jobs_during_load, 1000u) << jobs_during_load;
}

TEST_F(ListingMemoTest, HoldsNoMoreThanItsLimits) {
  const auto big = listing_of(50);
  for (int i = 0; i < 4; ++i) cache("https://r" + std::to_string(i) + ".example/kpm.json", big);
  const auto each = std::filesystem::file_size(file("https://r0.example/kpm.json"));
  struct Case {
    repo::ListingMemo::Limits limits;
    std::size_t held;
  };
  for (const auto& c : {Case{{2, each * 10}, 2}, Case{{16, each * 3}, 3}, Case{{16, each / 2}, 1}}) {
    repo::ListingMemo memo(c.limits);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(memo.read(file("https://r" + std::to_string(i) + ".example/kpm.json")));
    EXPECT_EQ(memo.listings(), c.held);
    // The newest one is always kept, even alone over the byte limit.
    EXPECT_EQ(memo.source_bytes(), each * c.held);
    const auto before = memo.parses();
    ASSERT_TRUE(memo.read(file("https://r3.example/kpm.json")));
    EXPECT_EQ(memo.parses(), before);
  }
}

}  // namespace

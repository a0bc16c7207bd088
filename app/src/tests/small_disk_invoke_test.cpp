// Updates on a disk with little room, through the command harness: the game's
// folder is a tmpfs of its own in a private mount namespace, which lives as
// long as the harness.
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/invoke_ask.hpp"
#include "app-test-support/update_fixture.hpp"

namespace small_disk_test {

namespace fs = std::filesystem;
using test_support::Bytes;
using test_support::random_bytes;
using update_fixture::install_args;

constexpr std::size_t kib = 1024, mib = 1024 * kib;

struct SmallDisk : update_fixture::UpdateFixture {
  // Thirty 128 KiB files and one of 10 MiB, in 128 KiB chunks; each version
  // changes every file.
  test_support::Depot depot(std::uint32_t version) {
    test_support::Depot d = test_support::make_depot("d1", 128 * kib, 1);
    for (int i = 0; i < 30; ++i)
      d.add(cdn, fmt::format("small/{:02}.bin", i),
            random_bytes(128 * kib, version * 100 + static_cast<std::uint32_t>(i)));
    d.add(cdn, "z_big.bin", random_bytes(10 * mib, version * 100 + 99));
    return d;
  }
};

// 13 MiB are free over version 1. File by file the update needs 10 MiB beside
// what it replaces; the replaced files it holds until it is recorded give way
// when a write finds the disk full, so it never fails for space.
TEST_F(SmallDisk, AnUpdateThatFitsFileByFileNeverFailsForSpace) {
  if (std::system("unshare -Urm true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "this machine allows no private mount namespace to make a small disk in";
  sign_in();
  test_support::Depot v1 = depot(1), v2 = depot(2);
  offer("1.0.0", v1);
  const std::size_t v1_bytes = std::size_t{30} * 128 * kib + 10 * mib;
  // Version 1, its state file (two pages) and 13 MiB.
  const std::size_t disk = v1_bytes + 8 * kib + 13 * mib;
  fs::create_directories(game_dir("g"));
  test_support::Conversation invoke({"unshare", "-Urm", "sh", "-c",
                                     fmt::format(R"(mount -t tmpfs -o size={}k none "$1" && exec "$0")", disk / kib),
                                     test_support::program_path("orvane-invoke"), game_dir("g").string()});
  const std::string first = ask(invoke, 1, "install_updates", install_args());
  ASSERT_NE(first.find(R"("installed_version_after":"1.0.0")"), std::string::npos) << first;

  offer("2.0.0", v2);
  const std::string second = ask(invoke, 2, "install_updates", install_args());
  EXPECT_NE(second.find(R"("installed_version_after":"2.0.0")"), std::string::npos) << second;
  EXPECT_EQ(ask(invoke, 3, "check_for_updates", R"({"gameId":"g","fresh":true})"),
            R"({"ok":{"kind":"up_to_date","version":"2.0.0"}})");
  // Every file of version 2 is there and whole: a repair fetches no chunk.
  auto chunk_hits = [&] {
    std::size_t n = 0;
    for (const auto& f : v2.manifest.files)
      for (const auto& c : f.chunks) n += cdn.hits(test_support::FakeCdn::chunk_path("d1", c.text()));
    return n;
  };
  const std::size_t fetched = chunk_hits();
  const std::string repaired = ask(invoke, 4, "install_updates", install_args());
  EXPECT_NE(repaired.find(R"("up_to_date_before":true)"), std::string::npos) << repaired;
  EXPECT_EQ(chunk_hits(), fetched);
  invoke.finish();
}

}  // namespace small_disk_test

// A game whose update stopped after it began changing files, as the page
// sees it through the command harness: offered for repair, never as the
// version its record names.
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/update_fixture.hpp"

namespace unfinished_update_test {

namespace fs = std::filesystem;
using test_support::Bytes;
using test_support::random_bytes;
using update_fixture::check_args;
using update_fixture::install_args;
using update_fixture::Invoke;

struct UnfinishedUpdate : update_fixture::UpdateFixture {
  // 1.0.0 has assets/sub/moved.bin, which 1.1.0 drops; large.bin differs.
  test_support::Depot v1 = test_support::make_depot("d1", 1024, 1);
  test_support::Depot v2 = test_support::make_depot("d1", 1024, 1);

  UnfinishedUpdate() {
    v1.add(cdn, "large.bin", random_bytes(std::size_t{64} * 1024, 1));
    v1.add(cdn, "assets/sub/moved.bin", random_bytes(3000, 2));
    v2.add(cdn, "large.bin", random_bytes(std::size_t{64} * 1024, 3));
  }
  // Starts install_updates, waits until large.bin downloads, then cancels
  // (discarding, as the page's Cancel does) or pauses.
  static std::string stopped_install(Invoke& invoke, bool discard) {
    invoke.send(fmt::format(R"({{"id":100,"cmd":"install_updates","args":{}}})", install_args()));
    EXPECT_TRUE(invoke.wait_for([](const std::string& l) {
      return l.find(R"("kind":"file_started","path":"large.bin")") != std::string::npos;
    }));
    EXPECT_EQ(invoke.call("cancel_install", fmt::format(R"({{"discard":{}}})", discard)), R"({"ok":null})");
    auto answer = invoke.wait_for([](const std::string& l) { return l.starts_with(R"({"id":100,)"); });
    return answer.value_or("(no answer)");
  }
};

// Rolled forward and cancelled, then offered the recorded version again: the
// check answers an unfinished install (the page's Repair), the launch is
// refused, and the repair brings the folder back to the offered version.
TEST_F(UnfinishedUpdate, ACancelledUpdateOffersRepairUntilAnUpdateCompletes) {
  sign_in();
  offer("1.0.0", v1);
  const fs::path dir = game_dir("g");
  {
    Invoke invoke;
    const std::string installed = invoke.call("install_updates", install_args());
    ASSERT_NE(installed.find(R"("installed_version_after":"1.0.0")"), std::string::npos) << installed;
    invoke.finish();
  }
  ASSERT_TRUE(fs::exists(dir / "assets/sub/moved.bin"));

  const std::string repair =
      R"({"ok":{"kind":"available","installed_version":null,"available_version":"1.0.0","install_size_bytes":)" +
      std::to_string(64 * 1024 + 3000) + R"(,"download_size_bytes":)";
  for (const bool discard : {true, false}) {
    SCOPED_TRACE(discard ? "cancelled" : "paused");
    offer("1.1.0", v2);
    trickle(v2);
    Invoke invoke;
    const std::string stopped = stopped_install(invoke, discard);
    EXPECT_NE(stopped.find(discard ? R"("discarded":true)" : R"("paused":true)"), std::string::npos) << stopped;
    EXPECT_FALSE(fs::exists(dir / "assets/sub/moved.bin"));  // cleaned before the stop
    EXPECT_TRUE(fs::exists(dir / ".kxsync.updating"));

    cdn.clear_behaviour();
    offer("1.0.0", v1);
    const std::string check = invoke.call("check_for_updates", check_args());
    EXPECT_TRUE(check.starts_with(repair)) << check;
    EXPECT_NE(check.find(R"("files_present":true)"), std::string::npos) << check;
    const std::string launch = invoke.call("dry_run_launch", R"({"gameId":"g","req":{}})");
    EXPECT_NE(launch.find("Game files are incomplete"), std::string::npos) << launch;

    // The page's Repair: the same install, which finds nothing up to date before.
    const std::string repaired = invoke.call("install_updates", install_args());
    EXPECT_NE(repaired.find(R"("up_to_date_before":false,"installed_version_after":"1.0.0")"), std::string::npos)
        << repaired;
    EXPECT_EQ(invoke.call("check_for_updates", check_args()), R"({"ok":{"kind":"up_to_date","version":"1.0.0"}})");
    invoke.finish();
    EXPECT_FALSE(fs::exists(dir / ".kxsync.updating"));
    EXPECT_TRUE(fs::exists(dir / "assets/sub/moved.bin"));
  }
}

}  // namespace unfinished_update_test

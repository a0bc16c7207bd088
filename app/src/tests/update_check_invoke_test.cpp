// check_for_updates as the page sends it, through the command harness
// against the loopback service and CDN.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/update_fixture.hpp"

namespace {

namespace kc = kdist_core;
using test_support::Bytes;
using test_support::random_bytes;
using update_fixture::check_args;
using update_fixture::Invoke;

// Builds the whole answer line, which the tests compare by string equality, so the order of the
// fields counts. No installed version becomes a bare null, not a quoted string, and "older" is
// written only when true: an answer carrying "older":false would not match.
std::string available(std::optional<std::string> installed, std::string_view offered, std::uint64_t install,
                      std::uint64_t download, bool older = false) {
  return fmt::format(R"({{"ok":{{"kind":"available","installed_version":{},"available_version":"{}",)"
                     R"("install_size_bytes":{},"download_size_bytes":{}{}}}}})",
                     installed ? "\"" + *installed + "\"" : "null", offered, install, download,
                     older ? R"(,"older":true)" : "");
}

// Tests call publish() before they use entry or manifest_path(): until then entry is default-made
// and has no manifest URL to dereference.
struct UpdateCheck : update_fixture::UpdateFixture {
  test_support::Depot depot = test_support::make_depot("d1", 1024, 1);
  kc::DepotEntry entry;

  // d1 holds a.bin (2000 bytes) and b.bin (3000 bytes).
  void publish() {
    // The sizes add up to the 5000 bytes the tests expect as install size, and b.bin goes second
    // because the estimate test changes files[1].
    depot.add(cdn, "a.bin", random_bytes(2000, 1));
    depot.add(cdn, "b.bin", random_bytes(3000, 2));
    entry = depot.publish(cdn);
  }
  // Every manifest request gets this status and body.
  void fail_manifests(int status, std::string body) {
    // Status and body are captured by value because the handler runs after this call has returned.
    svc.server().route_prefix("GET", "/v1/client/manifest/", [status, body](const test_support::HttpRequest&) {
      return test_support::HttpResponse::json(body, status);
    });
  }
  // Cuts the CDN's base URL off the front, as hits() counts by path.
  std::string manifest_path() const { return entry.manifest_url->substr(cdn.base_url().size()); }
};

TEST_F(UpdateCheck, SendsTheCacheHeaderAndEncodesTheIdAndBranch) {
  sign_in();
  write_settings([](auto& s) { s.selected_branches["a b/c"] = "beta test/2"; });
  publish();
  // A second depot for another platform. Its 1,000,000 bytes must not reach the answer, which
  // stays at 2000 + 3000 = 5000.
  kc::DepotEntry mac = entry;
  mac.depot_id = "mac";
  mac.platform = kc::Platform::Mac;
  mac.install_size_bytes = 1'000'000;
  offer("1.0.0", {entry, mac});

  Invoke invoke;
  const std::string nothing_installed = available(std::nullopt, "1.0.0", 5000, entry.download_size_bytes);
  EXPECT_EQ(invoke.call("check_for_updates", check_args("a b/c", true)), nothing_installed);
  EXPECT_EQ(invoke.call("check_for_updates", check_args("a b/c", false)), nothing_installed);
  EXPECT_EQ(invoke.finish().exit_code, 0);

  const auto requests = manifest_requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    // A space becomes + and a slash %2F, in the id as in the branch, so the slash in "a b/c" does
    // not split the path. The branch comes from the settings written above.
    EXPECT_EQ(r.target, "/v1/client/manifest/a+b%2Fc?branch=beta+test%2F2");
    EXPECT_EQ(r.header("authorization"), fmt::format("Bearer {}", update_fixture::token));
  }
  // The page's fresh flag picks the header: true asks caches to revalidate, false accepts an
  // answer up to 900 seconds old.
  EXPECT_EQ(requests[0].header("cache-control"), "no-cache");
  EXPECT_EQ(requests[1].header("cache-control"), "max-age=900");
  EXPECT_EQ(cdn.requests(), 0u);  // nothing installed: no depot manifest is needed
}

TEST_F(UpdateCheck, CustomGamesAndSignedOutAskNothing) {
  // No sign_in() here: the custom game must be recognised by its id before the session is looked
  // at, or the first call would answer not_signed_in too.
  write_settings([](auto& s) {
    orvane_launcher_core::settings::CustomGame g;
    g.id = "custom-00000000000000ab";
    g.name = "Mine";
    g.executable = "/bin/true";
    s.custom_games.push_back(g);
  });
  Invoke invoke;
  EXPECT_EQ(invoke.call("check_for_updates", check_args("custom-00000000000000ab", false)),
            R"({"ok":{"kind":"custom"}})");
  EXPECT_EQ(invoke.call("check_for_updates", check_args("g", true)), R"({"ok":{"kind":"not_signed_in"}})");
  invoke.finish();
  EXPECT_TRUE(manifest_requests().empty());
}

TEST_F(UpdateCheck, ServiceFailures) {
  sign_in();
  fail_manifests(503, "down for maintenance");
  {
    Invoke invoke;
    const std::string answer = invoke.call("check_for_updates", check_args("g", false));
    EXPECT_TRUE(answer.starts_with(R"({"ok":{"kind":"error","message":"Could not reach the launcher API: )")) << answer;
    const auto run = invoke.finish();
    // An outage must not cost the user the session; only the 401 below ends it.
    EXPECT_TRUE(run.events("session-changed").empty());
    EXPECT_NE(run.log.find("update check: manifest fetch failed"), std::string::npos);
  }
  fail_manifests(401, R"({"error":"unauthenticated"})");
  Invoke invoke;
  EXPECT_EQ(invoke.call("check_for_updates", check_args("g", false)), R"({"ok":{"kind":"not_signed_in"}})");
  EXPECT_EQ(invoke.call("current_session"), R"({"ok":{"authenticated":false,"user_handle":null}})");
  // Events are read after finish(), when every output line has been collected, so exactly one can
  // be asserted.
  const auto changed = invoke.finish().events("session-changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_NE(changed[0].find(R"("reason":"expired")"), std::string::npos) << changed[0];
}

TEST_F(UpdateCheck, EstimatesFromTheInstalledStateOnceForAPairOfVersions) {
  sign_in();
  publish();
  test_support::Depot old = depot;
  // The record now holds another hash for b.bin at the same size, so a.bin matches the offer and
  // b.bin does not.
  old.manifest.files[1].root_hash = kc::Multihash(kc::crypto::hash_blob(random_bytes(3000, 3)));
  record_installed("g", "1.0.0", {&old});
  offer("1.1.0", {entry});

  // Only b.bin changed: its 3000 bytes, scaled from installed to stored size.
  const std::uint64_t expected =
      static_cast<std::uint64_t>(static_cast<unsigned __int128>(3000) * entry.download_size_bytes / 5000);
  Invoke invoke;
  // The expected download is three fifths of the depot's: with 4000 stored bytes it would be 3000
  // * 4000 / 5000 = 2400.
  EXPECT_EQ(invoke.call("check_for_updates", check_args("g", false)), available("1.0.0", "1.1.0", 5000, expected));
  EXPECT_EQ(cdn.hits(manifest_path()), 1u);
  EXPECT_EQ(invoke.call("check_for_updates", check_args("g", true)), available("1.0.0", "1.1.0", 5000, expected));
  EXPECT_EQ(cdn.hits(manifest_path()), 1u);  // the same versions: answered from the estimate made
  // The offered version equals the recorded one, which is enough for up_to_date although b.bin's
  // recorded hash still differs. No depot manifest is fetched for it.
  offer("1.0.0", {entry});
  EXPECT_EQ(invoke.call("check_for_updates", check_args("g", true)),
            R"({"ok":{"kind":"up_to_date","version":"1.0.0"}})");
  invoke.finish();
  EXPECT_EQ(cdn.hits(manifest_path()), 1u);

  // A KEK that is not 32 bytes leaves the service's download size.
  kc::DepotEntry short_kek = entry;
  short_kek.kek = test_support::base64url(Bytes(31, 7));
  offer("1.1.0", {short_kek});
  // A new process, because the first one already holds an estimate for 1.0.0 to 1.1.0 and would
  // answer from it without needing the key.
  Invoke again;
  EXPECT_EQ(again.call("check_for_updates", check_args("g", false)),
            available("1.0.0", "1.1.0", 5000, entry.download_size_bytes));
  const auto run = again.finish();
  EXPECT_NE(run.log.find("update check: manifests for the estimate unavailable"), std::string::npos);
}

TEST_F(UpdateCheck, AnOlderOfferIsMarked) {
  sign_in();
  publish();
  record_installed("g", "1.2.0", {&depot});
  // With no usable key the download size is simply the service's figure, which leaves the version
  // order as the only thing under test.
  kc::DepotEntry short_kek = entry;
  short_kek.kek = test_support::base64url(Bytes(31, 7));
  Invoke invoke;
  offer("1.1.9", {short_kek});
  EXPECT_EQ(invoke.call("check_for_updates", check_args("g", false)),
            available("1.2.0", "1.1.9", 5000, entry.download_size_bytes, true));
  // Versions compare by number, part by part: 10 is above 2, so this is newer than 1.2.0, though
  // as text it would sort before it.
  offer("1.10.0", {short_kek});
  EXPECT_EQ(invoke.call("check_for_updates", check_args("g", false)),
            available("1.2.0", "1.10.0", 5000, entry.download_size_bytes));
  invoke.finish();
}

TEST_F(UpdateCheck, LaunchChoicesArePrunedOnlyAgainstAListOfProfiles) {
  sign_in();
  publish();
  write_settings([](auto& s) {
    s.launch_overrides["g"]["old"].args = {"-old"};
    s.launch_overrides["g"]["keep"].args = {"-keep"};
    s.selected_profiles["g"] = "old";
  });
  auto manifest = test_support::version_manifest("g", "main", "1.0.0", {entry}, cdn.base_url());
  test_support::serve_version_manifest(svc, manifest);

  Invoke invoke;
  invoke.call("check_for_updates", check_args("g", false));
  auto settings = read_settings();
  // A manifest without launch profiles says nothing about which were deleted, so both overrides
  // and the selection stay.
  EXPECT_EQ(settings.launch_overrides["g"].size(), 2u);
  EXPECT_EQ(settings.selected_profiles["g"], "old");

  kc::LaunchProfile keep;
  keep.id = "keep";
  keep.name = "Keep";
  // Now there is a list, and "old" is not in it: its override and the selection naming it go,
  // while "keep" stays. The version is still 1.0.0, so pruning does not depend on a new one.
  manifest.config.launch = {keep};
  test_support::serve_version_manifest(svc, manifest);
  invoke.call("check_for_updates", check_args("g", false));
  const auto run = invoke.finish();
  settings = read_settings();
  EXPECT_EQ(settings.launch_overrides["g"].size(), 1u);
  EXPECT_TRUE(settings.launch_overrides["g"].contains("keep"));
  // Uses contains(), since operator[] would insert an empty entry for "g" and hide whether it was
  // removed.
  EXPECT_FALSE(settings.selected_profiles.contains("g"));
  EXPECT_NE(run.log.find("pruned launch overrides/selection for deleted launch options"), std::string::npos);
}

}  // namespace

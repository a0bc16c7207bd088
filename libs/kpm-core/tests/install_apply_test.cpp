/*
 * Runs whole installs: a project manifest is resolved and applied to a Unity project in a
 * temporary folder, with listings and archives served by a local HTTP server. A test offers
 * versions, requests ranges, may lock some, prepares files in the project, and then checks the
 * report, the folders, the saved manifests and the server's request log. The server answers on its
 * own threads, so what it shares with the test is guarded by a mutex. Time comes from a manual
 * clock, which makes folder names and retry waits exact.
 */
#include "kpm-core/install_apply.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kpm-core/context.hpp"
#include "kpm-core/install_resolve.hpp"
#include "logging/capture.hpp"
#include "minisign_signer.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "test-support/http_server.hpp"
#include "test-support/listing_builder.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace install = kpm_core::install;
namespace project = kpm_core::project;
namespace stdfs = std::filesystem;
using kpm_core::errors::Error;
using test_support::HttpRequest;
using test_support::HttpResponse;
using test_support::ListingBuilder;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using Names = std::vector<std::string>;

// 1'700'000'000 s, the manual clock's start, in UTC.
constexpr std::string_view stamp = "20231114T221320";

// Sorted, so that results can be compared with a literal list. A folder that can't be opened gives
// an empty list through the error code, so an empty result also covers a work folder that does not
// exist.
std::vector<std::string> entries(const stdfs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator(folder, ec)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The project, server, clock and context for one test. The constructor wires them together,
// offer() and publish() fill the registry, request() and lock() fill the manifest, and run()
// resolves and applies it.
class Apply : public ::testing::Test {
 protected:
  // The server's root serves as the registry, so its address must be known when the context is
  // built. Members are built in the order of their declaration, which puts the server, runtime and
  // clock before the context that uses them.
  Apply() : context(home.path(), kpm_core::config::Config{}, server.url("/")) {
    context.clock = &clock;
    context.runtime = &rt;
    server.route("GET", "/kpm.json", [this](const HttpRequest&) {
      // The handler runs on a server thread and builds the JSON afresh for each request, so
      // versions offered later are seen by the next resolve.
      std::lock_guard lock(served);
      return HttpResponse::json(listing.json());
    });
    server.route_prefix("GET", "/zip/", [this](const HttpRequest& req) { return serve_archive(req); });
  }

  // Offers the version in the registry listing, its archive served at
  // /zip/<name>-<version>.zip. `members` go into the listing's version and
  // the archive's package.json alike.
  void offer(const std::string& name, const std::string& version, const std::string& members = "{}",
             const Pairs& files = {}, const std::string& listing_only = "{}") {
    const std::string zip = ListingBuilder::package_zip(name, version, files, members);
    nlohmann::json extra = nlohmann::json::parse(members);
    // Keys given for the listing alone are laid over the shared ones and win where both have them.
    // The archive was built above and does not contain them.
    extra.update(nlohmann::json::parse(listing_only));
    publish(name, version, "/zip/" + name + "-" + version + ".zip", zip, extra.dump());
  }

  // The version in the listing, its archive at `path`.
  void publish(const std::string& name, const std::string& version, const std::string& path, const std::string& zip,
               const std::string& members) {
    // Archive and listing entry change under one lock, so no request can find a listed version
    // whose archive is not yet there.
    std::lock_guard lock(served);
    archives[path] = zip;
    listing.version(name, version, server.url(path), zip, members);
  }
  // The listing keeps its versions; requests for their archives now get 404 until they are offered
  // again.
  void withdraw_archives() {
    std::lock_guard lock(served);
    archives.clear();
  }

  HttpResponse serve_archive(const HttpRequest& req) {
    std::lock_guard lock(served);
    const auto found = archives.find(req.path);
    if (found == archives.end()) return HttpResponse::text("no such archive", 404);
    HttpResponse r;
    r.body = found->second;
    return r;
  }

  // Counts requests, not successes: refused and repeated ones are included.
  std::size_t archive_requests() const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path.starts_with("/zip/") ? 1 : 0;
    return n;
  }

  void request(const std::string& name, const std::string& range) {
    // A second request for the same name replaces the first range.
    manifest.dependencies.insert_or_assign(name, {range});
  }
  void lock(const std::string& name, const std::string& version) {
    // Records a version as installed by an earlier run. No folder is created, so a test that needs
    // one must add it to the project itself.
    manifest.locked.insert_or_assign(name, {version, {}, {}});
  }

  // A failed resolution is reported with its message here, apart from failures of the apply step.
  install::Resolution resolve() {
    auto resolved = rt.block_on(install::resolve_project(context, unity.path(), manifest, {}));
    EXPECT_TRUE(resolved) << resolved.error().message();
    return std::move(*resolved);
  }

  // Resolves anew on each call, so a test can change the offers or the manifest between two runs.
  // Tests can pass their own move function to make certain renames fail.
  std::expected<install::InstallReport, Error> run(install::MoveFn move = install::rename_with_retries) {
    auto resolution = resolve();
    return rt.block_on(install::apply(context, unity.path(), manifest, std::move(resolution), std::move(move)));
  }

  // The work folder inside the project, where downloads, staged packages and folders kept aside
  // are found.
  stdfs::path work() const { return unity / "Packages/.kpm"; }

  test_support::TempDir home;
  test_support::UnityProject unity;
  // What the server's handlers read, changed by the test while it runs:
  // declared before the server, so a request still served at the end finds
  // it in place.
  std::mutex served;
  ListingBuilder listing;
  std::map<std::string, std::string> archives;
  test_support::HttpServer server;
  runtime::Runtime rt{2};
  runtime::ManualClock clock;
  kpm_core::Context context;
  project::ProjectManifest manifest;
};

// A busy repository is asked again after the Retry-After it names, the
// answer quotes its status, not its page, and the listings and the archive of
// one install go over one connection.
TEST_F(Apply, ABusyRepositoryIsAskedAgainOverTheSameConnection) {
  offer("com.example.a", "1.0.0", "{}", {{"Runtime/A.cs", "class A {}"}});
  request("com.example.a", "^1.0.0");
  // The number of 503 answers still to give.
  std::atomic<int> busy = 1;
  server.route_prefix("GET", "/zip/", [&](const HttpRequest& req) {
    // The old value is compared before it is lowered: the first request sees 1 and gets the 503,
    // the second sees 0 and is served.
    if (busy-- <= 0) return serve_archive(req);
    auto r =
        HttpResponse::text("<html>\r\n<head><title>503 Service Temporarily Unavailable</title></head></html>", 503);
    r.headers.emplace_back("Retry-After", "2");
    return r;
  });
  std::atomic<bool> done = false;
  // Nothing else moves the manual clock, so a retry would wait without end if this thread did not
  // advance it while the main thread is blocked in run().
  std::thread ticking([&] {
    while (!done) {
      // Time moves only while something sleeps on the clock. The advance therefore measures the
      // waits asked for and not the real running time, and the check for exactly 2 s holds on a
      // slow machine.
      if (clock.sleepers() > 0) clock.advance(std::chrono::seconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto t0 = clock.now();
  auto report = run();
  const auto waited = clock.now() - t0;
  done = true;
  // Joined before the first ASSERT, since returning with a joinable thread would end the program.
  ticking.join();
  ASSERT_TRUE(report) << report.error().message();
  // The refused request and the one repeated after the wait.
  EXPECT_EQ(archive_requests(), 2u);
  EXPECT_EQ(waited, std::chrono::seconds(2));
  std::set<int> connections;
  // The client's port tells connections apart: a new connection would normally come from another
  // port.
  for (const auto& r : server.requests()) connections.insert(r.remote_port);
  EXPECT_EQ(connections.size(), 1u) << server.requests().size() << " requests";

  // A repository that stays busy fails after four more tries, quoting the status.
  busy = 100;
  withdraw_archives();
  offer("com.example.a", "1.0.1", "{}", {{"Runtime/A.cs", "class A {}"}});
  // An exact version replaces the earlier range, so this run has to fetch 1.0.1.
  request("com.example.a", "1.0.1");
  done = false;
  std::thread ticking_again([&] {
    while (!done) {
      if (clock.sleepers() > 0) clock.advance(std::chrono::seconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // The log still holds the first run, whose two archive requests would otherwise count towards
  // the five expected below.
  server.clear_requests();
  auto failed = run();
  done = true;
  ticking_again.join();
  ASSERT_FALSE(failed);
  // The phrase is the standard one for 503. The page's title, 503 Service Temporarily Unavailable,
  // must not appear.
  EXPECT_EQ(failed.error().message(), server.url("/zip/com.example.a-1.0.1.zip") + ": HTTP 503: Service Unavailable");
  // The first try and four more.
  EXPECT_EQ(archive_requests(), 5u);
}

TEST_F(Apply, InstallsAPackageAndWritesTheLock) {
  offer("com.example.a", "1.0.0", "{}", {{"Runtime/A.cs", "class A {}"}});
  request("com.example.a", "^1.0.0");
  // The progress function may be called from the runtime's threads, so the vector it fills is
  // guarded.
  std::mutex m;
  std::vector<std::uint64_t> progress;
  context.progress = std::make_shared<const kpm_core::ProgressFn>(
      [&](std::string_view name, std::uint64_t done, std::optional<std::uint64_t>) {
        std::lock_guard lock(m);
        if (name == "com.example.a") progress.push_back(done);
      });

  auto report = run();
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->installed, (Pairs{{"com.example.a", "1.0.0"}}));
  EXPECT_TRUE(report->unchanged.empty());
  EXPECT_EQ(unity.read("Packages/com.example.a/Runtime/A.cs"), "class A {}");
  // Lenient inspection: missing .meta files are warnings about the package.
  ASSERT_FALSE(report->warnings.empty());
  EXPECT_TRUE(report->warnings[0].starts_with("com.example.a 1.0.0: ")) << report->warnings[0];
  EXPECT_FALSE(progress.empty());
  EXPECT_TRUE(entries(work()).empty());  // archive and staging folder gone

  // Loaded again from disk, so this checks what was written and not the manifest held in memory.
  auto saved = project::ProjectManifest::load(unity.path());
  ASSERT_TRUE(saved);
  ASSERT_NE(saved->locked.find("com.example.a"), nullptr);
  EXPECT_EQ(saved->locked.find("com.example.a")->version, "1.0.0");
  // The resolution is recorded under the address of the registry's listing.
  EXPECT_NE(saved->kpm.resolved_against.find(context.registry_listing_url()), nullptr);
}

TEST_F(Apply, IdenticalStateMakesNoRequestsAndStillWritesTheLock) {
  offer("com.example.a", "1.0.0");
  offer("com.example.b", "2.0.0");
  // The folders on disk, the lock and the resolved versions all agree, which leaves nothing to
  // install. The extra mine.txt would vanish if a folder were replaced anyway.
  unity.package("com.example.a", "1.0.0")
      .package("com.example.b", "2.0.0")
      .file("Packages/com.example.a/mine.txt", "x");
  request("com.example.a", "^1.0.0");
  request("com.example.b", "^2.0.0");
  lock("com.example.a", "1.0.0");
  lock("com.example.b", "2.0.0");

  auto report = run();
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(archive_requests(), 0u);
  EXPECT_TRUE(report->installed.empty());
  EXPECT_EQ(report->unchanged, (Pairs{{"com.example.a", "1.0.0"}, {"com.example.b", "2.0.0"}}));
  EXPECT_TRUE(unity.exists("Packages/com.example.a/mine.txt"));
  EXPECT_TRUE(entries(work()).empty());
  auto saved = project::ProjectManifest::load(unity.path());
  ASSERT_TRUE(saved);
  // The lock comes through unchanged, although the file is written even when no package changed.
  EXPECT_EQ(saved->locked, manifest.locked);
  EXPECT_EQ(saved->kpm.resolved_against.size(), 1u);
}

TEST_F(Apply, SweepsLeftoversButKeepsReplacedFolders) {
  unity.file("Packages/.kpm/stage-x-abc123.tmp/package.json", "{}")
      .file("Packages/.kpm/old-x-42/package.json", "{}")
      .file("Packages/.kpm/replaced-x-20200101T000000/mine.txt", "keep")
      .file("Packages/.kpm/.kpm-x_1.0.0.zip.part", "partial");
  // The name would lead out of Packages if it were joined to the path, so it is refused before
  // being used as a folder.
  lock("../evil", "1.0.0");  // fails the install once the sweep is done

  auto report = run();
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message(), "`../evil` is not a usable package name");
  // The staging and old- folders are gone. The partial download stays, and so does the replaced-
  // folder, which holds a user's files.
  EXPECT_EQ(entries(work()), (Names{".kpm-x_1.0.0.zip.part", "replaced-x-20200101T000000"}));
}

TEST_F(Apply, FolderTheOldLockLacksIsKeptAsReplaced) {
  offer("com.example.x", "1.0.0");
  request("com.example.x", "^1.0.0");
  // The folder exists but the manifest has no lock entry for it, so its contents count as the
  // user's.
  unity.file("Packages/com.example.x/mine.txt", "user's");

  auto report = run();
  ASSERT_TRUE(report) << report.error().message();
  // The name ends in the manual clock's time, which stands still here, so the path can be
  // foretold.
  const stdfs::path kept = work() / ("replaced-com.example.x-" + std::string(stamp));
  EXPECT_EQ(unity.read("Packages/.kpm/replaced-com.example.x-" + std::string(stamp) + "/mine.txt"), "user's");
  EXPECT_NE(std::find(report->warnings.begin(), report->warnings.end(),
                      "Packages/com.example.x was not installed by kpm; the old folder is kept at " + kept.string()),
            report->warnings.end());
  EXPECT_TRUE(unity.exists("Packages/com.example.x/package.json"));
  EXPECT_FALSE(unity.exists("Packages/com.example.x/mine.txt"));
}

TEST_F(Apply, FolderTheOldLockHoldsIsDeleted) {
  offer("com.example.x", "1.0.0");
  request("com.example.x", "^1.0.0");
  // This lock entry is the difference from the test before: it marks the folder as kpm's own, so
  // the old version is deleted and not kept aside.
  lock("com.example.x", "0.9.0");
  unity.package("com.example.x", "0.9.0").file("Packages/com.example.x/old.txt", "old");
  // The locked version is offered as well, but 0.9.0 lies outside ^1.0.0, so 1.0.0 is still
  // chosen.
  offer("com.example.x", "0.9.0");

  auto report = run();
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->installed, (Pairs{{"com.example.x", "1.0.0"}}));
  EXPECT_FALSE(unity.exists("Packages/com.example.x/old.txt"));
  EXPECT_TRUE(entries(work()).empty());
}

TEST_F(Apply, FailedMovesLeaveTheUsersFolderInPlace) {
  offer("com.example.x", "1.0.0");
  request("com.example.x", "^1.0.0");
  unity.file("Packages/com.example.x/mine.txt", "user's");
  // Builds a move function that refuses any move whose source or target name begins with the given
  // text and passes the others on to the real rename. The text is copied into the returned
  // function, which outlives the view passed in.
  const auto failing = [](std::string_view part) {
    return [part = std::string(part)](const stdfs::path& from, const stdfs::path& to) -> std::expected<void, Error> {
      if (from.filename().string().starts_with(part) || to.filename().string().starts_with(part)) {
        return std::unexpected(Error::rejected("cannot move " + from.string() + " to " + to.string() + ": refused"));
      }
      return install::rename_with_retries(from, to);
    };
  };

  // Two different points of failure: with stage- the new package can't be moved into place, with
  // replaced- the user's folder can't be moved aside. A rename that puts the user's folder back
  // carries no stage- name, so in the first case it goes through.
  for (const std::string_view part : {"stage-", "replaced-"}) {
    SCOPED_TRACE(part);
    auto report = run(failing(part));
    ASSERT_FALSE(report);
    EXPECT_TRUE(report.error().message().ends_with(": refused")) << report.error().message();
    EXPECT_EQ(unity.read("Packages/com.example.x/mine.txt"), "user's");
    // Just the user's file: nothing of the new package was mixed into the folder.
    EXPECT_EQ(entries(unity / "Packages/com.example.x"), (Names{"mine.txt"}));
    for (const auto& name : entries(work())) EXPECT_TRUE(name.starts_with(".kpm-")) << name;  // downloads only
    // The lock is not written after a failure, so it can't claim a package that is not there.
    EXPECT_FALSE(unity.exists("Packages/kpm-manifest.json"));
  }
}

TEST_F(Apply, RemovesOnlyPackagesThatNameThemselves) {
  offer("com.example.a", "1.0.0");
  request("com.example.a", "^1.0.0");
  lock("com.example.a", "1.0.0");
  lock("com.example.gone", "1.0.0");
  // Locked like the one above, but the package.json in its folder names another package.
  lock("com.example.other", "1.0.0");
  unity.package("com.example.a", "1.0.0")
      .package("com.example.gone", "1.0.0")
      .package_json("com.example.other", R"({"name":"com.someone.else","version":"1.0.0"})");

  auto report = run();
  ASSERT_TRUE(report) << report.error().message();
  // Both leave the lock and are reported, yet the folder whose package.json names another package
  // stays on disk.
  EXPECT_EQ(report->removed, (Names{"com.example.gone", "com.example.other"}));
  EXPECT_FALSE(unity.exists("Packages/com.example.gone"));
  EXPECT_TRUE(unity.exists("Packages/com.example.other/package.json"));
  auto saved = project::ProjectManifest::load(unity.path());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->locked.size(), 1u);
}

TEST_F(Apply, PinsUnityDependenciesWithoutLoweringThem) {
  // Together with q below this covers three cases: com.unity.a is wanted in two versions,
  // com.unity.b is older than what the project has, and com.unity.git has values that can't be
  // ordered as versions.
  offer("com.example.p", "1.0.0",
        R"({"dependencies":{"com.unity.a":"1.0.0","com.unity.b":"1.0.0","com.unity.git":"git+first"}})");
  offer("com.example.q", "1.0.0", R"({"dependencies":{"com.unity.a":"1.2.0","com.unity.git":"git+second"}})");
  request("com.example.p", "^1.0.0");
  request("com.example.q", "^1.0.0");
  // Locked but no longer requested, so this run removes the package and looks at the Unity
  // dependencies it had declared.
  lock("com.example.old", "1.0.0");
  unity.package("com.example.old", "1.0.0", R"("dependencies":{"com.unity.old":"1.0.0","com.unity.edited":"1.0.0"})")
      .unity_manifest(R"({"dependencies":{"com.unity.b":"2.0.0","com.example.p":"1.0.0","com.unity.old":"1.0.0",)"
                      R"("com.unity.edited":"1.5.0","com.unity.keep":"3.0.0"},"scopedRegistries":[]})");

  auto report = run();
  ASSERT_TRUE(report) << report.error().message();
  // For com.unity.a the higher of 1.0.0 and 1.2.0 wins. com.unity.b is absent because the
  // project's 2.0.0 is above the wanted 1.0.0. For the git values the first one stays and the
  // second gives a warning.
  EXPECT_EQ(report->upm_set, (Pairs{{"com.unity.a", "1.2.0"}, {"com.unity.git", "git+first"}}));
  // com.unity.old still has the 1.0.0 that the removed package declared, so it goes too.
  // com.example.p goes because kpm now installs it as a folder.
  EXPECT_EQ(report->upm_removed, (Names{"com.unity.old", "com.example.p"}));
  EXPECT_NE(std::find(report->warnings.begin(), report->warnings.end(),
                      "com.example.q wants com.unity.git git+second; using git+first, which another package needs"),
            report->warnings.end());

  auto saved = project::UnityManifest::load(unity.path());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->dependency("com.unity.a"), "1.2.0");
  EXPECT_EQ(saved->dependency("com.unity.b"), "2.0.0");
  // The project says 1.5.0 where the removed package had declared 1.0.0. An edited version counts
  // as the user's and stays.
  EXPECT_EQ(saved->dependency("com.unity.edited"), "1.5.0");
  EXPECT_EQ(saved->dependency("com.unity.keep"), "3.0.0");
  EXPECT_EQ(saved->dependency("com.example.p"), std::nullopt);
  EXPECT_EQ(saved->dependency("com.unity.old"), std::nullopt);
  // Parts of the manifest that kpm does not handle must survive the rewrite.
  EXPECT_NE(saved->rest.find("scopedRegistries"), nullptr);
}

TEST_F(Apply, ClearsWhatAChangedPackageDeclaresLegacy) {
  // One usable and one escaping folder, one file, and three package names: an installed old one,
  // an unusable one, and one that this same run installs.
  offer("com.example.p", "2.0.0",
        R"({"legacyFolders":{"Assets/OldP":"","Assets/../../outside":""},"legacyFiles":{"Assets/old.txt":""},)"
        R"("legacyPackages":["com.old.p","bad/name","com.example.q"]})");
  offer("com.example.q", "1.0.0");
  request("com.example.p", "^2.0.0");
  request("com.example.q", "^1.0.0");
  unity.file("Assets/OldP/a.cs", "a")
      .file("Assets/OldP.meta", "m")
      .file("Assets/old.txt", "o")
      .package("com.old.p", "1.0.0")
      .unity_manifest(R"({"dependencies":{"com.old.p":"1.0.0"}})");

  auto report = run();
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->legacy_removed,
            (std::vector<stdfs::path>{unity / "Assets/OldP", unity / "Assets/old.txt", unity / "Packages/com.old.p"}));
  // The old package is dropped from Unity's manifest as well as from Packages; otherwise Unity
  // would go on asking for it.
  EXPECT_EQ(report->upm_removed, (Names{"com.old.p"}));
  // The folder's .meta file goes along with it, though the package did not name it.
  EXPECT_FALSE(unity.exists("Assets/OldP.meta"));
  // p calls q legacy, but q is itself requested, so it must not be removed.
  EXPECT_TRUE(unity.exists("Packages/com.example.q/package.json"));
  const auto has = [&](const std::string& text) {
    return std::find(report->warnings.begin(), report->warnings.end(), text) != report->warnings.end();
  };
  EXPECT_TRUE(has("com.example.p: legacy Assets/../../outside: not a path under Assets/ or Packages/"));
  EXPECT_TRUE(has("com.example.p: legacy package `bad/name` is not a package name; ignored"));
}

TEST_F(Apply, RequestHeadersComeFromTheListingOrTheStore) {
  // The headers stand in the listing alone, not in the archive's package.json.
  offer("com.example.a", "1.0.0", "{}", {}, R"({"headers":{"X-Token":"","X-Fixed":"listed"}})");
  offer("com.example.b", "1.0.0", "{}", {}, R"({"headers":{"X-Key":""}})");
  request("com.example.a", "^1.0.0");
  request("com.example.b", "^1.0.0");
  // Knows a value for X-Token and none for X-Key, so one header is filled from the store and the
  // other stays without a value.
  context.header_lookup = std::make_shared<const kpm_core::config::HeaderLookup>(
      [](std::string_view, std::string_view name) -> std::optional<std::string> {
        if (name == "X-Token") return "stored";
        return std::nullopt;
      });

  auto report = run();
  ASSERT_TRUE(report) << report.error().message();
  const std::string url = context.registry_listing_url();
  // Exactly one warning, and it tells the user the command that supplies the missing value.
  EXPECT_EQ(std::count(report->warnings.begin(), report->warnings.end(),
                       "com.example.b 1.0.0: the download wants header X-Key, which has no value; add it with `kpm "
                       "repo add " +
                           url + " --header X-Key:VALUE`"),
            1);
  for (const auto& r : server.requests()) {
    if (r.path == "/zip/com.example.a-1.0.0.zip") {
      EXPECT_EQ(r.header("X-Token"), "stored");
      EXPECT_EQ(r.header("X-Fixed"), "listed");
    }
    if (r.path == "/zip/com.example.b-1.0.0.zip") {
      // A header without a value is left out of the request, not sent empty, and the download
      // still goes ahead.
      EXPECT_EQ(r.header("X-Key"), std::nullopt);
    }
  }
}

TEST_F(Apply, RefusedDownloadFailsBeforePackagesChange) {
  offer("com.example.a", "1.0.0");
  offer("com.example.b", "1.0.0");
  request("com.example.a", "^1.0.0");
  request("com.example.b", "^1.0.0");
  unity.file("Packages/com.example.a/mine.txt", "user's");
  // Added after the fixture's /zip/ route, and the newest matching route answers, so b is refused
  // while a is still served.
  server.route("GET", "/zip/com.example.b-1.0.0.zip", [](const HttpRequest&) { return HttpResponse::text("no", 403); });
  const auto before = entries(unity / "Packages");

  auto report = run();
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().kind(), Error::Kind::Http) << report.error().message();
  auto after = entries(unity / "Packages");
  // The work folder may appear for the downloads; it is taken out so that the comparison covers
  // the packages alone.
  after.erase(std::remove(after.begin(), after.end(), ".kpm"), after.end());
  EXPECT_EQ(after, before);
  // a could be downloaded, but its folder is untouched: packages change only once the downloads
  // have succeeded.
  EXPECT_EQ(entries(unity / "Packages/com.example.a"), (Names{"mine.txt"}));
  EXPECT_EQ(archive_requests(), 2u);  // the other fetch ran to its end
}

TEST_F(Apply, SignatureByAnUnknownKeyPasses) {
  const std::string zip = ListingBuilder::package_zip("com.example.s", "1.0.0");
  // A key made for this test, which the context is not told about.
  const auto key = kpm_test::SigningKey::generate();
  // The signature is over the very bytes that are served. It goes through the JSON library so that
  // its line breaks and quotes are escaped.
  publish("com.example.s", "1.0.0", "/zip/s.zip", zip, R"({"signature":)" + nlohmann::json(key.sign(zip)).dump() + "}");
  request("com.example.s", "^1.0.0");
  // In place before the run, so that it sees the messages logged during it.
  logging::LogCapture capture;

  auto report = run();
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->installed, (Pairs{{"com.example.s", "1.0.0"}}));
  // The signature is not a ground for refusal here, but the log must mention it, and just once.
  EXPECT_EQ(capture.find("signature by an unknown key; ignored").size(), 1u);
}

// Holds each download until three are running (or every one has started),
// and records how many ran at once. The first goes through at once: the
// client sends it alone, to learn whether the connection multiplexes.
class ApplyConcurrency : public Apply {
 protected:
  // A route of its own (the newest answers), not an override: a virtual
  // call from the server's threads would race with the fixture's end.
  ApplyConcurrency() {
    // Registered after the base class's route for the same prefix, so requests come here first and
    // are passed on to serve_archive() when released.
    server.route_prefix("GET", "/zip/", [this](const HttpRequest& req) { return hold_archive(req); });
  }
  HttpResponse hold_archive(const HttpRequest& req) {
    {
      std::unique_lock lock(m);
      ++started;
      ++running;
      most = std::max(most, running);
      // Each arrival can make the condition true for those already waiting, so all of them are
      // woken to look again.
      cv.notify_all();
      // With five downloads the first passes alone. The next three hold each other until running
      // reaches 3. When one leaves, running falls to 2 and the others may wait on until the fifth
      // arrives, which makes started equal to total and releases the rest.
      if (started > 1) {
        // Only a lost request would make this wait run out.
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return running >= 3 || started >= total; });
      }
      // Lowered before the archive is served, so the count covers the time spent held here. The
      // lock ends with this block, so the lock on served is not taken while m is held.
      --running;
    }
    return serve_archive(req);
  }
  // Locked because the count is written on the server's threads.
  int most_at_once() {
    std::lock_guard lock(m);
    return most;
  }
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  int running = 0;
  int most = 0;
  // Must equal the number of packages offered. If it were higher, the last downloads would wait
  // for requests that don't come, until the 30 s run out.
  int total = 5;
};

TEST_F(ApplyConcurrency, AtMostThreeDownloadsAtOnce) {
  for (int i = 0; i < total; ++i) {
    const std::string name = "com.example.p" + std::to_string(i);
    offer(name, "1.0.0");
    request(name, "^1.0.0");
  }
  auto report = run();
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->installed.size(), 5u);
  // Equality checks both sides: no more than three ran at once, and three really did.
  EXPECT_EQ(most_at_once(), 3);
}

}  // namespace

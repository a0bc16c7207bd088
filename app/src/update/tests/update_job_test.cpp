// The update job over a real install folder: the version manifest from the
// loopback service, sealed depot and patch manifests and chunks from the
// loopback CDN, the installer run and the installed-state file it leaves.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/shell_fixture.hpp"
#include "kdist-core/update/state.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "test-support/catalogue.hpp"
#include "test-support/command.hpp"
#include "test-support/fake_cdn.hpp"
#include "test-support/http_server.hpp"
#include "test-support/publisher.hpp"
#include "update/job.hpp"
#include "update/manifests.hpp"
#include "update/progress_events.hpp"

namespace {

namespace fs = std::filesystem;
namespace kc = kdist_core;
namespace up = orvane::update;
using namespace std::chrono_literals;
using test_support::Bytes;
using test_support::random_bytes;

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Lists the paths below `root` that end in `suffix`; an empty suffix matches every entry, folders
// included. A missing root sets `ec` in the constructor, so the loop never starts and the result
// is empty, as for an empty folder.
std::vector<fs::path> files_under(const fs::path& root, std::string_view suffix) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().string().ends_with(suffix)) out.push_back(it->path());
  return out;
}

// Holds what a test and its runs share: the CDN, a temporary folder, the install folder inside it
// and the pause flag. `root` is only a path here, so a first run starts without an install folder.
struct UpdateJob : app_test::ModuleFixture {
  test_support::FakeCdn cdn;
  test_support::TempDir dir;
  fs::path root = dir / "Game";
  kc::update::PauseFlag pause;

  // Builds a new job from the fixture's current members, so a test that changes `root` or the
  // pause flag must do so before calling it. `APausedRunResumesAndAMovedFileLeavesNoEmptyFolder`
  // relies on a pause() on the fixture's flag reaching a job that was already given it.
  up::UpdateJob job() {
    up::UpdateJob j;
    j.api_base_url = svc.base_url();
    j.token = "ovs_job-token";
    j.game_id = "g";
    j.branch = "main";
    j.install_dir = root;
    j.pause = pause;
    j.progress = std::make_shared<up::ProgressForwarder>(state->events());
    j.clock = &runtime::SystemClock::instance();
    // Retries are counted here, not waited for.
    j.retry.first_delay = std::chrono::milliseconds(0);
    j.retry.longest_retry_after = std::chrono::seconds(0);
    j.retry.uncancellable_retry_after = std::chrono::seconds(0);
    return j;
  }
  // Blocks the calling thread until the job ends, so a test that has to act during a run starts
  // this on another thread.
  up::UpdateJobResult run() { return up::run_update_blocking(*rt, job()); }
  // Makes the loopback service answer with this version for game "g" on branch "main", the pair
  // job() asks for. The depots must be published first, since their entries come from publish(); a
  // later call sets what the next run is offered.
  void offer(std::string version, std::vector<kc::DepotEntry> depots, std::vector<kc::LaunchProfile> launch = {}) {
    auto m = test_support::version_manifest("g", "main", std::move(version), std::move(depots), cdn.base_url());
    m.config.launch = std::move(launch);
    test_support::serve_version_manifest(svc, m);
  }
  // Reads back the state file as the Windows platform, the one the runs in these tests install
  // for. Empty when no state has been recorded.
  std::optional<kc::update::InstallState> recorded() const {
    return kc::update::read_install_state(kc::update::Updater(root, kc::Platform::Windows));
  }
  // Adds up the CDN's hits over every chunk reference of the depot. A chunk used by two files is
  // counted twice, so the sum serves to compare before and after a run, not as an exact number of
  // requests.
  std::size_t chunk_requests(const test_support::Depot& d) const {
    std::size_t n = 0;
    for (const auto& f : d.manifest.files)
      for (const auto& c : f.chunks) n += cdn.hits(test_support::FakeCdn::chunk_path(d.id, c.text()));
    return n;
  }
  std::vector<std::string> progress() { return events("update-progress"); }
};

// Can be streamed into an assertion whatever the result was: error() must not be read on a
// success, so that case gets a fixed text.
std::string error_text(const up::UpdateJobResult& r) { return r ? "(succeeded)" : r.error().error.chain(); }

TEST_F(UpdateJob, FreshInstallRecordsTheStateAndASecondRunOnlyVerifies) {
  auto d = test_support::make_depot("d1", 1024, 1);
  // add() returns the file's entry in the manifest, so it can still be changed here, before
  // publish() puts the manifest on the CDN.
  d.add(cdn, "bin/run.sh", text("#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran.txt\"\n")).permissions =
      kc::manifest::Permissions{true, std::nullopt};
  d.add(cdn, "data/a.bin", random_bytes(3000, 1));
  // Offered to another platform only, which is why two of the three files are expected in the
  // state below and this one must not appear on disk.
  d.add(cdn, "mac.bin", random_bytes(10, 2)).platforms = {kc::Platform::Mac};
  kc::LaunchProfile profile;
  profile.id = "default";
  profile.name = "Play";
  profile.executable = "bin/run.sh";
  offer("1.0.0", {d.publish(cdn)}, {profile});

  const auto first = run();
  ASSERT_TRUE(first) << error_text(first);
  EXPECT_EQ(*first, (boundary::InstallOutcome{"1.0.0", "main", root.string(), false, "1.0.0", false, false}));
  const auto state = recorded();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->state_version, 1u);
  EXPECT_EQ(state->version, "1.0.0");
  EXPECT_EQ(state->game_id, "g");
  EXPECT_EQ(state->branch, "main");
  // Only a floor can be checked, because the job runs on the system clock.
  EXPECT_GT(state->last_updated, 1'700'000'000u);
  EXPECT_EQ(state->config.launch, std::vector{profile});
  ASSERT_EQ(state->installed_depots.size(), 1u);
  EXPECT_EQ(state->installed_depots[0].depot_id, "d1");
  EXPECT_EQ(state->installed_depots[0].files.size(), 2u);  // this platform's files
  EXPECT_FALSE(fs::exists(root / "mac.bin"));

  // The plan went out before any file was touched; a final sample closes the run.
  const auto events = progress();
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events.front().starts_with(R"({"kind":"plan","files":[{"path":"bin/run.sh")")) << events.front();
  EXPECT_TRUE(events.back().starts_with(R"({"kind":"network","bytes_received":)")) << events.back();

  // The script starts: the execute bits came with the file.
  auto ran = test_support::run_command({(root / "bin/run.sh").string()});
  EXPECT_EQ(ran.exit_code, 0) << ran.err;
  EXPECT_TRUE(fs::exists(root / "bin/ran.txt"));
  // Removes what the script itself wrote, so the second run meets just the installed files.
  fs::remove(root / "bin/ran.txt");

  // Its bits taken away, verification puts them back; nothing is downloaded.
  fs::permissions(root / "bin/run.sh", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::remove);
  // The CDN's counters go on from the first run, so the second run is judged by the difference,
  // which must be zero.
  const std::size_t chunks_before = chunk_requests(d);
  const auto second = run();
  ASSERT_TRUE(second) << error_text(second);
  EXPECT_TRUE(second->up_to_date_before);
  EXPECT_EQ(chunk_requests(d), chunks_before);
  EXPECT_NE(fs::status(root / "bin/run.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
  // progress() returns the events of both runs. Counting them together still works, as the first
  // run began without a folder and had no file to skip as up to date.
  std::size_t up_to_date = 0;
  for (const auto& e : progress())
    if (e.find(R"("kind":"file_skipped")") != std::string::npos &&
        e.find(R"("reason":"up_to_date")") != std::string::npos)
      ++up_to_date;
  EXPECT_EQ(up_to_date, 2u);  // both files of the second run
}

// The outcome is text: a folder whose name is not UTF-8 is named lossily, and
// the job still installs into the folder itself.
TEST_F(UpdateJob, AFolderNameThatIsNotUtf8IsAnsweredLossily) {
  // The byte 0xFF never occurs in UTF-8. The hex escape ends at the "m", which is not a hex digit,
  // so the name is "Ga", that byte and "me".
  root = dir / "Ga\xffme";
  auto d = test_support::make_depot("d1", 1024, 1);
  d.add(cdn, "a.bin", random_bytes(100, 3));
  offer("1.0.0", {d.publish(cdn)});
  const auto done = run();
  ASSERT_TRUE(done) << error_text(done);
  // The three bytes EF BF BD are U+FFFD, the replacement character, standing in the answer for the
  // one bad byte. The next check uses the raw `root`, which shows that the files went to the real
  // folder and not to one with the replaced name.
  EXPECT_EQ(done->install_dir, (dir / "Ga").string() + "\xEF\xBF\xBDme");
  EXPECT_TRUE(fs::exists(root / "a.bin"));
}

// Each case publishes a broken offer and expects a failure that leaves nothing on disk. The folder
// is not cleared between cases, so anything one of them wrote would also fail the cases after it.
TEST_F(UpdateJob, ManifestProblemsFailBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::function<std::vector<kc::DepotEntry>(test_support::FakeCdn&)> depots;
    std::string expected;  // a part of the error text
  };
  const std::vector<Case> cases = {
      {"chunk size 0",
       [](test_support::FakeCdn& cdn) {
         auto d = test_support::make_depot("d1", 1024, 1);
         d.add(cdn, "a.bin", random_bytes(10, 1));
         // Changed after add() has already cut the file into its chunk, so the published manifest
         // lists one chunk for 10 bytes with a chunk size of 0.
         d.manifest.chunk_size = 0;
         return std::vector{d.publish(cdn)};
       },
       "updater.update: ManifestParse"},
      {"only another platform's depots",
       [](test_support::FakeCdn& cdn) {
         auto d = test_support::make_depot("d1", 1024, 1);
         d.add(cdn, "a.bin", random_bytes(10, 1));
         auto e = d.publish(cdn);
         // Only the version manifest's entry is changed; the depot manifest was published as it
         // stood. The depot is therefore ruled out by its platform and not by its content.
         e.platform = kc::Platform::Linux;
         return std::vector{e};
       },
       "no depots applied to this platform (Windows)"},
      {"one path in two depots",
       [](test_support::FakeCdn& cdn) {
         // The depots differ in id and in the content of the file, so the path is the only thing
         // they share.
         auto a = test_support::make_depot("depot_a", 1024, 1);
         auto b = test_support::make_depot("depot_b", 1024, 2);
         a.add(cdn, "same.bin", random_bytes(10, 1));
         b.add(cdn, "same.bin", random_bytes(10, 2));
         return std::vector{a.publish(cdn), b.publish(cdn)};
       },
       "updater.update: FilePathCollision"},
  };
  for (const auto& c : cases) {
    offer("1.0.0", c.depots(cdn));
    const auto r = run();
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().error.message().find(c.expected), std::string::npos) << c.what << ": " << error_text(r);
    // The `api` part stays empty because the service answered properly and the failure came from
    // the depots.
    EXPECT_FALSE(r.error().api) << c.what;
    EXPECT_TRUE(files_under(root, "").empty()) << c.what;
  }
  // Two cases run again to search the whole error chain for the detail that helps find the
  // culprit: the file and its sizes, or the depot that holds the path.
  offer("1.0.0", cases[0].depots(cdn));
  EXPECT_NE(error_text(run()).find("a.bin: 1 chunks do not cover 10 bytes"), std::string::npos);
  offer("1.0.0", cases[2].depots(cdn));
  EXPECT_NE(error_text(run()).find(R"(depot_a: "depot_a")"), std::string::npos) << error_text(run());
}

// A depot manifest is fetched as robustly as a chunk: a 5xx, a 429 (after
// its Retry-After) and a cut transfer are tried again; a missing one is not,
// and the error keeps what the CDN answered.
TEST_F(UpdateJob, ManifestFetchesAreRetriedAndTheirFailuresKeepTheCause) {
  auto d = test_support::make_depot("d1", 1024, 1);
  d.add(cdn, "a.bin", random_bytes(2000, 1));
  auto entry = d.publish(cdn);
  // The CDN counts and scripts requests by path, so the base URL is cut from the front of the
  // manifest's address.
  const std::string path = entry.manifest_url->substr(cdn.base_url().size());
  offer("1.0.0", {entry});
  test_support::FakeCdn::Reply cut;
  cut.drop_after = 10;
  // The replies are used up in order, one for each request. After the 503, the 429 and the cut
  // transfer the fourth request gets the real manifest, hence four hits below.
  cdn.script(
      path, {test_support::FakeCdn::Reply::status_only(503), test_support::FakeCdn::Reply::status_only(429, "1"), cut});
  const auto first = run();
  ASSERT_TRUE(first) << error_text(first);
  EXPECT_EQ(cdn.hits(path), 4u);

  // Nothing is published under this path, so the CDN answers 404. A single hit shows that this
  // answer is final.
  entry.manifest_url = cdn.base_url() + "/manifests/gone";
  offer("1.0.1", {entry});
  const auto missing = run();
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_text(missing),
            "fetch encrypted manifest for depot d1: GET " + *entry.manifest_url + " returned 404 Not Found");
  EXPECT_EQ(cdn.hits("/manifests/gone"), 1u);

  // A busy CDN costs a manifest its request and the retries, and a chunk that
  // many for each of its attempts.
  struct Case {
    const char* what;
    std::uint32_t retries, chunk_attempts;
    bool chunks;  // the depot manifest loads; its chunk is busy
    std::size_t requests;
  };
  // A manifest takes one request plus its retries: 1 + 4 = 5 and 1 + 2 = 3. A chunk takes that for
  // each attempt: (1 + 4) * 3 = 15 and (1 + 1) * 2 = 4.
  const Case cases[] = {{"manifest, default retries", 4, 3, false, 5},
                        {"manifest, fewer retries", 2, 3, false, 3},
                        {"chunk, default policy", 4, 3, true, 15},
                        {"chunk, smaller policy", 1, 2, true, 4}};
  for (const auto& c : cases) {
    cdn.clear_behaviour();
    // Without the folder each case is a first install, so `b.bin` has to be downloaded and its
    // chunk is really asked for.
    fs::remove_all(root);
    auto busy = test_support::make_depot("d1", 1024, 1);
    // 500 bytes fit into one chunk of 1024, so all requests for the file's content go to the
    // single path that is kept busy.
    busy.add(cdn, "b.bin", random_bytes(500, 4));
    auto published = busy.publish(cdn);
    const std::string target = c.chunks
                                   ? test_support::FakeCdn::chunk_path("d1", busy.manifest.files[0].chunks[0].text())
                                   : published.manifest_url->substr(cdn.base_url().size());
    cdn.always(target, test_support::FakeCdn::Reply::status_only(503));
    offer("1.0.2", {published});
    auto j = job();
    j.retry.retries = c.retries;
    j.retry.chunk_attempts = c.chunk_attempts;
    // clear_behaviour() is not relied on to reset the hit counts, and the cases can share a path;
    // only this run's requests may be compared.
    const std::size_t before = cdn.hits(target);
    const auto r = up::run_update_blocking(*rt, std::move(j));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(cdn.hits(target) - before, c.requests) << c.what << ": " << error_text(r);
  }
}

// Nothing can cancel a manifest's fetch, so every wait counts as one of its
// retries and none is longer than a minute, whatever the server asks for. A
// port that refuses is asked again as a busy server is: it may be coming up.
TEST(ManifestFetch, ABusyServerCostsTheRetriesAndAtMostAMinuteEach) {
  using Reply = test_support::FakeCdn::Reply;
  // The bounds are for time on the manual clock, summed over all waits of one fetch. `requests` is
  // not checked for the refused port, where no server counts them.
  struct Case {
    const char* what;
    std::optional<Reply> reply;  // none: a port that refuses
    std::size_t requests;
    std::chrono::nanoseconds min_wait, max_wait;
  };
  // An hour asked for is cut to a minute, so four retries wait 4 * 60 s = 240 s. The half second
  // on top leaves room for the clock's 100 ms steps, which can overshoot each of the four waits.
  const Case cases[] = {
      {"refused", std::nullopt, 0, 7500ms, 15s + 500ms},
      {"busy", Reply::status_only(503), 5, 7500ms, 15s + 500ms},
      {"asking for an hour", Reply::status_only(429, "3600"), 5, 4 * 60s, 4 * 60s + 500ms},
  };
  for (const auto& c : cases) {
    runtime::Runtime rt(2);
    runtime::ManualClock clock;
    test_support::FakeCdn cdn;
    if (c.reply) cdn.always("/m", *c.reply);
    // The server lives only inside the lambda. When it returns, the port is closed again and
    // connections to it are refused.
    const std::string base = c.reply ? cdn.base_url() : [] {
      test_support::HttpServer gone;
      return fmt::format("http://127.0.0.1:{}", gone.port());
    }();
    auto client = up::manifest_http_client(rt.executor(), clock);
    ASSERT_TRUE(client);
    kc::DepotEntry entry;
    entry.depot_id = "d1";
    entry.manifest_url = base + "/m";
    auto done = std::make_shared<std::promise<std::string>>();
    auto result = done->get_future();
    // The coroutine gets everything as parameters, which are kept in its own frame. Captures would
    // live in the lambda object, a temporary that is gone when this statement ends while the
    // coroutine may still be running.
    rt.spawn([](up::ManifestClient http, kc::DepotEntry e,
                std::shared_ptr<std::promise<std::string>> out) -> boost::asio::awaitable<void> {
      auto loading = up::load_depot(std::move(http), std::move(e), kc::crypto::Key{});
      auto loaded = co_await std::move(loading);
      out->set_value(loaded ? "(loaded)" : loaded.error().chain());
    }(std::move(*client), entry, done));
    const auto t0 = clock.now();
    // The test thread drives time. It waits a moment for the result and moves the clock only while
    // something sleeps on it, so time spent on the loopback connection does not count as waiting.
    // Without the advance a retry would never wake.
    while (result.wait_for(std::chrono::microseconds(100)) != std::future_status::ready) {
      if (clock.sleepers() > 0) clock.advance(std::chrono::milliseconds(100));
    }
    const auto waited = clock.now() - t0;
    const std::string error = result.get();
    EXPECT_TRUE(error.starts_with("fetch encrypted manifest for depot d1: ")) << c.what << ": " << error;
    if (c.reply) {
      EXPECT_EQ(cdn.hits("/m"), c.requests) << c.what;
    }
    EXPECT_GE(waited, c.min_wait) << c.what;
    EXPECT_LE(waited, c.max_wait) << c.what;
  }
}

// Each failure is named for what it is: the CDN's garbage is no program
// holding the file.
TEST_F(UpdateJob, FilesThatCannotBeReplacedAreNamedAndTheOldStateStays) {
  // `spoil` is given the CDN path of one chunk and makes it unusable in the case's own way;
  // `reason` is the end of the message the player should see.
  struct Case {
    const char* what;
    std::function<void(const std::string& chunk_path)> spoil;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"undecryptable chunks", [this](const std::string& path) { cdn.put(path, "not a sealed chunk, not at all"); },
       ": the CDN sent data that could not be decrypted. Try again later, then choose Repair."},
      {"missing chunks",
       [this](const std::string& path) { cdn.always(path, test_support::FakeCdn::Reply::status_only(404)); },
       ": the CDN refused to send it. Try again later, then choose Repair."},
  };
  for (const auto& c : cases) {
    cdn.clear_behaviour();
    fs::remove_all(root);
    auto d = test_support::make_depot("d1", 1024, 1);
    d.add(cdn, "big.bin", random_bytes(5000, 1));
    d.add(cdn, "mid.bin", random_bytes(3000, 2));
    d.add(cdn, "ok.bin", random_bytes(2000, 3));
    const auto entry = d.publish(cdn);
    // The first chunk of two files goes wrong.
    for (const char* path : {"big.bin", "mid.bin"}) {
      // Runs after add() and publish(), so the manifest is sound and still names the good chunks;
      // only what the CDN delivers for them is wrong. `ok.bin` is left alone.
      for (const auto& f : d.manifest.files)
        if (f.path == path) c.spoil(test_support::FakeCdn::chunk_path("d1", f.chunks[0].text()));
    }
    // Puts the state of an older version into the folder, so that there is something the failed
    // run could wrongly overwrite.
    fs::create_directories(root);
    kc::update::InstallState old;
    old.version = "0.9.0";
    old.game_id = "g";
    old.branch = "main";
    ASSERT_TRUE(kc::update::write_install_state(kc::update::Updater(root, kc::Platform::Windows), old));
    const auto before = recorded();
    offer("1.0.0", {entry});

    // Events pile up over the cases, so the count before the run marks where this run's own begin.
    const std::size_t earlier = progress().size();
    const auto r = run();
    ASSERT_FALSE(r) << c.what;
    const std::string message = r.error().error.message();
    std::string first_quarantined;
    const auto events = progress();
    for (const auto& e : std::vector(events.begin() + static_cast<std::ptrdiff_t>(earlier), events.end())) {
      const std::string marker = R"({"kind":"file_quarantined","path":")";
      // Which of the two spoiled files fails first is not assumed; the name is read from the first
      // quarantine event, as the text between the marker and the next quote. The message must name
      // that same file.
      if (first_quarantined.empty() && e.starts_with(marker))
        first_quarantined = e.substr(marker.size(), e.find('"', marker.size()) - marker.size());
    }
    ASSERT_FALSE(first_quarantined.empty()) << c.what;
    EXPECT_TRUE(message.starts_with("Couldn't replace " + first_quarantined + " (")) << message;
    // Two files were spoiled: one is named and the other is counted, which gives "and 1 more".
    EXPECT_TRUE(message.ends_with(") and 1 more" + c.reason)) << message;
    EXPECT_EQ(message.find("Another program"), std::string::npos) << message;
    // The failed files do not hold back the good one, yet the recorded version must stay the old
    // one, because the folder is not wholly the new build.
    EXPECT_TRUE(fs::exists(root / "ok.bin")) << c.what;
    EXPECT_EQ(recorded(), before) << c.what;
    EXPECT_TRUE(progress().back().starts_with(R"({"kind":"network","bytes_received":)")) << progress().back();
  }
}

TEST_F(UpdateJob, APausedRunResumesAndAMovedFileLeavesNoEmptyFolder) {
  // Both versions use these same bytes under different paths, which is what lets the second one
  // move the file.
  const Bytes kept = random_bytes(1500, 9);
  auto v1 = test_support::make_depot("d1", 1024, 1);
  v1.add(cdn, "nested/kept.bin", kept);
  v1.add(cdn, "large.bin", random_bytes(std::size_t{64} * 1024, 4));
  offer("1.0.0", {v1.publish(cdn)});
  test_support::FakeCdn::Reply slow;
  // A chunk of 1024 bytes sent 64 at a time takes about 16 pieces, some 300 ms, and the large file
  // has 64 chunks. That leaves ample time to pause in the middle of it.
  slow.trickle_chunk = 64;
  slow.trickle_interval = std::chrono::milliseconds(20);
  // `files[1]` is `large.bin`, the second file added; `nested/kept.bin` keeps its normal speed.
  for (const auto& c : v1.manifest.files[1].chunks) cdn.always(test_support::FakeCdn::chunk_path("d1", c.text()), slow);

  auto running = std::async(std::launch::async, [this] { return run(); });
  // Pause once the large file's download is under way.
  for (bool started = false; !started;) {
    for (const auto& e : progress()) started = started || e.starts_with(R"({"kind":"file_started","path":"large.bin")");
    // Ends the wait if the run is over before the event was seen; otherwise a run that failed
    // early would leave this loop spinning forever.
    if (running.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
    std::this_thread::yield();
  }
  pause.pause();
  const auto paused = running.get();
  ASSERT_FALSE(paused);
  EXPECT_EQ(paused.error().error.message(), "updater.update: Paused");
  EXPECT_FALSE(recorded());  // a first install: still no state file

  cdn.clear_behaviour();
  // Must come before the next run(), whose job is given the same flag and would otherwise find it
  // still paused.
  pause.resume();
  const auto resumed = run();
  ASSERT_TRUE(resumed) << error_text(resumed);
  EXPECT_EQ(recorded()->version, "1.0.0");
  // No partial download may be left behind once the resumed run has finished.
  EXPECT_TRUE(files_under(root, ".kxpart").empty());

  // The next version keeps the content elsewhere: it is moved, and its
  // folder, empty only after the move, goes too.
  auto v2 = test_support::make_depot("d1", 1024, 1);
  // The second version lists only this file, so `large.bin` has to go as well.
  v2.add(cdn, "flat.bin", kept);
  offer("2.0.0", {v2.publish(cdn)});
  const auto moved = run();
  ASSERT_TRUE(moved) << error_text(moved);
  EXPECT_TRUE(fs::exists(root / "flat.bin"));
  EXPECT_FALSE(fs::exists(root / "nested"));
  EXPECT_FALSE(fs::exists(root / "large.bin"));
}

TEST_F(UpdateJob, AnUnavailablePatchManifestFallsBackToChunks) {
  // The first round gives the entry a patch hash but sets no address for it, the second adds an
  // address that answers 404. Both must end in a successful install.
  for (int variant = 0; variant < 2; ++variant) {
    auto d = test_support::make_depot("d1", 1024, 1);
    // The seed changes with the round, so the second version has new content and really needs its
    // chunks.
    d.add(cdn, "a.bin", random_bytes(2000, 1 + variant));
    auto entry = d.publish(cdn);
    entry.patch_hash = entry.manifest_hash;
    if (variant == 1) entry.patch_url = cdn.base_url() + "/manifests/missing";  // answers 404
    offer(fmt::format("1.0.{}", variant), {entry});
    const auto r = run();
    ASSERT_TRUE(r) << variant << ": " << error_text(r);
    // The log is kept across the rounds, so one line is expected after the first and two after the
    // second.
    EXPECT_EQ(logs.find("update: patch manifest unavailable, downloading chunks").size(),
              static_cast<std::size_t>(variant + 1));
  }
}

}  // namespace

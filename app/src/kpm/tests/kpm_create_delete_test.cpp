// Deleting a listed project: what the engine protects, the trash refusing,
// a permanent deletion taking both spellings off the list, deletions one at
// a time; on real folders, with a bin of the test's own where the trash must
// refuse. A name that is not UTF-8 cannot be listed in config.json, so the
// name shown for one is the engine's own tests' to check.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kpm-core/config.hpp"
#include "kpm/commands/delete.hpp"
#include "kpm/prefs.hpp"
#include "kpm_fixture.hpp"
#include "platform/trash.hpp"
#include "shell/app_folders.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace fs = std::filesystem;
namespace kpm = orvane::kpm;
namespace bk = boundary::kpm;
namespace pd = orvane_launcher_core::project_delete;
using Names = std::vector<std::string>;
using namespace std::chrono_literals;

// A bin that never takes anything: deleting is permanent or nothing.
struct RefusingBin : pd::Bin {
  // The preview and the deletion result both report this label as their trash, so the expected
  // texts below depend on it.
  std::string name() const override { return "Recycle Bin"; }
  // A text here is the reason the trash cannot be used, and the preview passes it on as its trash
  // problem; nullopt, as in WatchingBin, means no objection.
  std::optional<std::string> refusal(const fs::path&, std::uint64_t) const override {
    return "The test bin takes nothing.";
  }
  // Leaves the folder where it is. The answer is an outcome of its own rather than a failure, and
  // the deletion turns it into a request for confirmation.
  pd::MoveResult move_folder(const fs::path&) const override {
    return pd::MoveResult::would_be_permanent("The test bin takes nothing.");
  }
  // Really removes the folder from disk, so a permanent deletion can be checked by the folder
  // being gone.
  std::optional<std::string> remove_folder(const fs::path& path) const override {
    return platform::remove_folder(path);
  }
};

// Moves folders into its own folder; each move waits a while for another to
// start beside it, and notes whether one did.
struct WatchingBin : RefusingBin {
  // Must exist before the first move, because rename does not create missing parent folders.
  fs::path store;
  // The bin's methods are const, so the lock and all it guards have to be mutable.
  mutable std::mutex m;
  mutable std::condition_variable cv;
  mutable int inside = 0;
  // Once true it stays true, so the test can read it after both moves have ended.
  mutable bool overlapped = false;
  // Also names the target: the first folder becomes store/1, the second store/2, so two moves
  // never collide.
  mutable int moves = 0;

  std::optional<std::string> refusal(const fs::path&, std::uint64_t) const override { return std::nullopt; }
  // Detects overlap by holding the door open. A move that enters while another waits raises inside
  // to 2 and sets overlapped; moves that come one at a time each see 1.
  pd::MoveResult move_folder(const fs::path& path) const override {
    std::unique_lock lock(m);
    ++inside;
    overlapped = overlapped || inside > 1;
    // Wakes a move already waiting, so an overlap ends the wait early instead of running out its
    // time.
    cv.notify_all();
    // Waiting releases the lock, which is what lets a second move in at all. With deletions in
    // sequence nobody comes, and each move costs the full 500 ms.
    cv.wait_for(lock, 500ms, [&] { return inside > 1; });
    std::error_code ec;
    fs::rename(path, store / std::to_string(++moves), ec);
    // The wait has taken the lock again by now, so the count is still changed under it.
    --inside;
    return ec ? pd::MoveResult::failed(ec.message()) : pd::MoveResult::moved();
  }
};

struct KpmDelete : KpmFixture {
  fs::path projects = env.root() / "Projects";

  fs::path make_project(const std::string& name) {
    test_support::UnityProject project(projects / name);
    project.editor_version("2022.3.22f1");
    return project.path();
  }
  // Writes the config with these projects, each path quoted and escaped as JSON text: two paths a
  // and b give "a","b". The projects folder is set to Mine, apart from Projects, since a folder
  // holding it would be refused.
  void list(const Names& paths) {
    std::string entries;
    for (const auto& p : paths) entries += (entries.empty() ? "" : ",") + records::to_text(p).value();
    write_config(fmt::format(R"({{"launcher":{{"projectsDir":{},"projects":[{}]}}}})",
                             records::to_text((env.root() / "Mine").string()).value(), entries));
  }
  // Reads the file from disk again on each call, so it shows what a command saved. A config that
  // does not load counts as an empty list.
  Names listed() const {
    auto config = kpm_core::config::Config::load(kpm_home);
    return config ? kpm::load_prefs_section(*config).projects : Names{};
  }
  // Here name is the confirmation typed by the user, not a way to find the project. The call
  // blocks until the deletion has finished, so a bin on the caller's stack lives long enough.
  std::expected<bk::DeleteProjectResult, std::string> remove(const fs::path& path, const std::string& name,
                                                             bool permanent, const pd::Bin& bin) {
    return run(kpm::project_delete(shell::app_folders(*app), launcher(), path.string(), name, permanent, bin));
  }
};

TEST_F(KpmDelete, TheTrashRefusingAsksForAPermanentDeletion) {
  const fs::path game = make_project("Game");
  // The same folder is listed in two spellings, with and without the closing slash, beside one
  // project that has to survive.
  list({game.string() + "/", game.string(), "/elsewhere/Other"});
  const RefusingBin bin;

  const auto preview = run(kpm::project_delete_preview(shell::app_folders(*app), launcher(), game.string(), bin));
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->name, "Game");
  EXPECT_EQ(preview->files, 1u);
  EXPECT_EQ(preview->trash, "Recycle Bin");
  EXPECT_EQ(preview->trash_problem, "The test bin takes nothing.");

  // A refusing trash is no error: the call succeeds, carries the reason in needsPermanent, and
  // repeats the path exactly as sent, slash included.
  const auto asked = remove(game.string() + "/", "Game", false, bin);
  ASSERT_TRUE(asked) << asked.error();
  EXPECT_EQ(records::to_text(*asked).value(),
            fmt::format(R"({{"path":{},"trash":"Recycle Bin","permanent":false,)"
                        R"("needsPermanent":"The test bin takes nothing.","listError":null}})",
                        records::to_text(game.string() + "/").value()));
  EXPECT_TRUE(fs::exists(game));

  // Permanent is already true, so only the name stands in the way: "game" differs from "Game" in
  // case alone.
  const auto wrong = remove(game, "game", true, bin);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Type the folder name, Game, exactly to confirm.");

  const auto deleted = remove(game.string() + "/", "Game", true, bin);
  ASSERT_TRUE(deleted) << deleted.error();
  // After a real deletion the path comes back without the slash that was sent, unlike in the
  // answer that asked.
  EXPECT_EQ(deleted->path, game.string());
  EXPECT_TRUE(deleted->permanent);
  EXPECT_EQ(deleted->needs_permanent, std::nullopt);
  EXPECT_EQ(deleted->list_error, std::nullopt);
  EXPECT_FALSE(fs::exists(game));
  EXPECT_EQ(listed(), Names{"/elsewhere/Other"});
  bool logged = false;
  // The count of fields is part of the check: an event with the same message but more or fewer
  // fields does not match.
  for (const auto& e : logs.events())
    logged = logged || (e.message == "project deleted permanently, as confirmed" && e.fields.size() == 1);
  EXPECT_TRUE(logged);
}

TEST_F(KpmDelete, ProtectedFoldersAreRefused) {
  const fs::path game = make_project("Game");
  const fs::path holder = env.root() / "Holder";
  test_support::UnityProject outer(holder);
  outer.editor_version("2022.3.22f1");
  // The projects folder lies inside Holder.
  write_config(fmt::format(R"({{"launcher":{{"projectsDir":{},"projects":[{},{}]}}}})",
                           records::to_text((holder / "Mine").string()).value(),
                           records::to_text(game.string()).value(), records::to_text(holder.string()).value()));
  const RefusingBin bin;
  // The name is right and the deletion permanent, so neither the confirmation nor the bin can be
  // what refuses.
  const auto refused = remove(holder, "Holder", true, bin);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            fmt::format("This folder is or holds {}, which is never deleted.", (holder / "Mine").string()));
  EXPECT_TRUE(fs::exists(holder));
}

TEST_F(KpmDelete, DeletionsRunOneAfterTheOther) {
  const fs::path a = make_project("A");
  const fs::path b = make_project("B");
  list({a.string(), b.string()});
  WatchingBin bin;
  bin.store = env.root() / "bin";
  fs::create_directories(bin.store);

  std::atomic<int> done = 0;
  // Sized in advance, so the references handed to the coroutines stay valid, and each coroutine
  // writes to its own element.
  std::vector<std::expected<bk::DeleteProjectResult, std::string>> results(2);
  for (int i = 0; i < 2; ++i) {
    // The lambda captures nothing and takes parameters instead: those are kept in the coroutine's
    // frame, while captures would go with the lambda object. Path and name are copied; the
    // references need the test to outlive both coroutines.
    rt->spawn([](KpmDelete& t, fs::path path, std::string name, const pd::Bin& bin,
                 std::expected<bk::DeleteProjectResult, std::string>& out,
                 std::atomic<int>& count) -> boost::asio::awaitable<void> {
      auto deleting = kpm::project_delete(shell::app_folders(*t.app), t.launcher(), path.string(), name, false, bin);
      out = co_await std::move(deleting);
      // Counted only after the result is stored, so whoever reads 2 may read both results.
      ++count;
    }(*this, i == 0 ? a : b, i == 0 ? "A" : "B", bin, results[i], done));
  }
  // Gives up after 600 waits of 50 ms, about 30 seconds.
  for (int waited = 0; done < 2 && waited < 600; ++waited) std::this_thread::sleep_for(50ms);
  // Has to come before the results are read: an untouched element holds a default value and would
  // pass for a success.
  ASSERT_EQ(done, 2);
  for (const auto& r : results) EXPECT_TRUE(r) << r.error();
  EXPECT_FALSE(bin.overlapped);
  EXPECT_EQ(bin.moves, 2);
  // Both deletions change the same list; an empty one shows that neither brought the other's entry
  // back.
  EXPECT_EQ(listed(), Names{});
}

}  // namespace

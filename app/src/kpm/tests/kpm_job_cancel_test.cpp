// A package-manager job whose repository stops answering: the wait is told
// in words long before the stall time-out, Cancel ends the job where it
// waits, and the project is left as it was.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kpm-core/errors.hpp"
#include "kpm/commands/change.hpp"
#include "kpm/job_cancel.hpp"
#include "kpm_fixture.hpp"
#include "test-support/package_repos.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace fs = std::filesystem;
namespace kpm = orvane::kpm;
namespace bk = boundary::kpm;
using test_support::HttpRequest;
using test_support::HttpResponse;
using test_support::PackageRepos;
using namespace std::chrono_literals;

// Runs its function when it goes, before the job's future is waited for.
class Finally {
 public:
  explicit Finally(std::function<void()> fn) : fn_(std::move(fn)) {}
  ~Finally() { fn_(); }
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

 private:
  std::function<void()> fn_;
};

struct KpmJobCancel : KpmFixture {
  PackageRepos repos;
  test_support::UnityProject project;

  KpmJobCancel() {
    set_registry(repos.base_url("reg"));
    project.editor_version("2022.3.22f1");
    repos.offer("reg", "com.x", "1.0.0", PackageRepos::verified, {{"Runtime/X.cs", "class X {}"}});
    write_config(R"({"repositories":[],"approvals":{}})");
  }

  // Every request to `path` is held far past any time-out of the client.
  void stall(const std::string& path) {
    repos.server().route("GET", path, [](const HttpRequest&) {
      HttpResponse r;
      r.stall = std::chrono::minutes(10);
      return r;
    });
  }

  // True once a kpm-progress event names this, within a minute.
  bool told(const std::string& name) {
    const std::string payload = fmt::format(R"({{"name":"{}","done":0,"total":null}})", name);
    for (int i = 0; i < 600; ++i) {
      for (const auto& sent : events("kpm-progress"))
        if (sent == payload) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(project.path()))
      out.push_back(fs::relative(entry.path(), project.path()).string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(KpmJobCancel, AStalledRequestIsToldAndCancelLeavesTheProjectAsItWas) {
  struct Case {
    const char* what;
    std::string path;     // the request held
    std::string subject;  // what the notice names
  };
  const std::vector<Case> cases = {
      {"the registry's listing", "/reg/kpm.json", repos.listing_url("reg")},
      {"the package's archive", "/reg/zip/com.x-1.0.0.zip", "com.x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stall(c.path);
    const auto before = files();
    std::promise<void> started;
    auto change = std::async(std::launch::async, [&] {
      started.set_value();
      return run(kpm::project_change(launcher(), project.path().string(),
                                     bk::Add{"com.x", std::nullopt, false, std::nullopt, false}, {}));
    });
    // However the test ends, the job does not outlive it.
    const Finally end([this] { kpm->jobs->cancel_all(); });
    started.get_future().wait();
    ASSERT_TRUE(told(c.subject + ": no answer yet; still waiting"));
    kpm->jobs->cancel_all();
    auto outcome = change.get();
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().find(kpm_core::errors::job_cancelled), std::string::npos) << outcome.error();
    EXPECT_EQ(files(), before);

    // A job after the cancel is not cancelled with it: once the repository
    // answers again, the same add goes through.
    repos.server().route("GET", c.path, [this](const HttpRequest& request) { return repos.serve(request); });
    auto again = run(kpm::project_change(launcher(), project.path().string(),
                                         bk::Add{"com.x", std::nullopt, false, std::nullopt, false}, {}));
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(project.exists("Packages/com.x/Runtime/X.cs"));
    // Back to the start for the next case.
    fs::remove_all(project.path() / "Packages" / "com.x");
    fs::remove(project.path() / "Packages" / "kpm-manifest.json");
    fs::remove_all(kpm_home / "cache");
  }
}

// The registry answers after the wait was told: the answer is told too, in
// that order, and the job goes through.
TEST_F(KpmJobCancel, AnAnswerAfterTheWaitIsToldAndTheJobGoesOn) {
  std::atomic<bool> released{false};
  repos.server().route("GET", "/reg/kpm.json", [&](const HttpRequest& request) {
    while (!released) std::this_thread::sleep_for(20ms);
    return repos.serve(request);
  });
  auto change = std::async(std::launch::async, [&] {
    return run(kpm::project_change(launcher(), project.path().string(),
                                   bk::Add{"com.x", std::nullopt, false, std::nullopt, false}, {}));
  });
  const Finally end([&] { released = true; });
  const std::string url = repos.listing_url("reg");
  ASSERT_TRUE(told(url + ": no answer yet; still waiting"));
  released = true;
  auto outcome = change.get();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(project.exists("Packages/com.x/Runtime/X.cs"));
  const auto sent = events("kpm-progress");
  const auto at = [&](const std::string& words) {
    return std::find(sent.begin(), sent.end(), fmt::format(R"({{"name":"{}: {}","done":0,"total":null}})", url, words));
  };
  ASSERT_NE(at("answered"), sent.end());
  EXPECT_LT(at("no answer yet; still waiting"), at("answered"));
}

}  // namespace

// Pieces of one file's work shared between its owner and idle helper threads.

#include "update/shared_work.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kdist-core/update/updater.hpp"

namespace {

using kdist_core::update::SharedWork;

struct Gate {
  std::promise<void> p;
  std::shared_future<void> f = p.get_future().share();
  void open() { p.set_value(); }
  bool wait() const { return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }
};

// What ran where: each index's runs, and the helpers working at once.
struct Record {
  std::thread::id owner = std::this_thread::get_id();
  std::mutex m;
  std::vector<int> runs;
  std::vector<bool> on_owner;
  std::atomic<int> helping{0};
  std::atomic<int> most_helping{0};
  explicit Record(std::size_t n) : runs(n, 0), on_owner(n, false) {}

  // Counts a run of `i`; on a helper, `hold` first keeps it busy.
  void run(std::size_t i, const std::function<void()>& hold) {
    const bool mine = std::this_thread::get_id() == owner;
    if (!mine) {
      const int now = ++helping;
      int seen = most_helping.load();
      while (now > seen && !most_helping.compare_exchange_weak(seen, now)) {
      }
      hold();
      --helping;
    }
    std::lock_guard lock(m);
    ++runs[i];
    on_owner[i] = mine;
  }
};

unsigned helpers() {
  const unsigned p = kdist_core::update::default_parallelism();
  return p > 1 ? p - 1 : 0;
}

// Work that only has to keep pace with its owner takes no more helpers
// than it allows, however many are idle; every index still runs once.
TEST(SharedWork, NoMoreHelpersThanTheWorkAllows) {
  if (helpers() < 3) GTEST_SKIP() << "needs at least three helpers, this process has " << helpers();
  constexpr std::size_t kPieces = 64;
  Record record(kPieces);
  Gate release, two_in;
  std::atomic<bool> opened{false};
  {
    SharedWork work(
        [&](std::size_t i) {
          record.run(i, [&] {
            if (record.helping.load() >= 2 && !opened.exchange(true)) two_in.open();
            release.wait();
          });
        },
        2);
    work.add(kPieces);
    ASSERT_TRUE(two_in.wait());
    // The other helpers have had every chance to join by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(record.most_helping.load(), 2);
    release.open();
    work.finish();
  }
  for (std::size_t i = 0; i < kPieces; ++i) EXPECT_EQ(record.runs[i], 1) << "index " << i;
}

// When the helpers do not come (all busy, or preempted), the owner works
// the backlog down itself instead of finding all of it left at the end.
TEST(SharedWork, TheOwnerKeepsUpWhenTheHelpersDoNot) {
  constexpr std::size_t kPieces = 40;
  constexpr std::size_t kBacklog = 4;
  Record record(kPieces);
  Gate stuck, release;
  std::atomic<bool> first{true};
  SharedWork work(
      [&](std::size_t i) {
        record.run(i, [&] {
          if (first.exchange(false)) stuck.open();
          release.wait();
        });
      },
      1);
  work.add(1);
  if (helpers() > 0) {
    ASSERT_TRUE(stuck.wait());  // the one helper allowed is held on index 0
  }
  work.add(kPieces - 1);
  work.keep_within(kBacklog);
  std::size_t by_owner = 0;
  {
    std::lock_guard lock(record.m);
    by_owner = static_cast<std::size_t>(std::count(record.on_owner.begin(), record.on_owner.end(), true));
  }
  EXPECT_GE(by_owner, kPieces - 1 - kBacklog);
  release.open();
  work.finish();
  for (std::size_t i = 0; i < kPieces; ++i) EXPECT_EQ(record.runs[i], 1) << "index " << i;
}

}  // namespace

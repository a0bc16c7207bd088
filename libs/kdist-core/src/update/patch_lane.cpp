#include "update/patch_lane.hpp"

#include <algorithm>
#include <atomic>
#include <optional>

namespace kdist_core::update {

struct PatchLane::Entry {
  std::uint64_t size = 0;
  std::uint64_t order = 0;  // ties go in submission order
  Apply apply;
  std::optional<std::expected<void, DistError>> result;
  runtime::Semaphore done{0};
  std::atomic<bool> abandoned{false};
};

namespace {

// The heap's order: the top is the largest output, the earliest among equals.
bool runs_later(const std::shared_ptr<PatchLane::Entry>& a, const std::shared_ptr<PatchLane::Entry>& b) {
  return a->size != b->size ? a->size < b->size : a->order > b->order;
}

// Marks the caller's application abandoned when the caller goes away first.
struct Abandon {
  std::shared_ptr<PatchLane::Entry> entry;
  ~Abandon() {
    if (entry) entry->abandoned.store(true, std::memory_order_release);
  }
};

}  // namespace

PatchLane::PatchLane(runtime::Runtime& rt, std::size_t permits)
    : rt_(rt), permits_(std::make_shared<runtime::Semaphore>(std::max<std::size_t>(1, permits))) {}

std::size_t PatchLane::waiting() {
  std::lock_guard lock(m_);
  return waiting_.size();
}

boost::asio::awaitable<std::expected<void, DistError>> PatchLane::run(std::uint64_t output_size, Apply apply) {
  auto entry = std::make_shared<Entry>();
  entry->size = output_size;
  entry->apply = std::move(apply);
  Abandon abandon{entry};
  {
    std::unique_lock lock(m_);
    entry->order = submitted_++;
    waiting_.push_back(entry);
    std::push_heap(waiting_.begin(), waiting_.end(), runs_later);
    start_runners(lock);
  }
  auto wait = entry->done.acquire(1);
  auto done = co_await std::move(wait);
  done.forget();
  abandon.entry.reset();
  co_return std::move(*entry->result);
}

void PatchLane::start_runners(std::unique_lock<std::mutex>& /*lock*/) {
  while (waiting_.size() > starting_) {
    auto permit = permits_->try_acquire(1);
    if (!permit) return;
    ++starting_;
    // The lane rides along, declared first so that it outlives the permit.
    rt_.spawn([](std::shared_ptr<PatchLane> lane, runtime::Permit p) -> boost::asio::awaitable<void> {
      auto drained = lane->rt_.blocking([&lane, &p] { lane->drain(std::move(p)); });
      co_await std::move(drained);
    }(shared_from_this(), std::move(*permit)));
  }
}

void PatchLane::drain(runtime::Permit permit) {
  std::unique_lock lock(m_);
  --starting_;
  while (!waiting_.empty()) {
    std::pop_heap(waiting_.begin(), waiting_.end(), runs_later);
    auto entry = std::move(waiting_.back());
    waiting_.pop_back();
    if (entry->abandoned.load(std::memory_order_acquire)) continue;
    lock.unlock();
    try {
      entry->result = entry->apply();
    } catch (const std::exception& e) {
      entry->result = std::unexpected(DistError::io(std::make_error_code(std::errc::io_error), e.what()));
    }
    entry->apply = nullptr;  // what it holds (permits of other pools) goes back now
    entry->done.add_permits(1);
    lock.lock();
  }
  // Given back under the lock: an application queued from now on finds it free.
  permit.release();
}

}  // namespace kdist_core::update

#include "update/chunk_buffers.hpp"

#include <mutex>

namespace kdist_core::update::chunk_buffers {
namespace {

// Enough for the chunks being decompressed or copied at one time (one per
// chunk file job of a run); the rest of a run's chunks wait in the download
// window, not here.
constexpr std::size_t kKept = 8;
// Smaller buffers (the last chunk of a small file) are not worth keeping.
constexpr std::size_t kWorthKeeping = std::size_t{1} << 20;

struct Pool {
  std::mutex m;
  std::vector<std::vector<std::uint8_t>> free;
};

Pool& pool() {
  static Pool p;
  return p;
}

}  // namespace

std::vector<std::uint8_t> take(std::size_t size) {
  std::vector<std::uint8_t> buffer;
  {
    Pool& p = pool();
    std::lock_guard lock(p.m);
    if (!p.free.empty()) {
      buffer = std::move(p.free.back());
      p.free.pop_back();
    }
  }
  buffer.resize(size);
  return buffer;
}

void give(std::vector<std::uint8_t> buffer) {
  if (buffer.capacity() < kWorthKeeping) return;
  Pool& p = pool();
  std::lock_guard lock(p.m);
  if (p.free.size() < kKept) p.free.push_back(std::move(buffer));
}

}  // namespace kdist_core::update::chunk_buffers
